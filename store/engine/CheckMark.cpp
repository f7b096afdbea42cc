/*
 * Keeps one small text file per database, named by a hash of the database's canonical path, and
 * turns it back into a FileState. stateOf() leaves the change counter at 0, so the caller fills it
 * in before comparing with what read() gives or handing the state to write(). A mark is worth
 * writing only after settle() returned true: until then a later change could carry the same time
 * and go unnoticed.
 */
#include "store/engine/CheckMark.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <sys/stat.h>
#include <time.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView header = "agenstvo check mark 1";

QString markDirectory()
{
    // An empty variable counts as unset; a relative directory is taken from the current one.
    const QByteArray fromEnvironment = qgetenv(CheckMark::environmentVariable);
    if (!fromEnvironment.isEmpty())
        return QDir(QString::fromLocal8Bit(fromEnvironment)).absolutePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(u"AgenstvoVivazu/checked"_s);
}

// The order of the six numbers is the file format: parseState() reads them back by position.
QByteArray stateLine(const CheckMark::FileState &s)
{
    return QByteArray::number(s.device) + ' ' + QByteArray::number(s.inode) + ' ' +
           QByteArray::number(s.size) + ' ' + QByteArray::number(s.changedSeconds) + ' ' +
           QByteArray::number(s.changedNanoseconds) + ' ' + QByteArray::number(s.changeCounter);
}

std::optional<CheckMark::FileState> parseState(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    // A missing, extra or unreadable number voids the whole mark, rather than leaving a zero in
    // the state.
    if (parts.size() != 6)
        return std::nullopt;
    bool ok[6] = {};
    CheckMark::FileState s;
    s.device = parts[0].toULongLong(&ok[0]);
    s.inode = parts[1].toULongLong(&ok[1]);
    s.size = parts[2].toLongLong(&ok[2]);
    s.changedSeconds = parts[3].toLongLong(&ok[3]);
    s.changedNanoseconds = parts[4].toLongLong(&ok[4]);
    s.changeCounter = parts[5].toUInt(&ok[5]);
    for (bool each : ok) {
        if (!each)
            return std::nullopt;
    }
    return s;
}

// The clock the system stamps file changes with; a change gets this time or a finer, later one.
timespec coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// Strictly later: with a change at 100 s and 4000000 ns, a clock showing just that gives false,
// since another write could still get the same stamp.
bool passed(const timespec &now, const CheckMark::FileState &s)
{
    return now.tv_sec > s.changedSeconds ||
           (now.tv_sec == s.changedSeconds && now.tv_nsec > s.changedNanoseconds);
}

} // namespace

std::optional<CheckMark::FileState> CheckMark::stateOf(const QString &path)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so the state is the target's, as the path in the mark is.
    // Directories and devices give none.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileState s;
    s.device = quint64(info.st_dev);
    s.inode = quint64(info.st_ino);
    s.size = qint64(info.st_size);
    s.changedSeconds = qint64(info.st_ctim.tv_sec);
    s.changedNanoseconds = qint64(info.st_ctim.tv_nsec);
    return s;
}

bool CheckMark::settle(const FileState &state)
{
    timespec resolution{};
    clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    for (int tick = 0; tick < 3; ++tick) {
        if (passed(coarseNow(), state))
            return true;
        // A signal may cut a sleep short, hence up to three of them and one more look at the clock
        // afterwards.
        nanosleep(&resolution, nullptr);
    }
    return passed(coarseNow(), state);
}

QString CheckMark::markPath(const QString &databasePath)
{
    // The canonical path of a file that does not exist is empty, so the database must still be
    // there for its mark to be read, written or removed.
    const QString canonical = QFileInfo(databasePath).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(markDirectory()).filePath(QString::fromLatin1(key.left(32)));
}

std::optional<CheckMark::FileState> CheckMark::read(const QString &databasePath)
{
    const QString path = markPath(databasePath);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The text ends with a newline, so a whole mark splits into four pieces, the last one empty. A
    // path with a newline in it gives more and is never accepted.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    // The database's path is kept in the mark too, so that two paths sharing a key never share a mark.
    if (lines.size() != 4 || lines[0] != header || !lines[3].isEmpty() ||
        QString::fromUtf8(lines[1]) != QFileInfo(databasePath).canonicalFilePath())
        return std::nullopt;
    return parseState(lines[2]);
}

void CheckMark::write(const QString &databasePath, const FileState &state)
{
    const QString path = markPath(databasePath);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header.toByteArray() + '\n' + QFileInfo(databasePath).canonicalFilePath().toUtf8() + '\n' +
               stateLine(state) + '\n');
    file.commit();
}

void CheckMark::remove(const QString &databasePath)
{
    const QString path = markPath(databasePath);
    if (!path.isEmpty())
        QFile::remove(path);
}
