#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>
#include <libpq-fe.h>

class Database;
class Progress;
class QSqlDatabase;
class QSqlDriver;
class QSqlError;
class QSqlQuery;

namespace Schema {
struct Table;
}

// What the server engine's files share among themselves.
namespace serverengine {

// Long entries of a phone key are indexed by their first characters; the matching rule decides.
inline constexpr int entryPrefix = 200;
// The characters up to ' ' that the matching rule trims from a stored key, as an SQL literal.
QString controlCharacters();
// The start-ups of several programs on one new register make its tables one after the other.
inline constexpr qint64 schemaLock = 0x41475653; // "AGVS"
// Of several programs starting on a register with missing order keys, one fills them (a key of int4 size,
// paired with the register's schema).
inline constexpr qint64 keyFillLock = 0x4147564b; // "AGVK"

// On a server that takes no writes the session's search marks are this setting: their numbers, with
// commas between.
inline constexpr char sessionMarksSetting[] = "agenstvo.sessionmarks";
// The numbers of the setting as an SQL array (null when there are none).
QString sessionMarksArray();

PGconn *connectionOf(const QSqlDriver *driver);
PGconn *connectionOf(const Database &db);
bool connectionIsBad(const QSqlDriver *driver);
bool savesChanges(const QString &statement);
// What happened, in the operator's words; the engine's own text follows in brackets. A lost connection
// tells of a change not saved only when `saving` one; a lock refused names the wait for it.
QString describeFailure(const QString &state, const QString &engineText, bool connectionLost, int lockTimeoutMs,
                        bool saving = true);
// The failure of a statement, as describeFailure tells it.
QString describeQuery(const QSqlQuery &query, int lockTimeoutMs);
// A server text holds no character 0: a value with one is refused before anything is sent.
void requireStorable(const QVariantList &binds, int lockTimeoutMs);
// Ends what a failed statement left open on the connection: its unread results, its failed transaction.
void endFailedTransaction(const QSqlQuery &query);
void run(Database &db, const QString &sql);
bool exists(const Database &db, const QString &sql, const QVariantList &binds);
// The connection string (key=value pairs or a URI) as the Qt driver's connect options; `target`: libpq's
// target_session_attrs, unless the connection string gives one; any server by default.
QString connectOptions(const QString &connectionString, const QString &target = {});
void setUp(QSqlDatabase &connection, const QString &connectionString, const QString &target = {});
QString refusalOf(const QSqlError &error);

QString tableStatement(const QString &table);

// An index of a table as this engine makes it: its name, the statement, and how many columns it has.
struct IndexStatement
{
    QString name;
    QString statement;
    int columns = 1;
};

QList<IndexStatement> indexStatements(const Schema::Table &table);
bool hasIndex(const Database &db, const QString &name);
bool hasIndex(const Database &db, const IndexStatement &index);

// A long statement of bulk work and how its progress is told: `progress` (or null) hears `what`, then how
// many of `total` steps are done, as `fraction` (SQL over the server's progress views giving the fraction
// done, 0 to 1, of the session whose pid is $1) reads it meanwhile.
struct WatchedWork
{
    Progress *progress = nullptr;
    QString what;
    qint64 total = 0;
    QString fraction;
};
// Runs the statement, telling its progress (PostgresProgress); WorkCancelled when the operator stopped it.
void runWatched(Database &db, const QString &sql, const WatchedWork &work, int lockTimeoutMs);

// The register's schema as an identifier of a statement, quoted by the server: trigger functions name
// their tables with it.
QString schemaIdentifier(const Database &db);

// The tables of the numbers in international form and their triggers (PostgresNumberEntries).
bool isNumberTable(const QString &name);
bool hasNumberEntries(const Database &db);
void createNumberEntries(Database &db);
void completeNumberEntries(Database &db);
// Rows added to a register that holds its table to itself (bulk work into an empty one) are marked stale
// all at once at the end, not by the trigger row by row: the first call stops the trigger (and drops the
// indexes of an empty TelNormal, returning whether it did), the second marks every row unless `markRows`
// is false and starts the trigger again. Both run inside the transaction, so that a rollback undoes them.
bool setAsideAddedMarks(Database &db);
void markAddedRows(Database &db, bool markRows);
// The statements that build TelNormal's indexes again.
QList<IndexStatement> numberIndexStatements();

// The history of the rows and its triggers (PostgresHistory).
bool hasHistory(const Database &db);
void createHistory(Database &db);
void completeHistory(Database &db);

// The kept count of the register's rows and its triggers (PostgresRowCount).
bool isRowCountTable(const QString &name);
bool hasRowCount(const Database &db);
void createRowCount(Database &db);
void completeRowCount(Database &db);
void setRowCountAside(Database &db);
std::optional<qint64> keptRowCount(const Database &db);

} // namespace serverengine
