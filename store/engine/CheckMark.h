#pragma once

#include <optional>
#include <QString>
#include <QtGlobal>

// The mark that a database file was last found sound, kept outside the file (in the user's cache, so a
// read-only register gets one too): which file it is, its size, its change time and the engine's change
// counter. A start that finds the file exactly so may skip reading all of it. Any later write to the file,
// by any program, moves its change time (st_ctime), which no user tool can set back; a copy or a
// replacement is another inode.
class CheckMark
{
public:
    struct FileState
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanoseconds = 0;
        quint32 changeCounter = 0;
        bool operator==(const FileState &) const = default;
    };

    // The environment variable naming the directory of the marks, in place of the user's cache.
    static constexpr const char *environmentVariable = "AGENSTVOVIVAZU_MARKS";

    // The file's identity and change time as the system keeps them, without the change counter; none
    // when the file cannot be seen.
    static std::optional<FileState> stateOf(const QString &path);
    // Waits, a clock tick at most, until the system's clock has passed the file's change time, so that
    // any later write gives the file another one; false when the clock stands behind it.
    static bool settle(const FileState &state);

    static std::optional<FileState> read(const QString &databasePath);
    // Best effort: a cache that cannot be written only means a full check at the next start.
    static void write(const QString &databasePath, const FileState &state);
    static void remove(const QString &databasePath);

private:
    static QString markPath(const QString &databasePath);
};
