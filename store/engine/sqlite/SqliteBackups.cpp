#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/Progress.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>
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

[[noreturn]] void failToWrite(int busyTimeoutMs)
{
    throw StoreError(describeFailure(busyTimeoutMs, SQLITE_IOERR, QString::fromLocal8Bit(strerror(errno)), errno));
}

// The online backup API, page by page into a connection to the copy: for a register whose own connection
// is in the middle of a transaction, or whose file keeps a write-ahead log beside it.
void copyPages(sqlite3 *source, const QString &partPath, int busyTimeoutMs, Progress *progress)
{
    CopyConnection copy{busyTimeoutMs};
    int rc = sqlite3_open_v2(QFile::encodeName(partPath).constData(), &copy.handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    sqlite3_extended_result_codes(copy.handle, 1);
    sqlite3_exec(copy.handle, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    sqlite3_backup *backup = sqlite3_backup_init(copy.handle, "main", source, "main");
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
        throw StoreError(describeFailure(busyTimeoutMs, rc, {}));
    if (!syncPath(partPath, false))
        failToWrite(busyTimeoutMs);
}

// The file's bytes in large blocks, read through the connection's own open file (a second descriptor of
// the file, closed, would let go of the connection's locks on it), and written and synced to the copy.
// The caller's read transaction holds every writer off the file meanwhile: in a rollback journal's
// register a writer changes the file only once no reader is left, so the copy is of one committed state.
void copyFileBlocks(Database &db, const QString &partPath, int busyTimeoutMs, Progress *progress)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(SqliteEngine::handle(db), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        throw StoreError(describeFailure(busyTimeoutMs, SQLITE_CANTOPEN, db.filePath()));
    sqlite3_int64 size = 0;
    int rc = file->pMethods->xFileSize(file, &size);
    if (rc != SQLITE_OK)
        throw StoreError(describeFailure(busyTimeoutMs, rc, db.filePath()));
    const int out = ::open(QFile::encodeName(partPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        failToWrite(busyTimeoutMs);
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    constexpr sqlite3_int64 blockSize = 4 << 20;
    QByteArray block(int(blockSize), Qt::Uninitialized);
    const sqlite3_int64 blocks = (size + blockSize - 1) / blockSize;
    if (progress)
        progress->begin(u"Резервная копия базы данных…"_s, blocks);
    for (sqlite3_int64 done = 0; done < blocks; ++done) {
        const sqlite3_int64 offset = done * blockSize;
        const int amount = int(std::min(blockSize, size - offset));
        rc = file->pMethods->xRead(file, block.data(), amount, offset);
        if (rc != SQLITE_OK)
            throw StoreError(describeFailure(busyTimeoutMs, rc, db.filePath()));
        for (int written = 0; written < amount;) {
            const ssize_t n = ::write(out, block.constData() + written, size_t(amount - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failToWrite(busyTimeoutMs);
            written += int(n);
        }
        if (progress && !progress->advance(done + 1))
            throw WorkCancelled();
    }
    if (::fsync(out) != 0)
        failToWrite(busyTimeoutMs);
}

bool keepsWriteAheadLog(Database &db)
{
    QSqlQuery query = db.prepare(u"PRAGMA journal_mode"_s);
    db.execPrepared(query, {});
    return query.next() && query.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

// The copy is of one state of the register, written under a temporary name, synced, then renamed into
// place. Outside a transaction the file is copied whole in large blocks under a read transaction, as a
// copy of the file costs; the backup API's page a time costs two system calls a page, some three times
// as much.
void SqliteEngine::writeBackup(Database &db, const QString &filePath, Progress *progress) const
{
    const QString partPath = filePath + u".part"_s;
    QFile::remove(partPath);
    try {
        if (inTransaction(db) || keepsWriteAheadLog(db)) {
            copyPages(handle(db), partPath, m_options.busyTimeoutMs, progress);
        } else {
            Database::Transaction reading(db, Database::Transaction::Lock::Snapshot);
            // The first read takes the shared lock (a crashed writer's journal rolled back first).
            QSqlQuery schema = db.prepare(u"SELECT count(*) FROM sqlite_schema"_s);
            db.execPrepared(schema, {});
            schema.finish();
            copyFileBlocks(db, partPath, m_options.busyTimeoutMs, progress);
            reading.commit();
        }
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
