/*
 * Trims the history in small blocks, by age first and then by number of versions. Each call of
 * step does one block in its own transaction and returns true if it did, so the caller repeats it
 * until it returns false. The done flags and the last Num handled carry the position between
 * calls, and restart clears them for a new pass. The setting is read again at each step.
 */
#include "store/history/HistoryPruning.h"

#include "store/Database.h"
#include "store/engine/HistoryTables.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

constexpr int entriesAtOnce = 500;
constexpr int rowsAtOnce = 200;

} // namespace

HistoryPruning::HistoryPruning(Database &db) : m_db(db) {}

HistoryPruning::Keeping HistoryPruning::keeping(const Database &db)
{
    if (!db.hasHistory())
        return {};
    QSqlQuery query = db.prepare(u"SELECT Days, Versions FROM AgenstvoHistoryKeeping"_s);
    db.execPrepared(query, {});
    if (!query.next())
        return {};
    return {query.value(0).toInt(), query.value(1).toInt()};
}

void HistoryPruning::setKeeping(Database &db, Keeping keeping)
{
    // Negative values are stored as 0. Days at 0 stops the triggers from recording and lets
    // pruneOldest empty the history.
    db.exec(u"UPDATE AgenstvoHistoryKeeping SET Days = ?, Versions = ?"_s,
            {std::max(keeping.days, 0), std::max(keeping.versions, 0)});
}

void HistoryPruning::restart()
{
    m_oldestDone = m_versionsDone = false;
    // Starting from the lowest value takes in rows with a negative Num, which a start at 0 would
    // pass over.
    m_versionsAfter = std::numeric_limits<qint64>::min();
}

bool HistoryPruning::step()
{
    if (m_db.isReadOnly() || !m_db.hasHistory())
        return false;
    const Keeping kept = keeping(m_db);
    if (!m_oldestDone) {
        Database::Transaction transaction(m_db, Database::Transaction::Lock::Immediate,
                                          Database::Transaction::OnFailure::RollBack);
        m_oldestDone = !pruneOldest(kept);
        transaction.commit();
        return true;
    }
    // Versions at 0 means no limit by number, so this pass is skipped.
    if (!m_versionsDone && kept.versions > 0) {
        Database::Transaction transaction(m_db, Database::Transaction::Lock::Immediate,
                                          Database::Transaction::OnFailure::RollBack);
        m_versionsDone = !pruneVersions(kept);
        transaction.commit();
        return true;
    }
    return false;
}

// The entries are in the order they were written, so the oldest come first by id: a block of them older
// than the days is removed, and the first one within the days ends the walk.
bool HistoryPruning::pruneOldest(const Keeping &kept)
{
    // Timestamps in this form sort as text in order of time. With no days to keep, the bound
    // "9999" sorts after any present-day timestamp, so every such entry counts as old.
    const QString bound = kept.days > 0 ? QDateTime::currentDateTimeUtc()
                                              .addDays(-kept.days)
                                              .toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s)
                                        : u"9999"_s;
    QSqlQuery oldest =
        m_db.prepare(u"SELECT Id, ChangedAt FROM AgenstvoHistory ORDER BY Id LIMIT %1"_s.arg(entriesAtOnce));
    m_db.execPrepared(oldest, {});
    qint64 last = 0;
    int read = 0;
    bool reachedKept = false;
    while (oldest.next()) {
        if (oldest.value(1).toString() >= bound) {
            reachedKept = true;
            break;
        }
        last = oldest.value(0).toLongLong();
        ++read;
    }
    oldest.finish();
    if (read > 0)
        m_db.exec(u"DELETE FROM AgenstvoHistory WHERE Id <= ?"_s, {last});
    // Only a full block of old entries calls for another: 500 read gives true, while 120 read
    // before a kept entry or the end gives false.
    return !reachedKept && read == entriesAtOnce;
}

// Each row keeps its newest changes up to the number of versions; rows are taken a block at a time in
// the order of their Num.
bool HistoryPruning::pruneVersions(const Keeping &kept)
{
    QSqlQuery rows = m_db.prepare(u"SELECT DISTINCT Num FROM AgenstvoHistory WHERE Num > ? ORDER BY Num LIMIT %1"_s.arg(
        rowsAtOnce));
    m_db.execPrepared(rows, {m_versionsAfter});
    QList<qint64> nums;
    while (rows.next())
        nums.append(rows.value(0).toLongLong());
    rows.finish();
    const QString changed = HistoryTables::changed();
    for (const qint64 num : nums) {
        // With 3 versions the offset is 2: of the ids 12, 9, 7 and 4 the subquery picks 7, and
        // only 4 is deleted. A row with fewer changes gives null, and nothing goes. Entries of
        // other kinds are neither counted nor removed.
        m_db.exec(u"DELETE FROM AgenstvoHistory WHERE Num = ? AND Kind = ? AND Id < (SELECT Id FROM AgenstvoHistory "
                  "WHERE Num = ? AND Kind = ? ORDER BY Id DESC LIMIT 1 OFFSET ?)"_s,
                  {num, changed, num, changed, kept.versions - 1});
    }
    if (!nums.isEmpty())
        m_versionsAfter = nums.last();
    // With 450 rows the blocks hold 200, 200 and 50, and the short one ends the pass.
    return nums.size() == rowsAtOnce;
}
