#pragma once

#include <functional>
#include <QString>
#include <QStringList>

class Database;

// Many operators at once on one shared register: each operator keeps a connection and a session of its own,
// as each operator's program does, in a driver process (operator_driver) that carries one or several of
// them, each on a thread of its own. An operator mixes searches, adds, edits and write-backs for a bounded
// time and logs, one JSON object a line, every save the store acknowledged, every save it refused or did
// not make, every command that failed and every search's latency. The logs are then checked against the
// register as it ended.
namespace OperatorLoad {

// What one operator does.
struct OperatorOptions
{
    int id = 0;
    double seconds = 10;
    qint64 rows = 0;     // rows the register started with, Nums 1..rows
    qint64 hotRows = 32; // Nums 1..hotRows: the rows every operator keeps coming back to
    int thinkMs = 0;     // at most this long between reading a row and saving it, as an operator types
    QString logPath;
    // Names the run in every text the operator saves, so that a run on a register another run worked on
    // tells its saves from those, which the same operator numbers made the same way.
    QString run;
};

// Opens the register as the program starts, then runs one operator until its time is up, and past it
// while its last command failed until one goes through (a minute at most); a failed command is logged
// and the next one connects again.
// Returns 0, or 1 when the log cannot be written.
int RunOperator(const QString &directory, const OperatorOptions &options);
// Runs several operators at once in this process, each on a thread of its own with its own register
// connection; returns 0 when every one of them returned 0.
int RunOperatorThreads(const QString &directory, const QList<OperatorOptions> &operators);
// Where the operator numbered `id` writes its log in `logDirectory`.
QString LogPathOf(const QString &logDirectory, int id);

// What the rows of a register made for a run look like: every field filled from a few words, or as
// registers copied from other programs hold them (many empty statuses, rows without a phone or a name,
// quotes, separators and spaces of every kind, other alphabets, long texts).
enum class RowKind { Generated, RealLooking };

// Adds `rows` rows (Nums 1..rows on a new register) through the engine's bulk path, in one transaction,
// and gives the planner their statistics.
void AddGeneratedRows(Database &db, qint64 rows, quint32 seed, RowKind kind = RowKind::Generated);

// A run of `operators` operators on the register of `directory`, `perProcess` of them in each driver
// process; `midway` is called halfway through (to stop and start the server), in this process. The logs
// are written into `logDirectory`.
struct LoadRun
{
    QStringList logs;
    double seconds = 0;   // wall time from the first start to the last end
    int processes = 0;
    QStringList problems; // drivers that did not end cleanly, with their stderr
    QString errorOutput;  // what every driver wrote to its stderr
};
LoadRun RunOperators(const QString &driver, const QString &directory, const QString &logDirectory,
                     int operators, const OperatorOptions &each, const std::function<void()> &midway = {},
                     int perProcess = 1);

// What the logs say against the register as it now stands.
struct Verdict
{
    qint64 acknowledged = 0; // saves acknowledged: edits, adds, copies written back
    qint64 refused = 0;      // saves refused for another operator's change, each as its operator was told
    qint64 unwritten = 0;    // copies a write-back did not write: an incomplete pass, a row it did not save
    qint64 failed = 0;       // commands that failed (the server gone), with the store's message
    qint64 searches = 0;
    qint64 operations = 0; // commands that ended acknowledged, refused or searched
    double searchP99Ms = 0;
    qint64 historyEntries = 0; // entries of the history of the rows, all read
    // Each lost or broken save: a row that does not hold what its last acknowledged save wrote, two saves
    // acknowledged at one version, a refused save found saved, a refusal nobody was told of.
    QStringList lostUpdates;
    // Each way the history of a row parts from its saves: its entries, in the order written, are not the
    // versions it had one after another from its first to the one before its current, each once, each
    // holding the values the row had at it (as its acknowledged save, or a save whose acknowledgement a
    // failure lost, wrote them).
    QStringList historyFaults;
};
Verdict CheckLogsAgainstRegister(Database &db, const QStringList &logs);

} // namespace OperatorLoad
