/*
 * Passes a connection's SQLite file calls on to the system's VFS while following the locks of the
 * main database file. watchedOpen puts a WatchedFile head before the system's own file structure,
 * and each method in watchedMethods steps over that head. A lock rising to RESERVED calls
 * writing(), and one falling below it calls wrote(); between them they keep or drop m_good, the
 * last state known sound. closing() turns it into m_soundAtClose. Journals and other files go
 * straight to the system.
 */
#include "store/engine/sqlite/SqliteFileWatch.h"

#include "store/engine/sqlite/SqliteBackgroundCheck.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The main file as the watch opens it: the system's file follows this head in the same allocation.
struct WatchedFile
{
    // Must stay the first member: SQLite holds a pointer to it, which watched() casts back to the
    // whole structure.
    sqlite3_file head;
    SqliteFileWatch *watch;
    // The highest level held, so that a write is reported once on its way up and once on its way
    // down.
    int lock;
};

sqlite3_file *inner(sqlite3_file *file)
{
    // The +1 moves by a whole WatchedFile, into the room that szOsFile reserves in the
    // constructor.
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<WatchedFile *>(file) + 1);
}

WatchedFile *watched(sqlite3_file *file)
{
    return reinterpret_cast<WatchedFile *>(file);
}

SqliteFileWatch *watchOf(sqlite3_vfs *vfs)
{
    return static_cast<SqliteFileWatch *>(vfs->pAppData);
}

sqlite3_vfs *systemOf(sqlite3_vfs *vfs)
{
    return watchOf(vfs)->system();
}

// The method table of the system's file under the head.
const sqlite3_io_methods *innerMethods(sqlite3_file *file)
{
    return inner(file)->pMethods;
}

