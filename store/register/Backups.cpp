/*
 * Writes, lists, prunes and restores copies of the register, with the file name as the only record
 * of when and why each was made. writeCopy() puts the time and the reason into the name, and
 * parse() takes them out again for list() and makeDailyIfDue(). The time stands before the reason,
 * so sorting by name sorts by age, which prune() relies on. The engine does the copying, checking
 * and replacing; an engine that offers no backups makes available() false, and the functions that
 * reach for its copies must ask that first.
 */
#include "store/register/Backups.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/RegisterChanges.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Backups {

namespace {

constexpr const char16_t *prefix = u"agenstvo-";
// Fixed width, largest unit first: names then sort by time, and parse() can cut the stamp out by
// its length.
constexpr const char16_t *stampFormat = u"yyyyMMdd-HHmmss-zzz";

struct ReasonName
{
    Reason reason;
    const char16_t *code;
    const char16_t *text;
};

// The code goes into file names and is matched again by parse(): with a code changed, the copies
// already made under it would vanish from list(). The text is only shown.
constexpr ReasonName reasonNames[] = {
    {Reason::Daily, u"daily", u"ежедневная"},
    {Reason::BeforeDelete, u"delete", u"перед удалением записи"},
    {Reason::BeforeClear, u"clear", u"перед очисткой списка статусов"},
    {Reason::BeforeImport, u"import", u"перед импортом"},
    {Reason::BeforeRestore, u"restore", u"перед восстановлением"},
};

QString codeOf(Reason reason)
{
    for (const ReasonName &name : reasonNames) {
        if (name.reason == reason)
            return QString::fromUtf16(name.code);
    }
    return {};
}

// agenstvo-<stamp>-<reason><the engine's suffix>
bool parse(const QString &fileName, const QString &suffix, QDateTime &made, Reason &reason)
{
    if (!fileName.startsWith(QString::fromUtf16(prefix)) || !fileName.endsWith(suffix))
        return false;
    // The prefix is 9 characters and the stamp 19 (8 + 1 + 6 + 1 + 3), so the reason begins at 20,
    // after the dash. "agenstvo-20240305-101500-123-daily" gives the stamp "20240305-101500-123"
    // and the code "daily".
    const QString stem = fileName.mid(9, fileName.size() - 9 - suffix.size());
    const QString stamp = stem.left(19);
    made = QDateTime::fromString(stamp, QString::fromUtf16(stampFormat));
    const QString code = stem.mid(20);
    for (const ReasonName &name : reasonNames) {
        if (code == QString::fromUtf16(name.code)) {
            reason = name.reason;
            return made.isValid();
        }
    }
    return false;
}

// The engine's copies, where available(db).
const EngineBackups &backupsOf(const Database &db)
{
    return *db.engine().backups();
}

// Newest first, by the stamp in the name and not by the file's own date, which copying a file may
// change.
QFileInfoList copyFiles(const Database &db)
{
    return QDir(folder(db)).entryInfoList({QString::fromUtf16(prefix) + u"*"_s + backupsOf(db).fileSuffix()},
                                          QDir::Files, QDir::Name | QDir::Reversed);
}

// Goes by prefix and suffix alone, so a file whose stamp or reason parse() refuses still takes one
// of the kept places.
void prune(const Database &db)
{
    const QFileInfoList files = copyFiles(db);
    for (qsizetype i = keepCount(); i < files.size(); ++i)
        QFile::remove(files[i].filePath());
}

} // namespace

bool available(const Database &db)
{
    return db.engine().backups() != nullptr;
}

QString folder(const Database &db)
{
    return QDir(db.directory()).filePath(u"backups"_s);
}

int keepCount()
{
    // A setting of zero, below zero or not a number counts as 1, so that pruning always leaves the
    // newest copy.
    return std::max(1, QSettings().value(u"backups/keep"_s, 10).toInt());
}

void setKeepCount(int count)
{
    QSettings().setValue(u"backups/keep"_s, std::max(1, count));
}

