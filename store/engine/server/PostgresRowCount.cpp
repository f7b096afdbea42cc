#include "store/engine/server/PostgresEngineDetail.h"

#include "store/Database.h"
#include "store/StoreError.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace serverengine;

// The count of the register's rows, kept by PL/pgSQL triggers whoever writes: each statement that adds or
// removes rows adds one row of its difference to AgenstvoCount (from its transition table, once per
// statement, not per row), and the count is their sum. Operators' saves so never wait for one another on
// a single counter; the rows are folded into one now and then. Each read finds the count whole first (the
// table, its triggers enabled and running their functions as made); one another program dropped, emptied
// or changed is not taken, and the next start counts anew.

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

// The function's source, as pg_proc keeps it.
QString functionBody(const CountTrigger &trigger, const QString &schema)
{
    return u"\nBEGIN\n  %1\n  RETURN NULL;\nEND "_s.arg(trigger.body.arg(schema));
}

// Past this many rows of differences, a count outside a transaction folds them into one.
constexpr qint64 foldAfter = 1000;

void createTriggers(Database &db)
{
    const QString schema = schemaIdentifier(db);
    for (const CountTrigger &trigger : countTriggers()) {
        run(db, u"CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$%2$$"_s.arg(
                    trigger.function, functionBody(trigger, schema)));
        run(db, u"CREATE TRIGGER %1 %2 EXECUTE FUNCTION %3()"_s.arg(trigger.name, trigger.event, trigger.function));
    }
}

// The triggers are made first: their lock on Agenstvo holds every writer off until the opening commits,
// so the count taken after them misses no row.
void countAnew(Database &db)
{
    setRowCountAside(db);
    run(db, u"CREATE TABLE IF NOT EXISTS AgenstvoCount (Rows bigint NOT NULL)"_s);
    createTriggers(db);
    run(db, u"DELETE FROM AgenstvoCount"_s);
    run(db, u"INSERT INTO AgenstvoCount (Rows) SELECT count(*) FROM Agenstvo"_s);
}

// The table and the triggers as made; a statement that cannot fail, so that a transaction it runs in
// goes on whatever another program did.
bool hasParts(const Database &db)
{
    QStringList matches;
    QVariantList binds;
    const QString schema = schemaIdentifier(db);
    for (const CountTrigger &trigger : countTriggers()) {
        matches.append(u"(t.tgname = ? AND p.prosrc = ?)"_s);
        binds << trigger.name.toLower() << functionBody(trigger, schema);
    }
    return exists(db, u"SELECT to_regclass('agenstvocount') IS NOT NULL AND (SELECT count(*) FROM pg_trigger t JOIN "
                      "pg_proc p ON p.oid = t.tgfoid WHERE t.tgrelid = to_regclass('agenstvo') AND t.tgenabled IN "
                      "('O', 'A') AND (%1)) = %2"_s.arg(matches.join(u" OR "_s)).arg(countTriggers().size()),
                  binds);
}

struct Sum
{
    qint64 rows = 0;
    qint64 differences = 0; // the rows of AgenstvoCount
};

// None where the table holds not even the row of its first count, or a sum below none.
std::optional<Sum> sumOf(const Database &db)
{
    if (!hasParts(db))
        return std::nullopt;
    QSqlQuery query = db.prepare(u"SELECT coalesce(sum(Rows), 0), count(*) FROM AgenstvoCount"_s);
    db.execPrepared(query, {});
    if (!query.next())
        return std::nullopt;
    const Sum sum{query.value(0).toLongLong(), query.value(1).toLongLong()};
    if (sum.differences == 0 || sum.rows < 0)
        return std::nullopt;
    return sum;
}

} // namespace

namespace serverengine {

bool isRowCountTable(const QString &name)
{
    return name.compare(u"agenstvocount"_s, Qt::CaseInsensitive) == 0;
}

bool hasRowCount(const Database &db)
{
    return sumOf(db).has_value();
}

void createRowCount(Database &db)
{
    countAnew(db);
}

// A load into an empty register, which holds the table to itself, counts its rows once at its end
// (createRowCount): a trigger with a transition table would keep every row of a COPY on the side.
void setRowCountAside(Database &db)
{
    for (const CountTrigger &trigger : countTriggers())
        run(db, u"DROP TRIGGER IF EXISTS %1 ON Agenstvo"_s.arg(trigger.name));
}

// The caller holds the schema lock, in the opening's transaction.
void completeRowCount(Database &db)
{
    if (!hasRowCount(db))
        countAnew(db);
}

std::optional<qint64> keptRowCount(const Database &db)
{
    const std::optional<Sum> sum = sumOf(db);
    if (!sum)
        return std::nullopt;
    if (sum->differences > foldAfter && !db.inTransaction() && !db.isReadOnly()) {
        // One statement: a difference added meanwhile by another operator stays a row of its own, and of
        // two folds at once the later finds the rows gone. A server that takes no writes now (a standby)
        // leaves the rows for later.
        try {
            QSqlQuery fold = db.prepare(u"WITH gone AS (DELETE FROM AgenstvoCount RETURNING Rows) "
                                        "INSERT INTO AgenstvoCount (Rows) SELECT coalesce(sum(Rows), 0) FROM gone"_s);
            db.execPrepared(fold, {});
        } catch (const StoreError &) {
        }
    }
    return sum->rows;
}

} // namespace serverengine
