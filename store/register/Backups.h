#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class Database;
class Progress;

// Copies of the register kept in the folder "backups" of the alias directory: made before the commands
// that cannot be undone ("Удалить навсегда", "Очистить список", an import, a restore) and at the first
// start of a day, the last keepCount() of them kept. The copy itself is the engine's (EngineBackups::writeBackup).
namespace Backups {
enum class Reason { Daily, BeforeDelete, BeforeClear, BeforeImport, BeforeRestore };

struct Copy
{
    QString path;
    QDateTime made;
    Reason reason = Reason::Daily;
    qint64 rows = -1; // -1 when the copy cannot be read
};

// Whether this register's copies are files the program makes (false: a server's register, whose
// backups are the server's).
bool available(const Database &db);
QString folder(const Database &db);
// How many copies are kept (the setting "backups/keep", 10 unless set), and setting it.
int keepCount();
void setKeepCount(int count);

QString reasonText(Reason reason);

// Makes a copy, then removes the oldest beyond keepCount(). StoreError, in the operator's words, when
// the copy cannot be made (a full disk): the caller's command must not run then. A read-only register,
// which nothing can change, gets no copy. Returns the copy's path, or empty when none was made.
QString make(Database &db, Reason reason, Progress *progress = nullptr);
// The first start of a day: a copy unless one was made today.
QString makeDailyIfDue(Database &db);
// The copies, newest first.
QList<Copy> list(const Database &db);
// Makes a copy of the current state, then replaces the register by the copy at `path` in one step. A copy
// that cannot be read or fails the full check is refused first (StoreError naming it), nothing changed.
// The replacement is told to the register's changes.
void restore(Database &db, const QString &path, Progress *progress = nullptr);
} // namespace Backups
