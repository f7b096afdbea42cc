#include "store/engine/sqlite/SqliteEngineDetail.h"

#include "store/Database.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

// The tables of the numbers in international form (NumberEntries) and the plain SQL triggers that mark a
// row stale wherever the file is written, the sqlite3 shell included. A row's entries are removed by its
// Num, so TelNormal has a second index, over Num.

namespace {

const QStringList numberTriggers = {u"AgenstvoNumbersAdded"_s, u"AgenstvoNumbersChanged"_s,
                                    u"AgenstvoNumbersRemoved"_s};

QStringList numberTables()
{
    return {
        u"CREATE TABLE IF NOT EXISTS TelNormal (Number TEXT NOT NULL, Num INTEGER NOT NULL, "
        "PRIMARY KEY (Number, Num)) WITHOUT ROWID"_s,
        u"CREATE INDEX IF NOT EXISTS TelNormalRows ON TelNormal (Num)"_s,
        u"CREATE TABLE IF NOT EXISTS TelNormalStale (Num INTEGER PRIMARY KEY)"_s,
        u"CREATE TABLE IF NOT EXISTS TelNormalPlan (Plan TEXT NOT NULL)"_s,
    };
}

QStringList triggerStatements()
{
    return {
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoNumbersAdded AFTER INSERT ON Agenstvo BEGIN "
        "INSERT OR IGNORE INTO TelNormalStale (Num) VALUES (NEW.Num); END"_s,
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoNumbersChanged AFTER UPDATE OF Teleph, Num ON Agenstvo "
        "WHEN NEW.Teleph IS NOT OLD.Teleph OR NEW.Num IS NOT OLD.Num BEGIN "
        "DELETE FROM TelNormal WHERE Num = OLD.Num; DELETE FROM TelNormalStale WHERE Num = OLD.Num; "
        "INSERT OR IGNORE INTO TelNormalStale (Num) VALUES (NEW.Num); END"_s,
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoNumbersRemoved AFTER DELETE ON Agenstvo BEGIN "
        "DELETE FROM TelNormal WHERE Num = OLD.Num; DELETE FROM TelNormalStale WHERE Num = OLD.Num; END"_s,
    };
}

bool complete(const Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name IN "
                                 "('TelNormal', 'TelNormalStale', 'TelNormalPlan')) OR (type = 'trigger' AND "
                                 "tbl_name = 'Agenstvo' AND name IN (?, ?, ?))"_s);
    db.execPrepared(query, {numberTriggers[0], numberTriggers[1], numberTriggers[2]});
    return query.next() && query.value(0).toInt() == 3 + numberTriggers.size();
}

} // namespace

namespace sqliteengine {

bool isNumberTable(const QString &name)
{
    for (const QString &table : {u"TelNormal"_s, u"TelNormalStale"_s, u"TelNormalPlan"_s}) {
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void createNumberEntries(Database &db)
{
    for (const QString &statement : numberTables() + triggerStatements())
        db.exec(statement);
}

// A register from before the numbers were kept, or one whose triggers someone dropped (so that changes
// since may have missed them), gets every row marked stale under no plan: the opening reads them all.
void completeNumberEntries(Database &db)
{
    if (complete(db))
        return;
    for (const QString &trigger : numberTriggers)
        db.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(trigger));
    for (const QString &statement : numberTables())
        db.exec(statement);
    db.exec(u"DELETE FROM TelNormal"_s);
    db.exec(u"DELETE FROM TelNormalPlan"_s);
    for (const QString &statement : triggerStatements())
        db.exec(statement);
}

} // namespace sqliteengine
