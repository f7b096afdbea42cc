#pragma once

#include <QtGlobal>

#include <limits>

class Database;

// Removes, a little at a time, the history the register is set to keep no longer: entries older than
// its days, and of each row the changes beyond its newest versions. A deleted row's last values and a
// return to the register go only with their days. The setting is the register's own
// (AgenstvoHistoryKeeping), the same for every program and operator on it.
class HistoryPruning
{
public:
    struct Keeping
    {
        int days = 0;     // 0: no history is kept at all
        int versions = 0; // per row; 0: all of them
    };

    explicit HistoryPruning(Database &db);

    static Keeping keeping(const Database &db);
    // Keeps the history so from now on; with no days, the triggers write nothing more and the history
    // kept so far is pruned away.
    static void setKeeping(Database &db, Keeping keeping);

    // One small transaction of pruning; false when this round has nothing left to prune.
    bool step();
    // Begins another round, over the whole history again.
    void restart();

private:
    bool pruneOldest(const Keeping &keeping);
    bool pruneVersions(const Keeping &keeping);

    Database &m_db;
    bool m_oldestDone = false;
    bool m_versionsDone = false;
    qint64 m_versionsAfter = std::numeric_limits<qint64>::min();
};
