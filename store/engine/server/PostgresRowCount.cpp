#include "store/engine/server/PostgresEngineDetail.h"

#include "store/Database.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace serverengine;

// The count of the register's rows, kept by PL/pgSQL triggers whoever writes: each statement that adds or
// removes rows adds one row of its difference to AgenstvoCount, and the count is their sum. Operators'
// saves so never wait for one another on a single counter; the rows are folded into one now and then.
// A counter that is missing, emptied or lost its triggers is counted anew at the next start.

namespace {

struct CountTrigger
{
    QString name;
    QString function;
    QString event;
    QString body;
};

QList<CountTrigger> countTriggers()
{
    return {
        {u"AgenstvoCountAdded"_s, u"agv_agenstvo_count_added"_s,
         u"AFTER INSERT ON Agenstvo REFERENCING NEW TABLE AS added FOR EACH STATEMENT"_s,
         u"INSERT INTO %1.AgenstvoCount (Rows) SELECT count(*) FROM added HAVING count(*) > 0;"_s},
        {u"AgenstvoCountRemoved"_s, u"agv_agenstvo_count_removed"_s,
         u"AFTER DELETE ON Agenstvo REFERENCING OLD TABLE AS removed FOR EACH STATEMENT"_s,
         u"INSERT INTO %1.AgenstvoCount (Rows) SELECT -count(*) FROM removed HAVING count(*) > 0;"_s},
        {u"AgenstvoCountEmptied"_s, u"agv_agenstvo_count_emptied"_s, u"AFTER TRUNCATE ON Agenstvo FOR EACH STATEMENT"_s,
         u"DELETE FROM %1.AgenstvoCount; INSERT INTO %1.AgenstvoCount (Rows) VALUES (0);"_s},
    };
}

// Past this many rows of differences, a count outside a transaction folds them into one.
constexpr qint64 foldAfter = 1000;

void createTriggers(Database &db)
{
    const QString schema = schemaIdentifier(db);
    for (const CountTrigger &trigger : countTriggers()) {
        run(db, u"CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n  %2\n"
                "  RETURN NULL;\nEND $$"_s.arg(trigger.function, trigger.body.arg(schema)));
        run(db, u"CREATE TRIGGER %1 %2 EXECUTE FUNCTION %3()"_s.arg(trigger.name, trigger.event, trigger.function));
    }
}

// The triggers are made first: their lock on Agenstvo holds every writer off until the opening commits,
// so the count taken after them misses no row.
void countAnew(Database &db)
{
    createTriggers(db);
    run(db, u"DELETE FROM AgenstvoCount"_s);
    run(db, u"INSERT INTO AgenstvoCount (Rows) SELECT count(*) FROM Agenstvo"_s);
}

const QString countTable = u"CREATE TABLE IF NOT EXISTS AgenstvoCount (Rows bigint NOT NULL)"_s;

} // namespace

namespace serverengine {

bool isRowCountTable(const QString &name)
{
    return name.compare(u"agenstvocount"_s, Qt::CaseInsensitive) == 0;
}

// Whole: the table with at least the row of its first count, a sum no lower than none, and its triggers.
bool hasRowCount(const Database &db)
{
    if (!exists(db, u"SELECT to_regclass('agenstvocount') IS NOT NULL"_s, {}))
        return false;
    for (const CountTrigger &trigger : countTriggers()) {
        if (!exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = ? AND tgrelid = "
                        "to_regclass('agenstvo'))"_s, {trigger.name.toLower()}))
            return false;
    }
    return exists(db, u"SELECT count(*) > 0 AND coalesce(sum(Rows), 0) >= 0 FROM AgenstvoCount"_s, {});
}

void createRowCount(Database &db)
{
    run(db, countTable);
    countAnew(db);
}

// The caller holds the schema lock, in the opening's transaction.
void completeRowCount(Database &db)
{
    if (hasRowCount(db))
        return;
    for (const CountTrigger &trigger : countTriggers())
        run(db, u"DROP TRIGGER IF EXISTS %1 ON Agenstvo"_s.arg(trigger.name));
    run(db, countTable);
    countAnew(db);
}

std::optional<qint64> keptRowCount(const Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT coalesce(sum(Rows), 0), count(*) FROM AgenstvoCount"_s);
    db.execPrepared(query, {});
    if (!query.next())
        return std::nullopt;
    const qint64 rows = query.value(0).toLongLong();
    if (query.value(1).toLongLong() > foldAfter && !db.inTransaction() && !db.isReadOnly()) {
        // One statement: a difference added meanwhile by another operator stays a row of its own.
        QSqlQuery fold = db.prepare(u"WITH gone AS (DELETE FROM AgenstvoCount RETURNING Rows) "
                                    "INSERT INTO AgenstvoCount (Rows) SELECT coalesce(sum(Rows), 0) FROM gone"_s);
        db.execPrepared(fold, {});
    }
    return rows;
}

} // namespace serverengine
