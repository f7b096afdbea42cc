/*
 * Builds the history tables, their indexes and the two triggers on Agenstvo that fill them. A new
 * register gets everything through createHistory; an existing one goes through completeHistory,
 * which hands HistoryTables the trigger count with one callback that creates and one that drops
 * the triggers. The triggers look up Days at each write, so the setting turns recording on or off
 * without touching them.
 */
#include "store/engine/sqlite/SqliteEngineDetail.h"

#include "store/Database.h"
#include "store/engine/HistoryTables.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

// The history of the register's rows, kept by plain SQL triggers wherever the file is written, the sqlite3
// shell included: the values a change or deletion replaces, with the time and who made it. The store's
// saves write the operator's name into the row's ChangedBy with the next version; a write that moves
// neither is another program's.

namespace {

QString changedFields()
{
    // IS NOT compares nulls as values: null to 'x' is a change, null to null is none. With <> the
    // first would give null and go unrecorded.
    QStringList changed;
    for (const QString &field : HistoryTables::fields())
        changed.append(u"NEW.%1 IS NOT OLD.%1"_s.arg(field));
    return changed.join(u" OR "_s);
}

QString entryValues(const QString &who, const QString &kind)
{
    // The time is UTC text down to milliseconds, the form HistoryPruning compares its bound with
    // as a string; a change to one format needs the same change to the other.
    return u"(Num, Version, Teleph, Status, Name, Address, ChangedAt, ChangedBy, Kind) VALUES (OLD.Num, "
           "OLD.RowVersion, OLD.Teleph, OLD.Status, OLD.Name, OLD.Address, strftime('%Y-%m-%d %H:%M:%f', 'now'), "
           "%1, '%2')"_s.arg(who, kind);
}

QStringList triggerStatements()
{
    // With no row in the keeping table the subquery is null, the condition is not true and nothing
    // is recorded.
    const QString kept = u"(SELECT Days FROM AgenstvoHistoryKeeping) > 0"_s;
    const QString other = u"'"_s + HistoryTables::otherProgram() + u"'"_s;
    // A version moved from 4 to 5 takes the name in NEW.ChangedBy; one left at 4 with the same
    // ChangedBy is put down to another program. The row version trigger's own update sets only
    // RowVersion, which is not among the fields watched here, so it adds no second entry.
    return {
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoHistoryChanged AFTER UPDATE OF Teleph, Status, Name, Address ON "
        "Agenstvo WHEN (%1) AND %2 BEGIN INSERT INTO AgenstvoHistory %3; END"_s.arg(
            changedFields(), kept,
            entryValues(u"CASE WHEN NEW.RowVersion IS NOT OLD.RowVersion OR NEW.ChangedBy IS NOT OLD.ChangedBy "
                        "THEN coalesce(NEW.ChangedBy, %1) ELSE %1 END"_s.arg(other),
                        HistoryTables::changed())),
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoHistoryRemoved AFTER DELETE ON Agenstvo WHEN %1 BEGIN "
        "INSERT INTO AgenstvoHistory %2; END"_s.arg(kept, entryValues(other, HistoryTables::deleted())),
    };
}

QStringList tableStatements()
{
    return {
        u"CREATE TABLE IF NOT EXISTS AgenstvoHistory (Id INTEGER PRIMARY KEY, Num INTEGER NOT NULL, "
        "Version INTEGER NOT NULL, Teleph TEXT, Status TEXT, Name TEXT, Address TEXT, ChangedAt TEXT NOT NULL, "
        "ChangedBy TEXT NOT NULL, Kind TEXT NOT NULL, OldNum INTEGER)"_s,
        u"CREATE TABLE IF NOT EXISTS AgenstvoHistoryKeeping (Days INTEGER NOT NULL, Versions INTEGER NOT NULL)"_s,
    };
}

QStringList indexStatements()
{
    return {
        u"CREATE INDEX IF NOT EXISTS AgenstvoHistoryRows ON AgenstvoHistory (Num, Id)"_s,
        u"CREATE INDEX IF NOT EXISTS AgenstvoHistoryDeleted ON AgenstvoHistory (Id) WHERE Kind = 'deleted'"_s,
        u"CREATE INDEX IF NOT EXISTS AgenstvoHistoryRestored ON AgenstvoHistory (OldNum) WHERE OldNum IS NOT NULL"_s,
    };
}

int triggerCount(const Database &db)
{
    // Triggers are matched by name and table, not by their text, so the result runs from 0 to 2.
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = "
                                 "'Agenstvo' AND name IN ('AgenstvoHistoryChanged', 'AgenstvoHistoryRemoved')"_s);
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toInt() : 0;
}

void create(Database &db)
{
    for (const QString &statement : tableStatements() + indexStatements() + triggerStatements())
        db.exec(statement);
    HistoryTables::keepOneSetting(db);
}

} // namespace

namespace sqliteengine {

bool isHistoryTable(const QString &name)
{
    return HistoryTables::isHistoryTable(name);
}

void createHistory(Database &db)
{
    create(db);
}

void completeHistory(Database &db)
{
    HistoryTables::complete(db, triggerCount(db), [&db] { create(db); }, [&db] {
        for (const QString &trigger : {u"AgenstvoHistoryChanged"_s, u"AgenstvoHistoryRemoved"_s})
            db.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(trigger));
    });
    // Run even when the tables and triggers were all found, so that a single dropped index comes
    // back; AgenstvoHistory must exist by now.
    for (const QString &statement : indexStatements())
        db.exec(statement);
}

} // namespace sqliteengine
