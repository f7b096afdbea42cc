#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/Progress.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

namespace {

// The tables as this engine stores them: the table first, then its indexes, each safe to run again.
QStringList tableStatements(const QString &table)
{
    if (table == u"Agenstvo"_s) {
        return {u"CREATE TABLE Agenstvo (Num INTEGER PRIMARY KEY AUTOINCREMENT, Teleph TEXT, Status TEXT, "
                "Name TEXT, Address TEXT, TelNoSpase TEXT, Sel TEXT, NameKey TEXT NOT NULL DEFAULT '', "
                "TelephKey TEXT NOT NULL DEFAULT '', StatusKey TEXT NOT NULL DEFAULT '', "
                "KeyStamp INTEGER NOT NULL DEFAULT 0, RowVersion INTEGER NOT NULL DEFAULT 0, ChangedBy TEXT)"_s,
                u"CREATE INDEX IF NOT EXISTS NamePos ON Agenstvo (NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS TelephPos ON Agenstvo (TelephKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusPos ON Agenstvo (StatusKey)"_s,
                // A status filter keeps many rows: these give its rows in the other orders without a sort.
                u"CREATE INDEX IF NOT EXISTS StatusNamePos ON Agenstvo (StatusKey, NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusTelephPos ON Agenstvo (StatusKey, TelephKey)"_s,
                // The rows a search marked, and the rows added since marks were last cleared: both few, so
                // the selection query and the clearing of marks never walk the whole register.
                u"CREATE INDEX IF NOT EXISTS SelMarked ON Agenstvo (Num) WHERE Sel <> '0'"_s,
                u"CREATE INDEX IF NOT EXISTS SelUnset ON Agenstvo (Num) WHERE Sel IS NULL"_s,
                // Holding nothing but each row's id, the smallest b-tree over every row: counting the rows
                // of the whole register reads the fewest pages through it.
                u"CREATE INDEX IF NOT EXISTS CountPos ON Agenstvo (0)"_s};
    }
    if (table == u"TempSelect"_s) {
        // AUTOINCREMENT: an id is never handed out again, also after "DELETE FROM TempSelect", so a copy
        // made later is never taken for one that was emptied away.
        return {u"CREATE TABLE TempSelect (id INTEGER PRIMARY KEY AUTOINCREMENT, Teleph2 TEXT, Status2 TEXT, "
                "Name2 TEXT, AddressMemo2 TEXT, TelNoSpase2 TEXT, Sel2 TEXT, NumOld TEXT, "
                "VersionOld INTEGER NOT NULL DEFAULT 0)"_s};
    }
    if (table == u"stat"_s) {
        return {u"CREATE TABLE stat (id INTEGER PRIMARY KEY AUTOINCREMENT, Status TEXT, "
                "StatusKey TEXT NOT NULL DEFAULT '', KeyStamp INTEGER NOT NULL DEFAULT 0)"_s,
                u"CREATE INDEX IF NOT EXISTS st ON stat (StatusKey)"_s};
    }
    return {};
}

} // namespace

namespace sqliteengine {

// The indexes of a table with the column among their columns: name and creating statement.
QList<std::pair<QString, QString>> indexesOver(const QString &table, const QString &column)
{
    static const QString prefix = u"CREATE INDEX IF NOT EXISTS "_s;
    QList<std::pair<QString, QString>> indexes;
    for (const QString &statement : tableStatements(table)) {
        if (!statement.startsWith(prefix))
            continue;
        const qsizetype open = statement.indexOf(u'(');
        const qsizetype close = statement.indexOf(u')', open);
        const QStringList columns = statement.mid(open + 1, close - open - 1).split(u',');
        if (std::any_of(columns.cbegin(), columns.cend(), [&](const QString &c) { return c.trimmed() == column; }))
            indexes.append({statement.mid(prefix.size()).section(u' ', 0, 0), statement});
    }
    return indexes;
}

// Walks a table's rows range of ids by range, so that long work at opening reports how far it is and can
// be stopped: `work` gets the first and last id of each range.
void forEachRange(Database &db, const QString &table, const QString &id, const QString &what,
                  const std::function<void(qint64, qint64)> &work)
{
    QSqlQuery bounds = db.prepare(u"SELECT min(%1), max(%1) FROM %2"_s.arg(id, table));
    db.execPrepared(bounds, {});
    if (!bounds.next() || bounds.isNull(0))
        return;
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = bounds.value(1).toLongLong();
    bounds.finish();
    constexpr qint64 rangeSize = 50000;
    Progress *progress = db.openingProgress();
    if (progress)
        progress->begin(what, last - first + 1);
    for (qint64 from = first; from <= last; from += rangeSize) {
        const qint64 to = std::min(last, from + rangeSize - 1);
        work(from, to);
        if (progress && !progress->advance(to - first + 1))
            throw WorkCancelled();
    }
}

} // namespace sqliteengine

