#include "store/engine/sqlite/SqliteEngineDetail.h"

#include "store/Database.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

// The count of the register's rows, kept in AgenstvoCount (one row) by plain SQL triggers, so that every
// program that writes the file keeps it right, the sqlite3 shell included. A counter that is missing,
// damaged or lost its triggers is counted anew at the next start.

namespace {

const QStringList countTriggers = {u"AgenstvoCountAdded"_s, u"AgenstvoCountRemoved"_s};

QStringList triggerStatements()
{
    return {
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoCountAdded AFTER INSERT ON Agenstvo BEGIN "
        "UPDATE AgenstvoCount SET Rows = Rows + 1; END"_s,
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoCountRemoved AFTER DELETE ON Agenstvo BEGIN "
        "UPDATE AgenstvoCount SET Rows = Rows - 1; END"_s,
    };
}

const QString countTable = u"CREATE TABLE IF NOT EXISTS AgenstvoCount (Rows INTEGER NOT NULL)"_s;

bool complete(const Database &db)
{
    QSqlQuery parts = db.prepare(u"SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name = "
                                 "'AgenstvoCount') OR (type = 'trigger' AND tbl_name = 'Agenstvo' AND name IN (?, ?))"_s);
    db.execPrepared(parts, {countTriggers[0], countTriggers[1]});
    if (!parts.next() || parts.value(0).toInt() != 1 + countTriggers.size())
        return false;
    parts.finish();
    QSqlQuery counter = db.prepare(u"SELECT count(*), min(typeof(Rows) = 'integer' AND Rows >= 0) FROM AgenstvoCount"_s);
    db.execPrepared(counter, {});
    return counter.next() && counter.value(0).toInt() == 1 && counter.value(1).toInt() == 1;
}

} // namespace

namespace sqliteengine {

bool isRowCountTable(const QString &name)
{
    return name.compare(u"AgenstvoCount"_s, Qt::CaseInsensitive) == 0;
}

void createRowCount(Database &db)
{
    db.exec(countTable);
    db.exec(u"INSERT INTO AgenstvoCount (Rows) SELECT count(*) FROM Agenstvo"_s);
    for (const QString &statement : triggerStatements())
        db.exec(statement);
}

// Within the opening's transaction: the rows are counted a range of Nums at a time, with the opening's
// progress.
void completeRowCount(Database &db)
{
    if (complete(db))
        return;
    for (const QString &trigger : countTriggers)
        db.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(trigger));
    db.exec(u"DROP TABLE IF EXISTS AgenstvoCount"_s);
    qint64 rows = 0;
    forEachRange(db, u"Agenstvo"_s, u"Num"_s, u"Подсчёт записей реестра…"_s, [&](qint64 from, qint64 to) {
        QSqlQuery range = db.prepare(u"SELECT count(*) FROM Agenstvo WHERE Num BETWEEN ? AND ?"_s);
        db.execPrepared(range, {from, to});
        rows += range.next() ? range.value(0).toLongLong() : 0;
    });
    db.exec(countTable);
    db.exec(u"INSERT INTO AgenstvoCount (Rows) VALUES (?)"_s, {rows});
    for (const QString &statement : triggerStatements())
        db.exec(statement);
}

std::optional<qint64> keptRowCount(const Database &db)
{
    // A register put in place since the opening (a backup restored) may have no counter.
    QSqlQuery query(db.connection());
    if (!query.exec(u"SELECT Rows FROM AgenstvoCount"_s) || !query.next() || query.isNull(0))
        return std::nullopt;
    return query.value(0).toLongLong();
}

} // namespace sqliteengine
