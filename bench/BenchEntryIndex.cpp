// Figures of the index of phone key entries: the search against the register's size and against a bare
// scan of every key, and the one-time work a first start does on a register from an older version or
// another program (building the index, filling missing order keys), per million rows.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "bench/BareStatements.h"
#include "store/Database.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"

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

// A caller's number as the network hands it over, and the rows holding it written by hand in three ways.
const QString callerNumber = u"+79165550001"_s;

QList<qint64> addCallerRows(Database &db)
{
    RowBatch batch(db);
    QList<qint64> nums;
    for (const QString &phones : {u"8-916-555-00-01"_s, u"+7 (916) 555-00-01, 123-45-67"_s, u"9165550001"_s})
        nums.append(batch.add({phones, u"Агенство"_s, u"Звонящий"_s, {}}));
    batch.commit();
    return nums;
}

void removeRows(Database &db, const QList<qint64> &nums)
{
    for (const qint64 num : nums)
        db.exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {num});
}

// The search pass a number handed over from outside runs: both rules, the marks written, the selection read.
double callerSearchSeconds(GeneratedRegister &reg)
{
    LookupViews lookup(reg.db());
    const double search = medianSeconds(
        21, [&] { MarkPhoneMatches(callerNumber, lookup.table, lookup.selection, NumberMatching::AnyForm); },
        [&] { lookup.clear.run(); });
    lookup.clear.run();
    return search;
}

// The least such a pass costs: one bare statement marking the rows a seek of the number's international
// form finds, committed.
double bareNormalSeekSeconds(Database &db)
{
    const QByteArray number = callerNumber.toUtf8();
    sqlite3 *h = SqliteEngine::handle(db);
    const double seconds = medianSeconds(
        21,
        [&] {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(h, "UPDATE Agenstvo SET Sel = '1' WHERE Num IN (SELECT Num FROM TelNormal WHERE Number = ?)",
                               -1, &statement, nullptr);
            bindText(statement, 1, number);
            sqlite3_step(statement);
            sqlite3_finalize(statement);
        },
        [&] { sqlite3_exec(h, "UPDATE Agenstvo SET Sel = '0' WHERE Sel <> '0'", nullptr, nullptr, nullptr); });
    sqlite3_exec(h, "UPDATE Agenstvo SET Sel = '0' WHERE Sel <> '0'", nullptr, nullptr, nullptr);
    return seconds;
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
    // An older version's register: no numbers in international form.
    printFigure("normalise_fill_s_per_mrow",
                extraStartSeconds(c.large, "DROP TRIGGER AgenstvoNumbersAdded; DROP TABLE TelNormal; "
                                           "DROP TABLE TelNormalStale") / millions);

    const QList<qint64> largeCallers = addCallerRows(c.large.db());
    const QList<qint64> smallCallers = addCallerRows(c.small.db());
    const double caller = callerSearchSeconds(c.large);
    const double smallCaller = callerSearchSeconds(c.small);
    const double bareSeek = bareNormalSeekSeconds(c.large.db());
    printFigure("normalised_lookup_ratio", caller / bareSeek);
    printFigure("normalised_lookup_scale", caller / smallCaller);
    removeRows(c.large.db(), largeCallers);
    removeRows(c.small.db(), smallCallers);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        printFigure("lookup_search_s", large);
        printFigure("lookup_small_search_s", small);
        printFigure("caller_search_s", caller);
        printFigure("caller_bare_seek_s", bareSeek);
    }
});