QString reasonText(Reason reason)
{
    for (const ReasonName &name : reasonNames) {
        if (name.reason == reason)
            return QString::fromUtf16(name.text);
    }
    return {};
}

namespace {

QString writeCopy(Database &db, Reason reason, Progress *progress)
{
    // Thrown outside the try block, so this message reaches the operator without the "copy failed"
    // text put before the others.
    if (!available(db))
        throw StoreError(u"Резервные копии базы данных на сервере делает сам сервер."_s);
    try {
        if (!QDir().mkpath(folder(db)))
            throw StoreError(u"Папка %1 не создаётся."_s.arg(folder(db)));
        QString path;
        QDateTime now = QDateTime::currentDateTime();
        // Two copies for one reason within a millisecond would share a name; the stamp moves on by
        // 1 ms until the name is free, and no earlier copy is written over.
        do {
            path = QDir(folder(db)).filePath(u"%1%2-%3%4"_s.arg(QString::fromUtf16(prefix),
                                                                 now.toString(QString::fromUtf16(stampFormat)),
                                                                 codeOf(reason), backupsOf(db).fileSuffix()));
            now = now.addMSecs(1);
        } while (QFileInfo::exists(path));
        backupsOf(db).writeBackup(db, path, progress);
        // A cancelled copy goes to the caller as a cancel, not reworded as a failure.
        return path;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const StoreError &error) {
        throw StoreError(u"Не удалось сделать резервную копию базы данных, команда не выполнена. %1"_s.arg(error.message()));
    }
}

} // namespace

QString make(Database &db, Reason reason, Progress *progress)
{
    if (db.isReadOnly())
        return {};
    // Pruning comes second: when the copy fails, the exception leaves the older ones untouched.
    const QString path = writeCopy(db, reason, progress);
    prune(db);
    return path;
}

QString makeDailyIfDue(Database &db)
{
    if (db.isReadOnly() || !available(db))
        return {};
    const QDate today = QDate::currentDate();
    for (const QFileInfo &file : copyFiles(db)) {
        QDateTime made;
        Reason reason;
        // A copy made today for any reason will do, for example one before an import; the day is
        // the local one.
        if (parse(file.fileName(), backupsOf(db).fileSuffix(), made, reason) && made.date() == today)
            return {};
    }
    return make(db, Reason::Daily);
}

QList<Copy> list(const Database &db)
{
    QList<Copy> copies;
    if (!available(db))
        return copies;
    for (const QFileInfo &file : copyFiles(db)) {
        Copy copy;
        copy.path = file.filePath();
        if (!parse(file.fileName(), backupsOf(db).fileSuffix(), copy.made, copy.reason))
            continue;
        // A copy that cannot be read stays in the list, with a negative count that restore()
        // refuses.
        copy.rows = backupsOf(db).backupRows(copy.path);
        copies.append(copy);
    }
    return copies;
}

void restore(Database &db, const QString &path, Progress *progress)
{
    if (db.isReadOnly())
        throw StoreError(u"База данных открыта только для чтения: восстановление невозможно."_s);
    if (!available(db))
        throw StoreError(u"Резервные копии общего реестра делает сервер базы данных."_s);
    // Both checks come before anything is written, so a refused file costs neither a new copy nor
    // an old one.
    if (backupsOf(db).backupRows(path) < 0)
        throw StoreError(u"Файл %1 не является копией базы данных агентства."_s.arg(path));
    try {
        backupsOf(db).checkBackup(path);
    } catch (const StoreError &error) {
        throw StoreError(
            u"Копия %1 повреждена, восстановление из неё невозможно. %2"_s.arg(path, error.message()));
    }
    // The oldest copies go only once the chosen one is restored.
    writeCopy(db, Reason::BeforeRestore, progress);
    // With 10 copies kept and the oldest chosen, the copy just written makes that one the
    // eleventh: make() in place of writeCopy() would have deleted it before this line. If the
    // replacement throws, nothing is announced or pruned, and the copy of the current state
    // remains.
    backupsOf(db).restoreBackup(db, path);
    emit db.registerChanges().changed();
    prune(db);
}

} // namespace Backups