// The entries go by position in sqlite3_io_methods. Version 3 is declared whatever the system's
// file offers, so the shared memory and fetch entries ask the inner version before they call.
const sqlite3_io_methods watchedMethods = {
    3,
    [](sqlite3_file *f) {
        // Comes before xClose because closing() still reads through the system's open file.
        watched(f)->watch->closing();
        return innerMethods(f)->xClose(inner(f));
    },
    [](sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset) {
        return innerMethods(f)->xRead(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset) {
        return innerMethods(f)->xWrite(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return innerMethods(f)->xTruncate(inner(f), size); },
    [](sqlite3_file *f, int flags) { return innerMethods(f)->xSync(inner(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return innerMethods(f)->xFileSize(inner(f), size); },
    [](sqlite3_file *f, int level) {
        const int rc = innerMethods(f)->xLock(inner(f), level);
        if (rc == SQLITE_OK) {
            // SHARED (1) to RESERVED (2) reports a write; going on to EXCLUSIVE (4) does not, as
            // lock is already 2. The lock is won first, so no other program can write between the
            // sample in writing() and this write.
            if (level >= SQLITE_LOCK_RESERVED && watched(f)->lock < SQLITE_LOCK_RESERVED)
                watched(f)->watch->writing();
            watched(f)->lock = std::max(watched(f)->lock, level);
        }
        return rc;
    },
    [](sqlite3_file *f, int level) {
        // Reported before xUnlock: once the lock is gone, another program's write could be sampled
        // as this connection's own.
        if (level < SQLITE_LOCK_RESERVED && watched(f)->lock >= SQLITE_LOCK_RESERVED)
            watched(f)->watch->wrote();
        watched(f)->lock = std::min(watched(f)->lock, level);
        return innerMethods(f)->xUnlock(inner(f), level);
    },
    [](sqlite3_file *f, int *out) { return innerMethods(f)->xCheckReservedLock(inner(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return innerMethods(f)->xFileControl(inner(f), op, arg); },
    [](sqlite3_file *f) { return innerMethods(f)->xSectorSize(inner(f)); },
    [](sqlite3_file *f) { return innerMethods(f)->xDeviceCharacteristics(inner(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
        return innerMethods(f)->iVersion >= 2 ? innerMethods(f)->xShmMap(inner(f), region, size, extend, out)
                                              : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
        return innerMethods(f)->iVersion >= 2 ? innerMethods(f)->xShmLock(inner(f), offset, n, flags)
                                              : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file *f) {
        if (innerMethods(f)->iVersion >= 2)
            innerMethods(f)->xShmBarrier(inner(f));
    },
    [](sqlite3_file *f, int deleteFlag) {
        return innerMethods(f)->iVersion >= 2 ? innerMethods(f)->xShmUnmap(inner(f), deleteFlag) : SQLITE_OK;
    },
    [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
        *out = nullptr;
        // A null page with SQLITE_OK makes SQLite fall back to xRead.
        return innerMethods(f)->iVersion >= 3 ? innerMethods(f)->xFetch(inner(f), offset, amount, out) : SQLITE_OK;
    },
    [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
        return innerMethods(f)->iVersion >= 3 ? innerMethods(f)->xUnfetch(inner(f), offset, page) : SQLITE_OK;
    },
};

int watchedOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *system = systemOf(vfs);
    // The system fills in its own methods at the start of the allocation here, so watched() and
    // inner() must not be used on such a file.
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name)
        return system->xOpen(system, name, file, flags, outFlags);
    auto *head = watched(file);
    // SQLite calls xClose after a failed open if pMethods is set; null keeps it from closing a
    // file that never opened.
    head->head.pMethods = nullptr;
    const int rc = system->xOpen(system, name, inner(file), flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    head->head.pMethods = &watchedMethods;
    head->watch = watchOf(vfs);
    head->lock = SQLITE_LOCK_NONE;
    head->watch->opened(inner(file), name);
    return SQLITE_OK;
}

// Gives each watch its own VFS name, since the connection picks its watch by name; the first is
// agv-watch-1.
std::atomic<int> watchCount{0};

} // namespace

SqliteFileWatch::SqliteFileWatch()
    : m_system(sqlite3_vfs_find(nullptr)), m_name("agv-watch-" + QByteArray::number(++watchCount))
{
    m_vfs.iVersion = 2;
    // Room for both structures in SQLite's one allocation: on a 64-bit build 24 bytes of head,
    // then the system's file.
    m_vfs.szOsFile = int(sizeof(WatchedFile)) + m_system->szOsFile;
    m_vfs.mxPathname = m_system->mxPathname;
    // Points into m_name, which therefore must not change while the VFS is registered.
    m_vfs.zName = m_name.constData();
    m_vfs.pAppData = this;
    m_vfs.xOpen = watchedOpen;
    m_vfs.xDelete = [](sqlite3_vfs *v, const char *name, int sync) {
        return systemOf(v)->xDelete(systemOf(v), name, sync);
    };
    m_vfs.xAccess = [](sqlite3_vfs *v, const char *name, int flags, int *out) {
        return systemOf(v)->xAccess(systemOf(v), name, flags, out);
    };
    m_vfs.xFullPathname = [](sqlite3_vfs *v, const char *name, int n, char *out) {
        return systemOf(v)->xFullPathname(systemOf(v), name, n, out);
    };
    m_vfs.xDlOpen = [](sqlite3_vfs *v, const char *name) { return systemOf(v)->xDlOpen(systemOf(v), name); };
    m_vfs.xDlError = [](sqlite3_vfs *v, int n, char *out) { systemOf(v)->xDlError(systemOf(v), n, out); };
    m_vfs.xDlSym = [](sqlite3_vfs *v, void *lib, const char *symbol) {
        return systemOf(v)->xDlSym(systemOf(v), lib, symbol);
    };
    m_vfs.xDlClose = [](sqlite3_vfs *v, void *lib) { systemOf(v)->xDlClose(systemOf(v), lib); };
    m_vfs.xRandomness = [](sqlite3_vfs *v, int n, char *out) {
        return systemOf(v)->xRandomness(systemOf(v), n, out);
    };
    m_vfs.xSleep = [](sqlite3_vfs *v, int micro) { return systemOf(v)->xSleep(systemOf(v), micro); };
    m_vfs.xCurrentTime = [](sqlite3_vfs *v, double *out) {
        return systemOf(v)->xCurrentTime(systemOf(v), out);
    };
    m_vfs.xGetLastError = [](sqlite3_vfs *v, int n, char *out) {
        return systemOf(v)->xGetLastError(systemOf(v), n, out);
    };
    m_vfs.xCurrentTimeInt64 = [](sqlite3_vfs *v, sqlite3_int64 *out) {
        return systemOf(v)->iVersion >= 2 && systemOf(v)->xCurrentTimeInt64
                   ? systemOf(v)->xCurrentTimeInt64(systemOf(v), out)
                   : SQLITE_ERROR;
    };
    // The 0 keeps the system's VFS as the default; only a connection naming this one is watched.
    sqlite3_vfs_register(&m_vfs, 0);
}

SqliteFileWatch::~SqliteFileWatch()
{
    // The connection must be closed by now: its file methods still reach this object through the
    // VFS and the head.
    sqlite3_vfs_unregister(&m_vfs);
}

QString SqliteFileWatch::uriOf(const QString &path) const
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + u"?vfs="_s +
           QString::fromLatin1(m_name);
}

std::optional<CheckMark::FileState> SqliteFileWatch::sample() const
{
    if (!m_file)
        return std::nullopt;
    std::optional<CheckMark::FileState> state = CheckMark::stateOf(m_path);
    // The file change counter, bytes 24..27 of the header, moved by every transaction that writes.
    unsigned char counter[4] = {};
    // Goes through the connection's own file: on POSIX, closing a second descriptor of it would
    // drop the process's locks. A short read, as from an empty file, is accepted with the missing
    // bytes as zeros.
    const int rc = m_file->pMethods->xRead(m_file, counter, 4, 24);
    if (!state || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ))
        return std::nullopt;
    // Stored high byte first: 00 00 01 02 gives 258.
    state->changeCounter =
        quint32(counter[0]) << 24 | quint32(counter[1]) << 16 | quint32(counter[2]) << 8 | counter[3];
    return state;
}

void SqliteFileWatch::opened(sqlite3_file *file, const char *path)
{
    m_file = file;
    m_path = QString::fromUtf8(path);
    // A state from an earlier opening says nothing about this one, so trust() has to come after
    // the open.
    m_good.reset();
    m_soundAtClose.reset();
}

void SqliteFileWatch::writing()
{
    if (m_check)
        m_check->writeBegins();
    // A sample that fails compares unequal too, and drops the state. Once dropped it stays so,
    // since wrote() renews only a state that is still there.
    if (m_good && sample() != m_good)
        m_good.reset();
}

void SqliteFileWatch::wrote()
{
    if (m_good)
        m_good = sample();
    if (m_check)
        m_check->writeEnded();
}

// The first comparison spares settle() for a file already changed; the second catches a write that
// came while it ran.
void SqliteFileWatch::closing()
{
    // A write by another program in the same clock tick as the last one gives the same change time:
    // the state counts only once the clock has passed it.
    if (m_good && sample() == m_good && CheckMark::settle(*m_good) && sample() == m_good)
        m_soundAtClose = m_good;
    m_good.reset();
    // From here sample() returns none instead of reading through a closed file.
    m_file = nullptr;
}
