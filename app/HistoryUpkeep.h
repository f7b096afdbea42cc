#pragma once

#include "store/history/HistoryPruning.h"

#include <QObject>
#include <QTimer>
#include <functional>

class Database;

// Prunes the register's history in the background while the program waits for the operator: one small
// transaction at a time, never while a command, an edit or a message box is open; a round over the whole
// history at the start and then every hour.
class HistoryUpkeep : public QObject
{
    Q_OBJECT

public:
    HistoryUpkeep(Database &db, std::function<bool()> busy, QObject *parent = nullptr);

    // One step if the program is idle: whether it pruned. A failure (a lock another operator holds)
    // ends the round quietly; the next round tries again.
    bool runDue();

private:
    Database &m_db;
    std::function<bool()> m_busy;
    HistoryPruning m_pruning;
    QTimer m_timer;
};
