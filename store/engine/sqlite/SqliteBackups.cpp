#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/Progress.h"
#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

namespace {

// A connection to a copy, closed however the work ends.
struct CopyConnection
{
    int busyTimeoutMs;
    sqlite3 *handle = nullptr;
    ~CopyConnection() { sqlite3_close_v2(handle); }
    [[noreturn]] void fail(int code) const
    {
        throw StoreError(describeFailure(busyTimeoutMs, code, QString::fromUtf8(handle ? sqlite3_errmsg(handle) : ""),
                                         handle ? sqlite3_system_errno(handle) : 0));
    }
};

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The online backup API copies the file's pages under a read lock, step by step, so that the copy is of
// one state of the register; it is written under a temporary name, synced, then renamed into place.
void SqliteEngine::writeBackup(Database &db, const QString &filePath, Progress *progress) const
{
    const QString partPath = filePath + u".part"_s;
    QFile::remove(partPath);
    try {
        CopyConnection copy{m_options.busyTimeoutMs};
        int rc = sqlite3_open_v2(QFile::encodeName(partPath).constData(), &copy.handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK)
            copy.fail(rc);
        sqlite3_extended_result_codes(copy.handle, 1);
        sqlite3_exec(copy.handle, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
        sqlite3_backup *backup = sqlite3_backup_init(copy.handle, "main", handle(db), "main");
        if (!backup)
            copy.fail(sqlite3_extended_errcode(copy.handle));
        constexpr int pagesPerStep = 4096;
        bool begun = false;
        do {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            if (progress && rc == SQLITE_OK) {
                const int total = sqlite3_backup_pagecount(backup);
                if (!begun)
                    progress->begin(u"Резервная копия базы данных…"_s, total);
                begun = true;
                if (!progress->advance(total - sqlite3_backup_remaining(backup))) {
                    sqlite3_backup_finish(backup);
                    throw WorkCancelled();
                }
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        const int finished = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            copy.fail(rc);
        if (finished != SQLITE_OK)
            copy.fail(finished);
        rc = sqlite3_close_v2(copy.handle);
        copy.handle = nullptr;
        if (rc != SQLITE_OK)
            throw StoreError(describeFailure(m_options.busyTimeoutMs, rc, {}));
        if (!syncPath(partPath, false))
            throw StoreError(describeFailure(m_options.busyTimeoutMs, SQLITE_IOERR, QString::fromLocal8Bit(strerror(errno)), errno));
        QFile::remove(filePath);
        if (!QFile::rename(partPath, filePath))
            throw StoreError(describeFailure(m_options.busyTimeoutMs, SQLITE_CANTOPEN, filePath));
        syncPath(QFileInfo(filePath).absolutePath(), true);
    } catch (...) {
        QFile::remove(partPath);
        throw;
    }
}

void SqliteEngine::checkBackup(const QString &filePath) const
{
    CopyConnection copy{m_options.busyTimeoutMs};
    int rc =
        sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    sqlite3_extended_result_codes(copy.handle, 1);
    sqlite3_stmt *statement = nullptr;
    rc = sqlite3_prepare_v2(copy.handle, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    rc = sqlite3_step(statement);
    const QString verdict =
        rc == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
            : QString();
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW)
        copy.fail(rc);
    if (verdict != u"ok"_s)
        throw StoreError(verdict);
}

void SqliteEngine::restoreBackup(Database &db, const QString &filePath) const
{
    if (inTransaction(db))
        throw StoreError(u"Восстановление невозможно, пока идёт сохранение."_s);
    CopyConnection copy{m_options.busyTimeoutMs};
    int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    sqlite3_extended_result_codes(copy.handle, 1);
    sqlite3_busy_timeout(copy.handle, m_options.busyTimeoutMs);
    sqlite3 *target = handle(db);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", copy.handle, "main");
    if (!backup)
        throw StoreError(describeFailure(m_options.busyTimeoutMs, sqlite3_extended_errcode(target), QString::fromUtf8(sqlite3_errmsg(target))));
    // One step over every page: the register is replaced in one write transaction of its own journal.
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw StoreError(describeFailure(m_options.busyTimeoutMs, rc, QString::fromUtf8(sqlite3_errstr(rc)), sqlite3_system_errno(target)));
}

qint64 SqliteEngine::backupRows(const QString &filePath) const
{
    CopyConnection copy{m_options.busyTimeoutMs};
    if (sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return -1;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(copy.handle, "SELECT count(*) FROM Agenstvo", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const qint64 rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return rows;
}

QString SqliteEngine::fileSuffix() const
{
    return u".sqlite"_s;
}
