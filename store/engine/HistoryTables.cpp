/*
 * Decides whether the history's tables and triggers stay as they are, are made for the first time
 * or are started anew. complete() acts on the verdict of inspect() and leaves the engine's own SQL
 * to its two callbacks.
 */
#include "store/engine/HistoryTables.h"

#include "store/Database.h"
#include "store/engine/Engine.h"

#include <QSqlQuery>

namespace HistoryTables {

namespace {

const QStringList keepingColumns{u"days"_s, u"versions"_s};

int keepingRows(const Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM AgenstvoHistoryKeeping"_s);
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toInt() : 0;
}

// Empties or drops what is damaged, so that the engine makes it again as new.
void clearDamaged(Database &db)
{
    if (db.engine().columnsOf(db, u"agenstvohistory"_s) != columns())
        db.exec(u"DROP TABLE IF EXISTS AgenstvoHistory"_s);
    else
        db.exec(u"DELETE FROM AgenstvoHistory"_s);
    // A keeping table with the right columns keeps its rows, so the chosen limits survive a
    // rebuild; keepOneSetting() puts a wrong number of rows right.
    if (db.engine().columnsOf(db, u"agenstvohistorykeeping"_s) != keepingColumns)
        db.exec(u"DROP TABLE IF EXISTS AgenstvoHistoryKeeping"_s);
}

} // namespace

Found inspect(const Database &db, int triggers)
{
    const QStringList history = db.engine().columnsOf(db, u"agenstvohistory"_s);
    const QStringList keeping = db.engine().columnsOf(db, u"agenstvohistorykeeping"_s);
    // Triggers left without tables are damage, not a register from before the history.
    if (history.isEmpty() && keeping.isEmpty() && triggers == 0)
        return Found::None;
    // The row count comes last because it queries the keeping table, which the column check must
    // first have found.
    const bool sound = history == columns() && keeping == keepingColumns && triggers == 2 && keepingRows(db) == 1;
    return sound ? Found::Sound : Found::Damaged;
}

void complete(Database &db, int triggers, const std::function<void()> &make, const std::function<void()> &dropTriggers)
{
    const Found found = inspect(db, triggers);
    if (found == Found::Sound)
        return;
    if (found == Found::Damaged) {
        dropTriggers();
        clearDamaged(db);
        db.noteAtOpening(rebuiltNote());
    }
    // After damage either table may still exist, so make() has to accept tables already there.
    make();
}

void keepOneSetting(Database &db)
{
    if (keepingRows(db) == 1)
        return;
    // Of several rows none is known to be the valid one, so all give way to 365 days and 0
    // versions.
    db.exec(u"DELETE FROM AgenstvoHistoryKeeping"_s);
    db.exec(u"INSERT INTO AgenstvoHistoryKeeping (Days, Versions) VALUES (?, 0)"_s, {defaultDays});
}

} // namespace HistoryTables
