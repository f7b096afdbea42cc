#pragma once

#include "store/Schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class Database;

// What the SQLite engine's files share among themselves.
namespace sqliteengine {

inline constexpr const char16_t *entryTable = u"TelEntry";

// What happened, in the operator's words; the engine's own text follows in brackets. A lock refused names
// the wait for it.
QString describeFailure(int busyTimeoutMs, int code, const QString &engineText, int systemError = 0);

QList<std::pair<QString, QString>> indexesOver(const QString &table, const QString &column);

QStringList entryStatements();

// The tables of numbers in international form, with their triggers: made with a new register, and made
// or mended at the opening of an existing one. The engine's own tables, not offered as the register's.
void createNumberEntries(Database &db);
void completeNumberEntries(Database &db);
bool isNumberTable(const QString &name);

// The history of the rows and its triggers (SqliteHistory), made and mended as the numbers' tables are.
void createHistory(Database &db);
void completeHistory(Database &db);
bool isHistoryTable(const QString &name);

// The kept count of the register's rows and its triggers (SqliteRowCount), made and mended as the
// numbers' tables are; `recount` counts the rows anew even where the count looks whole.
void createRowCount(Database &db);
void completeRowCount(Database &db, bool recount);
bool isRowCountTable(const QString &name);
std::optional<qint64> keptRowCount(const Database &db);

void forEachRange(Database &db, const QString &table, const QString &id, const QString &what,
                  const std::function<void(qint64, qint64)> &work);

} // namespace sqliteengine
