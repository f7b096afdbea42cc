#pragma once

#include "store/engine/CheckMark.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sqlite3.h>

class SqliteBackgroundCheck;

// The register file under watch: a VFS over the system's own, made for one connection, that follows the
// main database file while the connection has it open. It keeps the file's state while the file is known
// sound: set by the start-up check, moved on after each of the connection's own writes (taken while the
// write lock is still held), and dropped when the file is found changed at the start of a write of this
// connection, or at its end, since then: another program wrote in between, and nothing checked that.
class SqliteFileWatch
{
public:
    SqliteFileWatch();
    ~SqliteFileWatch();
    SqliteFileWatch(const SqliteFileWatch &) = delete;
    SqliteFileWatch &operator=(const SqliteFileWatch &) = delete;

    QString uriOf(const QString &path) const;
    // The main file's state now: none when it is not open or cannot be seen.
    std::optional<CheckMark::FileState> sample() const;
    void trust(std::optional<CheckMark::FileState> state) { m_good = state; }
    // The check that reads the file meanwhile, told of each write of the connection so that it gives way.
    void follow(SqliteBackgroundCheck *check) { m_check = check; }
    // The file's state when the connection closed it, if it was still known sound then.
    std::optional<CheckMark::FileState> soundAtClose() const { return m_soundAtClose; }

    void opened(sqlite3_file *file, const char *path);
    void writing();
    void wrote();
    void closing();

    sqlite3_vfs *system() const { return m_system; }

private:
    sqlite3_vfs m_vfs{};
    sqlite3_vfs *m_system = nullptr;
    QByteArray m_name;
    QString m_path;
    sqlite3_file *m_file = nullptr;
    std::optional<CheckMark::FileState> m_good;
    std::optional<CheckMark::FileState> m_soundAtClose;
    SqliteBackgroundCheck *m_check = nullptr;
};
