#include "store/engine/server/PostgresEngineDetail.h"

#include "store/Database.h"

#include <QSqlQuery>
#include <utility>

using namespace Qt::StringLiterals;
using namespace serverengine;

// The tables of the numbers in international form (NumberEntries) and the PL/pgSQL triggers that mark a
// row stale whoever writes it. The trigger functions name the tables with the register's schema, so that
// a write through a session with another search path marks this register's rows.
//
// A trigger first takes the row's stale mark and only then removes the row's entries: a fill that claimed
// the mark (NumberEntries) has committed its entries by then, and they go with the change instead of
// staying behind, read from the phones before it.

namespace {

struct NumberTrigger
{
    QString name;
    QString function;
    QString event;
    QString body;
};

QList<NumberTrigger> numberTriggers()
{
    const QString unmark = u"DELETE FROM %1.TelNormalStale WHERE Num = OLD.Num; "
                           "DELETE FROM %1.TelNormal WHERE Num = OLD.Num;"_s;
    const QString mark = u"INSERT INTO %1.TelNormalStale (Num) VALUES (NEW.Num) ON CONFLICT DO NOTHING;"_s;
    return {
        {u"AgenstvoNumbersAdded"_s, u"agv_agenstvo_numbers_added"_s, u"AFTER INSERT ON Agenstvo FOR EACH ROW"_s,
         mark},
        {u"AgenstvoNumbersChanged"_s, u"agv_agenstvo_numbers_changed"_s,
         u"AFTER UPDATE OF Teleph, Num ON Agenstvo FOR EACH ROW WHEN (NEW.Teleph IS DISTINCT FROM OLD.Teleph OR "
         "NEW.Num IS DISTINCT FROM OLD.Num)"_s,
         unmark + u" "_s + mark},
        {u"AgenstvoNumbersRemoved"_s, u"agv_agenstvo_numbers_removed"_s, u"AFTER DELETE ON Agenstvo FOR EACH ROW"_s,
         unmark},
    };
}

const QStringList numberTables = {u"telnormal"_s, u"telnormalstale"_s, u"telnormalplan"_s};

QStringList tableStatements()
{
    return {
        u"CREATE TABLE IF NOT EXISTS TelNormal (Number text COLLATE \"C\" NOT NULL, Num bigint NOT NULL, "
        "PRIMARY KEY (Number, Num))"_s,
        u"CREATE INDEX IF NOT EXISTS TelNormalRows ON TelNormal (Num)"_s,
        u"CREATE TABLE IF NOT EXISTS TelNormalStale (Num bigint PRIMARY KEY)"_s,
        u"CREATE TABLE IF NOT EXISTS TelNormalPlan (Plan text NOT NULL)"_s,
    };
}

void createTriggers(Database &db)
{
    const QString schema = schemaIdentifier(db);
    for (const NumberTrigger &trigger : numberTriggers()) {
        run(db, u"CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n  %2\n"
                "  RETURN NULL;\nEND $$"_s.arg(trigger.function, trigger.body.arg(schema)));
        run(db, u"CREATE TRIGGER %1 %2 EXECUTE FUNCTION %3()"_s.arg(trigger.name, trigger.event, trigger.function));
    }
}

bool hasTable(const Database &db, const QString &name)
{
    return exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND "
                      "tablename = ?)"_s, {name});
}

bool complete(const Database &db)
{
    for (const QString &table : numberTables) {
        if (!hasTable(db, table))
            return false;
    }
    for (const NumberTrigger &trigger : numberTriggers()) {
        if (!exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = ? AND tgrelid = "
                        "to_regclass('agenstvo'))"_s, {trigger.name.toLower()}))
            return false;
    }
    return true;
}

} // namespace

namespace serverengine {

// The register's schema as an identifier of a statement, quoted by the server.
QString schemaIdentifier(const Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT quote_ident(current_schema())"_s);
    db.execPrepared(query, {});
    if (!query.next())
        return {};
    return query.value(0).toString();
}

bool isNumberTable(const QString &name)
{
    return numberTables.contains(name.toLower());
}

void createNumberEntries(Database &db)
{
    for (const QString &statement : tableStatements())
        run(db, statement);
    createTriggers(db);
}

// A register from before the numbers were kept, or one whose triggers someone dropped (so that changes
// since may have missed them), gets every row marked stale under no plan: the opening reads them all.
// The caller holds the schema lock.
void completeNumberEntries(Database &db)
{
    if (complete(db))
        return;
    for (const NumberTrigger &trigger : numberTriggers())
        run(db, u"DROP TRIGGER IF EXISTS %1 ON Agenstvo"_s.arg(trigger.name));
    for (const QString &statement : tableStatements())
        run(db, statement);
    run(db, u"DELETE FROM TelNormal"_s);
    run(db, u"DELETE FROM TelNormalPlan"_s);
    // Every row is marked, those marked since by a change among them: a mark left of a row no longer there
    // would only find nothing to fill.
    run(db, u"DELETE FROM TelNormalStale"_s);
    run(db, u"INSERT INTO TelNormalStale (Num) SELECT Num FROM Agenstvo"_s);
    createTriggers(db);
}

bool hasNumberEntries(const Database &db)
{
    return complete(db);
}

bool setAsideAddedMarks(Database &db)
{
    run(db, u"ALTER TABLE Agenstvo DISABLE TRIGGER AgenstvoNumbersAdded"_s);
    // The entries written meanwhile (a copy's) are indexed at the end too, each index in one sort.
    if (exists(db, u"SELECT EXISTS (SELECT 1 FROM TelNormal)"_s, {}))
        return false;
    run(db, u"ALTER TABLE TelNormal DROP CONSTRAINT IF EXISTS telnormal_pkey"_s);
    run(db, u"DROP INDEX IF EXISTS TelNormalRows"_s);
    return true;
}

QList<IndexStatement> numberIndexStatements()
{
    return {{u"telnormal_pkey"_s, u"ALTER TABLE TelNormal ADD PRIMARY KEY (Number, Num)"_s, 2},
            {u"telnormalrows"_s, u"CREATE INDEX TelNormalRows ON TelNormal (Num)"_s, 1}};
}

void markAddedRows(Database &db, bool markRows)
{
    // Every row is marked, those marked since by a change among them: a mark left of a row no longer there
    // would only find nothing to fill.
    if (markRows) {
        run(db, u"DELETE FROM TelNormalStale"_s);
        run(db, u"INSERT INTO TelNormalStale (Num) SELECT Num FROM Agenstvo"_s);
    }
    run(db, u"ALTER TABLE Agenstvo ENABLE TRIGGER AgenstvoNumbersAdded"_s);
}

} // namespace serverengine
