#include "store/engine/sqlite/SqliteEngineDetail.h"

#include "store/Database.h"
#include "store/StoreError.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <memory>

using namespace Qt::StringLiterals;

// The count of the register's rows, kept in AgenstvoCount (one row) by plain SQL triggers, so that every
// program that writes the file keeps it right, the sqlite3 shell included. The file has one writer at a
// time, so one row costs no writer a wait. Each read finds the count whole first (its one row, both
// triggers as made); one another program dropped or changed is not taken, and the next start makes it
// anew. A start that finds the file written by another program since this one closed it counts the rows
// again, for what no trigger sees (a row that INSERT OR REPLACE replaced) or a count set astray by hand.

namespace {

struct CountTrigger
{
    QString name;
    QString statement; // as sqlite_schema keeps it
};

const QList<CountTrigger> &countTriggers()
{
    static const QList<CountTrigger> all{
        {u"AgenstvoCountAdded"_s,
         u"CREATE TRIGGER AgenstvoCountAdded AFTER INSERT ON Agenstvo BEGIN UPDATE AgenstvoCount SET Rows = Rows + 1; "
         "END"_s},
        {u"AgenstvoCountRemoved"_s,
         u"CREATE TRIGGER AgenstvoCountRemoved AFTER DELETE ON Agenstvo BEGIN UPDATE AgenstvoCount SET Rows = Rows - 1; "
         "END"_s},
    };
    return all;
}

// The count, and whether it is whole, in one statement kept prepared; it fails where the table is gone.
std::optional<qint64> wholeCount(const Database &db)
{
    QVariantList binds;
    for (const CountTrigger &trigger : countTriggers())
        binds << trigger.name << trigger.statement;
    try {
        const std::shared_ptr<QSqlQuery> query = db.cachedStatement(
            u"SELECT min(Rows), count(*) = 1 AND typeof(min(Rows)) = 'integer' AND min(Rows) >= 0 AND (SELECT "
            "count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'Agenstvo' AND ((name = ? AND sql = "
            "?) OR (name = ? AND sql = ?))) = 2 FROM AgenstvoCount"_s);
        const auto done = qScopeGuard([&] { query->finish(); });
        db.execPrepared(*query, binds);
        if (!query->next() || !query->value(1).toBool())
            return std::nullopt;
        return query->value(0).toLongLong();
    } catch (const StoreError &) {
        return std::nullopt;
    }
}

void countAnew(Database &db)
{
    for (const CountTrigger &trigger : countTriggers())
        db.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(trigger.name));
    db.exec(u"DROP TABLE IF EXISTS AgenstvoCount"_s);
    db.exec(u"CREATE TABLE AgenstvoCount (Rows INTEGER NOT NULL)"_s);
    db.exec(u"INSERT INTO AgenstvoCount (Rows) SELECT count(*) FROM Agenstvo"_s);
    for (const CountTrigger &trigger : countTriggers())
        db.exec(trigger.statement);
}

} // namespace

namespace sqliteengine {

bool isRowCountTable(const QString &name)
{
    return name.compare(u"AgenstvoCount"_s, Qt::CaseInsensitive) == 0;
}

void createRowCount(Database &db)
{
    countAnew(db);
}

// A count found true is left as it is: an opening that needs nothing writes nothing.
void completeRowCount(Database &db, bool recount)
{
    const std::optional<qint64> kept = wholeCount(db);
    if (kept && !recount)
        return;
    if (kept) {
        QSqlQuery rows = db.prepare(u"SELECT count(*) FROM Agenstvo"_s);
        db.execPrepared(rows, {});
        if (rows.next() && rows.value(0).toLongLong() == *kept)
            return;
    }
    countAnew(db);
}

std::optional<qint64> keptRowCount(const Database &db)
{
    return wholeCount(db);
}

} // namespace sqliteengine
