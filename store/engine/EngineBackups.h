#pragma once

#include <QString>
#include <QtGlobal>

class Database;
class Progress;

// Copies of a database that is one file beside the program, each a file of the engine's own format.
class EngineBackups
{
public:
    virtual ~EngineBackups() = default;

    // The ending of a copy's file name, its dot included.
    virtual QString fileSuffix() const = 0;
    // Writes a consistent copy of the whole database, as it stands outside any open transaction, into a
    // new file at `filePath`, durable on disk when it returns. StoreError when it fails (a full disk),
    // WorkCancelled when `progress` stops it; nothing is left at `filePath` then.
    virtual void writeBackup(Database &db, const QString &filePath, Progress *progress) const = 0;
    // Reads a copy through, every page and index, as the engine's fullest check does; StoreError with the
    // engine's words for the first fault found.
    virtual void checkBackup(const QString &filePath) const = 0;
    // Replaces the whole database by a copy writeBackup made, in one transaction: all or nothing.
    virtual void restoreBackup(Database &db, const QString &filePath) const = 0;
    // The rows of Agenstvo in a copy, reading only; -1 when it cannot be read as a register.
    virtual qint64 backupRows(const QString &filePath) const = 0;
};
