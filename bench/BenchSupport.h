#pragma once

#include "store/Statement.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class Database;

// Where the generated registers live: SQLite files, or a PostgreSQL server the PG* variables name (each
// register a fresh schema of its own, dropped with it).
enum class BenchEngine { Sqlite, Server };

// A generated register of a given size in its own temporary alias directory.
class GeneratedRegister
{
public:
    GeneratedRegister(qint64 rows, quint32 seed, BenchEngine engine = BenchEngine::Sqlite);
    ~GeneratedRegister();

    QString path() const { return m_dir.path(); }
    Database &db() { return *m_db; }
    // Ends the session on the register cleanly, and starts one again.
    void close();
    void open();
    qint64 rows() const { return m_rows; }
    // A phone number that a handful of rows hold as a whole entry.
    QString rarePhone() const { return m_rarePhone; }

private:
    QTemporaryDir m_dir;
    QString m_schema; // on a server
    std::unique_ptr<Database> m_db;
    qint64 m_rows;
    QString m_rarePhone;
};

// The status a tenth of a generated register's rows hold.
inline QString filteredStatus()
{
    return QStringLiteral("Застройщик");
}

// The median of several runs of an operation, in seconds; `prepare` runs untimed before each run.
double medianSeconds(int runs, const std::function<void()> &operation, const std::function<void()> &prepare = {});

// The median time of a bare instr() count over every phone key of the register, the scan the search
// is measured against.
double bareScanSeconds(Database &db, const QString &typed, int runs);

// The lookup window's views of a register, open as the window holds them: the register's view in name
// order, read-only; the selection query; the statement that clears the marks.
struct LookupViews
{
    explicit LookupViews(Database &db);
    TableView table;
    QueryView selection;
    Statement clear;
};

// The median time of the search for the register's rare phone as the lookup window runs it: the marking
// pass over the register's view and the selection query re-read; the marks are cleared between runs.
double searchSeconds(GeneratedRegister &reg, int runs);

// Peak resident memory of this process so far, in MiB.
double peakRssMiB();
// Resident memory of this process now, in MiB.
double currentRssMiB();

// What every group of figures gets: the large register and the small one it is compared with.
struct BenchContext
{
    GeneratedRegister &large;
    GeneratedRegister &small;
};

// The first column of every row a statement without binds gives, as texts.
QStringList texts(Database &db, const QString &sql);

// Prints one figure as "name value".
void printFigure(const char *name, double value);

// The search's condition counted on the server, nothing else: what the server's search figures are
// measured against. Once: as a client runs one statement with bound values (prepared, run and let go,
// through Qt's driver three round trips); Kept: prepared before and only run, one round trip, the least
// a count can cost a client.
enum class BareCount { Once, Kept };
double bareServerCountSeconds(Database &db, const QString &typed, int runs, BareCount how);

// Groups of figures in files of their own register here at start-up; main runs them in order of `order`
// after the store's own figures. Use: static const bool registered = registerFigures(20, [](BenchContext &c) {...});
using FigureGroup = std::function<void(BenchContext &)>;
bool registerFigures(int order, FigureGroup group);
const std::vector<std::pair<int, FigureGroup>> &figureGroups();
// The same for the figures of registers on a server (--engine postgresql).
bool registerServerFigures(int order, FigureGroup group);
const std::vector<std::pair<int, FigureGroup>> &serverFigureGroups();