namespace {

// Plain SQL the sqlite3 shell runs too: a field changed without its key leaves the key empty, for the
// next start to fill in.
QStringList staleKeyTriggers(const Schema::Table &table)
{
    QStringList statements;
    if (table.keyStampColumn.isEmpty())
        return statements;
    for (const Schema::Order &order : table.orders) {
        statements.append(u"CREATE TRIGGER IF NOT EXISTS %3%1Stale AFTER UPDATE OF %2 ON %3 "
                          "WHEN NEW.%4 IS OLD.%4 AND NEW.%2 IS NOT OLD.%2 "
                          "BEGIN UPDATE %3 SET %1 = '' WHERE %5 = NEW.%5; END"_s.arg(
                              order.keyColumn, order.field, table.name, table.keyStampColumn, table.idColumn));
    }
    return statements;
}

// Plain SQL the sqlite3 shell runs too: a change of a row's fields that leaves its version as it was
// (another program's write) moves the version, so that a save of the store that read the row before is
// refused. The store's own saves move it themselves.
QStringList rowVersionTriggers(const Schema::Table &table)
{
    if (table.rowVersionColumn.isEmpty())
        return {};
    QStringList changed;
    for (const QString &field : table.versionedFields)
        changed.append(u"NEW.%1 IS NOT OLD.%1"_s.arg(field));
    return {u"CREATE TRIGGER IF NOT EXISTS %1%2Moved AFTER UPDATE OF %3 ON %1 "
            "WHEN NEW.%2 IS OLD.%2 AND (%4) "
            "BEGIN UPDATE %1 SET %2 = OLD.%2 + 1 WHERE %5 = NEW.%5; END"_s.arg(
                table.name, table.rowVersionColumn, table.versionedFields.join(u", "_s),
                changed.join(u" OR "_s), table.idColumn)};
}

} // namespace

QStringList SqliteEngine::tableNames(const Database &db) const
{
    QSqlQuery query =
        db.prepare(u"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"_s);
    db.execPrepared(query, {});
    QStringList names;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (name.compare(QString::fromUtf16(entryTable), Qt::CaseInsensitive) != 0 && !isNumberTable(name) &&
            !isHistoryTable(name) && !isRowCountTable(name))
            names.append(name.toLower());
    }
    return names;
}

std::optional<qint64> SqliteEngine::keptRowCount(const Database &db) const
{
    return sqliteengine::keptRowCount(db);
}

QStringList SqliteEngine::columnsOf(const Database &db, const QString &table) const
{
    QSqlQuery query = db.prepare(u"SELECT name FROM pragma_table_info(?)"_s);
    db.execPrepared(query, {table});
    QStringList columns;
    while (query.next())
        columns.append(query.value(0).toString().toLower());
    return columns;
}

void SqliteEngine::createTable(Database &db, const Schema::Table &table)
{
    for (const QString &statement : tableStatements(table.name) + staleKeyTriggers(table) + rowVersionTriggers(table))
        db.exec(statement);
    if (table.name == u"Agenstvo"_s) {
        for (const QString &statement : entryStatements())
            db.exec(statement);
        m_entryIndex = true;
        createNumberEntries(db);
        createHistory(db);
        createRowCount(db);
    }
}

