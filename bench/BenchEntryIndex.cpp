// Figures of the index of phone key entries: the search against the register's size and against a bare
// scan of every key, and the one-time work a first start does on a register from an older version or
// another program (building the index, filling missing order keys), per million rows.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// A copy of the register's file in a directory of its own, changed by `change` as another program would.
bool copyChanged(const QString &from, const QString &directory, const char *change)
{
    const QString file = QDir(directory).filePath(QString::fromUtf16(Database::fileName));
    QFile::remove(file);
    if (!QFile::copy(from, file))
        return false;
    sqlite3 *h = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(file).constData(), &h) == SQLITE_OK &&
                    (!change || sqlite3_exec(h, change, nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_close(h);
    return ok;
}

// Seconds a start takes on a copy changed so, beyond a start on an unchanged copy (both check the file
// in full, as any copy is checked at its first start).
double extraStartSeconds(GeneratedRegister &reg, const char *change)
{
    QTemporaryDir plain;
    QTemporaryDir changed;
    auto start = [](const QString &directory) { Database db(directory); };
    const double base = medianSeconds(1, [&] { start(plain.path()); },
                                      [&] { copyChanged(reg.db().filePath(), plain.path(), nullptr); });
    const double more = medianSeconds(1, [&] { start(changed.path()); },
                                      [&] { copyChanged(reg.db().filePath(), changed.path(), change); });
    return std::max(0.0, more - base);
}

} // namespace

static const bool registered = registerFigures(5, [](BenchContext &c) {
    const double large = searchSeconds(c.large, 21);
    const double small = searchSeconds(c.small, 21);
    printFigure("lookup_scale", large / small);
    printFigure("lookup_speedup", bareScanSeconds(c.large.db(), c.large.rarePhone(), 5) / large);

    const double millions = double(c.large.rows()) / 1e6;
    // An older version's register: no entry index (its triggers are what a start looks for).
    printFigure("index_build_s_per_mrow",
                extraStartSeconds(c.large, "DROP TRIGGER AgenstvoEntriesAdded; DROP TRIGGER AgenstvoEntriesChanged; "
                                           "DROP TRIGGER AgenstvoEntriesRemoved; DROP TABLE TelEntry") / millions);
    // Rows written by another program: every order key missing.
    printFigure("key_fill_s_per_mrow",
                extraStartSeconds(c.large, "UPDATE Agenstvo SET NameKey = '', TelephKey = '', StatusKey = ''") /
                    millions);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        printFigure("lookup_search_s", large);
        printFigure("lookup_small_search_s", small);
    }
});
