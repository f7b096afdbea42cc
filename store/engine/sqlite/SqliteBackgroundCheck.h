#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
struct sqlite3;

// The full check (PRAGMA integrity_check) of a register file that a start trusted without reading all of
// it, on a connection of its own in a thread of idle priority. It gives way to the session's writes: one
// that begins interrupts it, and it begins again once the write is done. Destroying it stops it.
class SqliteBackgroundCheck
{
public:
    // `done` runs once on the thread that made the check, through its event loop, with what the check found
    // wrong (nothing: sound); not when the check was stopped or could not read the file.
    SqliteBackgroundCheck(const QString &path, std::function<void(const QStringList &)> done);
    ~SqliteBackgroundCheck();
    SqliteBackgroundCheck(const SqliteBackgroundCheck &) = delete;
    SqliteBackgroundCheck &operator=(const SqliteBackgroundCheck &) = delete;

    // Stops the check and waits for its thread.
    void stop();

    // The session's connection takes and gives back the right to write.
    void writeBegins();
    void writeEnded();

    // The check ended and found damage; true from the moment it knows, before `done` runs.
    bool foundDamage() const { return m_damaged.load(); }

private:
    void run();
    std::optional<QStringList> check(); // none: not checked
    void interrupt();

    QString m_path;
    std::function<void(const QStringList &)> m_done;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_writing{false};
    std::atomic<quint64> m_writes{0}; // moves at each beginning and end of a write
    std::atomic<bool> m_damaged{false};
    QMutex m_handleLock;
    sqlite3 *m_handle = nullptr; // the check's connection while it is open, under m_handleLock
    QObject m_receiver;
    std::unique_ptr<QThread> m_thread;
};