void SqliteEngine::completeTable(Database &db, const Schema::Table &table)
{
    addIdColumn(db, table);
    const QStringList columns = columnsOf(db, table.name);
    for (const Schema::Order &order : table.orders) {
        if (!columns.contains(order.keyColumn.toLower()))
            db.exec(u"ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''"_s.arg(table.name, order.keyColumn));
    }
    if (!table.keyStampColumn.isEmpty() && !columns.contains(table.keyStampColumn.toLower()))
        db.exec(u"ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0"_s.arg(table.name, table.keyStampColumn));
    for (const QString &version : {table.rowVersionColumn, table.copiedVersionColumn}) {
        if (!version.isEmpty() && !columns.contains(version.toLower()))
            db.exec(u"ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0"_s.arg(table.name, version));
    }
    if (!table.changedByColumn.isEmpty() && !columns.contains(table.changedByColumn.toLower()))
        db.exec(u"ALTER TABLE %1 ADD COLUMN %2 TEXT"_s.arg(table.name, table.changedByColumn));
    for (const QString &statement :
         tableStatements(table.name).mid(1) + staleKeyTriggers(table) + rowVersionTriggers(table))
        db.exec(statement);
    if (table.name == u"Agenstvo"_s) {
        completeEntryIndex(db);
        completeNumberEntries(db);
        completeHistory(db);
        // Another program may have written since this one closed the file, and a write the triggers
        // miss (a row replaced by INSERT OR REPLACE) leaves the count astray.
        completeRowCount(db, !m_checkSkipped);
    }
}

// A table made before it had an id column of its own, its rows under the implicit rowid, is rebuilt as
// the store defines it now, its rows kept in their order (the start-up transaction makes it all or
// nothing). Its indexes and triggers are made afterwards with whatever else the table lacks.
void SqliteEngine::addIdColumn(Database &db, const Schema::Table &table)
{
    const QStringList columns = columnsOf(db, table.name);
    if (columns.contains(table.idColumn.toLower()))
        return;
    const QString kept = u"temp.%1_rows"_s.arg(table.name);
    db.exec(u"CREATE TABLE %1 AS SELECT * FROM main.%2 ORDER BY rowid"_s.arg(kept, table.name));
    db.exec(u"DROP TABLE main.%1"_s.arg(table.name));
    db.exec(tableStatements(table.name).first());
    QStringList copied;
    for (const QString &column : columnsOf(db, table.name)) {
        if (column != table.idColumn.toLower() && columns.contains(column))
            copied.append(column);
    }
    db.exec(u"INSERT INTO main.%1 (%2) SELECT %2 FROM %3 ORDER BY rowid"_s.arg(table.name, copied.join(u", "_s),
                                                                                kept));
    db.exec(u"DROP TABLE %1"_s.arg(kept));
}

QString SqliteEngine::idColumnOf(const Database &db, const Schema::Table &table) const
{
    if (db.isReadOnly() && !columnsOf(db, table.name).contains(table.idColumn.toLower()))
        return u"rowid"_s;
    return table.idColumn;
}

void SqliteEngine::fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                                 qint64 rows)
{
    // Every stale key of a row is filled by one write of the row.
    QStringList assignments;
    QStringList stale;
    QList<std::pair<QString, QString>> indexes;
    for (const Schema::Order *order : orders) {
        const QString condition = Database::staleKeyCondition(*order);
        assignments.append(u"%1 = CASE WHEN %2 THEN agv_sort_key(%3) ELSE %1 END"_s.arg(order->keyColumn, condition,
                                                                                        order->field));
        stale.append(u"(%1)"_s.arg(condition));
        for (const auto &index : indexesOver(table.name, order->keyColumn)) {
            if (!indexes.contains(index))
                indexes.append(index);
        }
    }
    // Many keys are written faster into a table without the indexes over them, then built in one sort each;
    // a few are found through the indexes over the empty keys, without a pass over the table.
    constexpr qint64 manyRows = 20000;
    const bool rebuild = rows > manyRows;
    if (!rebuild) {
        db.exec(
            u"UPDATE %1 SET %2 WHERE %3"_s.arg(table.name, assignments.join(u", "_s), stale.join(u" OR "_s)));
        return;
    }
    for (const auto &[name, statement] : indexes)
        db.exec(u"DROP INDEX IF EXISTS %1"_s.arg(name));
    QSqlQuery update = db.prepare(u"UPDATE %1 SET %2 WHERE (%3) AND %4 BETWEEN ? AND ?"_s.arg(
        table.name, assignments.join(u", "_s), stale.join(u" OR "_s), table.idColumn));
    forEachRange(db, table.name, table.idColumn, u"Заполнение ключей сортировки таблицы %1…"_s.arg(table.name),
                 [&](qint64 from, qint64 to) {
                     db.execPrepared(update, {from, to});
                     update.finish();
                 });
    for (const auto &[name, statement] : indexes)
        db.exec(statement);
}
