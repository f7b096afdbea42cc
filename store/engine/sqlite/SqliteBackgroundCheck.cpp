/*
 * Runs SQLite's integrity check on a thread of its own, over a separate read-only connection, and
 * gives way to the program's writes. writeBegins and writeEnded bracket a write: both move a
 * counter that the running statement compares between its steps, and the first also interrupts it.
 * A check cut short starts again from the beginning. The findings of a finished one are queued to
 * m_receiver's thread, where m_done gets them.
 */
#include "store/engine/sqlite/SqliteBackgroundCheck.h"

#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr unsigned long pauseMs = 50;
constexpr int stepsBetweenLooks = 100;

// The disk serves this thread only when nothing else asks for it.
void idleDiskPriority()
{
    constexpr int whoProcess = 1; // IOPRIO_WHO_PROCESS: with 0, the calling thread
    constexpr int idleClass = 3;  // IOPRIO_CLASS_IDLE
    // The class sits above the 13 bits of the level: 3 << 13 is 24576. The result is not looked
    // at, so a refusal leaves the usual disk priority.
    syscall(SYS_ioprio_set, whoProcess, 0, idleClass << 13);
}

struct Watch
{
    const std::atomic<quint64> &writes;
    const std::atomic<bool> &stop;
    // The write counter as the statement started; only the checking thread touches it, so it needs
    // no atomic.
    quint64 began = 0;
};

// Between the statement's steps; a write that began before the statement did is missed by
// sqlite3_interrupt, not by this.
int yieldToWrites(void *context)
{
    const auto *watch = static_cast<const Watch *>(context);
    // Nonzero makes SQLite end the statement with SQLITE_INTERRUPT: began at 4, a write moves the
    // counter to 5, and the check stops.
    return watch->stop.load() || watch->writes.load() != watch->began ? 1 : 0;
}

} // namespace

SqliteBackgroundCheck::SqliteBackgroundCheck(const QString &path,
                                             std::function<void(const QStringList &)> done)
    : m_path(path), m_done(std::move(done))
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start(QThread::IdlePriority);
}

SqliteBackgroundCheck::~SqliteBackgroundCheck()
{
    stop();
}

void SqliteBackgroundCheck::stop()
{
    // The flag goes first: an interrupt that finds no statement running does nothing, and then the
    // flag ends the loop.
    m_stop = true;
    interrupt();
    m_thread->wait();
}

void SqliteBackgroundCheck::writeBegins()
{
    // Set before the counter moves, while check reads them the other way round. Swapped, check
    // could take the new count, still see no write, and run on through it.
    m_writing = true;
    ++m_writes;
    interrupt();
}

void SqliteBackgroundCheck::writeEnded()
{
    m_writing = false;
    ++m_writes;
}

void SqliteBackgroundCheck::interrupt()
{
    // The lock keeps check from closing the handle while it is being interrupted.
    const QMutexLocker locker(&m_handleLock);
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

void SqliteBackgroundCheck::run()
{
    idleDiskPriority();
    const std::optional<QStringList> findings = check();
    // No value means no verdict: m_damaged stays as it was and m_done is not called. An empty list
    // is a verdict and is reported.
    if (!findings)
        return;
    m_damaged = !findings->isEmpty();
    QMetaObject::invokeMethod(
        &m_receiver, [this, found = *findings] { m_done(found); }, Qt::QueuedConnection);
}

std::optional<QStringList> SqliteBackgroundCheck::check()
{
    sqlite3 *db = nullptr;
    const int opened =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    {
        const QMutexLocker locker(&m_handleLock);
        // Kept even when opening failed, as SQLite usually gives a handle then too, which the
        // guard below closes.
        m_handle = db;
    }
    const auto close = qScopeGuard([this, db] {
        {
            const QMutexLocker locker(&m_handleLock);
            m_handle = nullptr;
        }
        sqlite3_close_v2(db);
    });
    if (opened != SQLITE_OK)
        return std::nullopt;
    sqlite3_extended_result_codes(db, 1);
    Watch watch{m_writes, m_stop};
    sqlite3_progress_handler(db, stepsBetweenLooks, yieldToWrites, &watch);
    while (!m_stop.load()) {
        watch.began = m_writes.load();
        if (m_writing.load()) {
            QThread::msleep(pauseMs);
            continue;
        }
        sqlite3_stmt *statement = nullptr;
        QStringList findings;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            findings.append(QString::fromUtf8(text ? text : ""));
            rc = SQLITE_OK;
        }
        // Read before the statement is finalized, since later calls on the connection may replace
        // the message.
        const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        // Extended codes carry the basic one in the low byte: SQLITE_IOERR_READ, 266, becomes 10,
        // SQLITE_IOERR.
        switch (rc & 0xff) {
        case SQLITE_DONE:
            // An intact database answers with the single row "ok", which leaves the list empty.
            findings.removeAll(u"ok"_s);
            return findings;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_IOERR:
            return findings << failure;
        case SQLITE_INTERRUPT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // The partial findings are dropped with this round.
            QThread::msleep(pauseMs);
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}
