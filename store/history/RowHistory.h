#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Database;
class TableView;

// One line of a row's history: a version of its values (the current one or an earlier one), or its
// deletion or its return to the register under a new Num.
struct HistoryVersion
{
    enum class Kind { Current, Earlier, Deleted, Restored };
    Kind kind = Kind::Current;
    qint64 num = 0;     // the row's Num then
    qint64 version = 0; // its RowVersion then
    QStringList values; // Teleph, Status, Name, Address
    QList<bool> changed; // per value: differs from the version before it
    // When and by whom the version was made (the deletion, the return); invalid and empty where the
    // history does not reach back so far (the row's adding, or a change before the history was kept).
    QDateTime at;
    QString by;
    qint64 oldNum = 0; // Restored: the Num the row had before its deletion
};

// A register row deleted and not brought back: its values when it was deleted.
struct DeletedRow
{
    qint64 entry = 0; // its entry in the history
    qint64 num = 0;
    QStringList values; // Teleph, Status, Name, Address
    QDateTime at;
    QString by;
};

// The history of the register's rows as the triggers keep it (AgenstvoHistory): a row's versions, the
// rows deleted, and bringing either back through the views' ordinary saves. Reads only; a register with no
// history reads as an empty one.
class RowHistory
{
public:
    explicit RowHistory(Database &db);

    // The fields of a version's values, in order.
    static const QStringList &fields();

    // The row's versions, newest first, at most `limit`; a row brought back after its deletion goes on
    // with the versions it had before.
    QList<HistoryVersion> versionsOf(qint64 num, int limit = 1000) const;
    // The rows deleted and not brought back, newest first, at most `limit`; with a filter, those whose
    // phones hold its digits or whose name holds its text, whatever the case.
    QList<DeletedRow> deletedRows(const QString &filter = {}, int limit = 1000) const;

    // Saves the version's values over its row through the view's ordinary save, refused (StoreError)
    // when the row no longer holds `expectedVersion`, the version the history was read at.
    void restoreVersion(TableView &rows, const HistoryVersion &version, qint64 expectedVersion);
    // Adds the deleted row back with its values under a new Num, its history noting the Num it had;
    // returns the new Num. StoreError when it was brought back already.
    qint64 restoreDeleted(TableView &rows, qint64 entry);

private:
    Database &m_db;
};
