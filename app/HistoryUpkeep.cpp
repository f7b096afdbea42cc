/*
 * Prunes history from a timer: the first tick comes after 2 seconds, steps follow 200 ms apart,
 * and a finished or failed round is followed by an hour's rest.
 */
#include "app/HistoryUpkeep.h"

#include "store/Database.h"
#include "store/StoreError.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto betweenSteps = 200ms;
constexpr auto betweenRounds = std::chrono::hours(1);

} // namespace

HistoryUpkeep::HistoryUpkeep(Database &db, std::function<bool()> busy, QObject *parent)
    : QObject(parent), m_db(db), m_busy(std::move(busy)), m_pruning(db)
{
    if (db.isReadOnly() || !db.hasHistory())
        return;
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // runDue() gives false for a busy program too, so the state is asked again: busy means
        // another try in 200 ms, not the end of the round.
        const bool more = runDue() || m_busy() || m_db.inTransaction();
        if (!more) {
            m_pruning.restart();
            m_timer.start(betweenRounds);
        } else if (m_timer.intervalAsDuration() != betweenSteps) {
            m_timer.start(betweenSteps);
        }
    });
    m_timer.start(2s);
}

bool HistoryUpkeep::runDue()
{
    if (m_busy() || m_db.inTransaction())
        return false;
    try {
        return m_pruning.step();
    } catch (const StoreError &) {
        return false;
    }
}
