// register_bench: builds generated registers and prints one "name value" line per figure. Every figure
// is a ratio measured within this run, so that the drift of a shared machine cancels out.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "forms/Unit1.h"
#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/views/TableView.h"
#include "testing/ServerRegister.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

void print(const char *name, double value)
{
    printFigure(name, value);
}

struct Scales
{
    double open = 0, refresh = 0, firstLast = 0, keySearch = 0, next = 0, clear = 0;
};

Scales measureScales(GeneratedRegister &reg)
{
    Scales s;
    TableView view(reg.db(), u"Agenstvo"_s);
    view.setIndexName(u"NamePos"_s);
    s.open = medianSeconds(51, [&] { view.open(); }, [&] { view.close(); });
    s.refresh = medianSeconds(51, [&] { view.refresh(); });
    s.firstLast = medianSeconds(51, [&] {
        view.last();
        view.first();
    });
    int letter = 0;
    s.keySearch = medianSeconds(51, [&] { view.findNearest(QString(QChar(u'А' + (letter++ % 30)))); });
    s.next = medianSeconds(21, [&] {
        for (int i = 0; i < 100; ++i)
            view.next();
    }, [&] { view.first(); });
    LookupViews lookup(reg.db());
    lookup.clear.run();
    s.clear = medianSeconds(5, [&] { lookup.clear.run(); },
                            [&] { MarkPhoneMatches(reg.rarePhone(), lookup.table, lookup.selection); });
    return s;
}

double probeRss(const QString &directory)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--probe-rss"_s, directory});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

// The search pass and the selection query against a bare scan: of every key on SQLite, of the search's
// own condition counted on the server.
// The figures of registers on the server the PG* variables name.
int runServer(qint64 rows, qint64 smallRows, const QString &group)
{
    GeneratedRegister small(smallRows, 7, BenchEngine::Server);
    QElapsedTimer loading;
    loading.start();
    GeneratedRegister large(rows, 11, BenchEngine::Server);
    // The rows sent with COPY into the made schema, its indexes kept as they go, and the statistics after:
    // what a copy of a file onto the server costs it, per million rows, of this machine.
    const double loadSeconds = double(loading.nsecsElapsed()) / 1e9;
    BenchContext context{large, small};
    if (group.isEmpty()) {
        print("pg_load_s_per_mrow", loadSeconds / (double(rows) / 1e6));
        const double search = searchSeconds(large, 11);
        const double bare = bareServerCountSeconds(large.db(), large.rarePhone(), 11, BareCount::Once);
        const double kept = bareServerCountSeconds(large.db(), large.rarePhone(), 11, BareCount::Kept);
        print("pg_lookup_ratio", search / bare);
        // The search is three statements (the marks, the view read again on its first row, the selection
        // query), each a round trip: against a single one this stays near 2.
        print("pg_lookup_kept_ratio", search / kept);
        if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
            print("pg_search_ms", search * 1000);
            print("pg_bare_count_ms", bare * 1000);
            print("pg_bare_kept_count_ms", kept * 1000);
        }
        const Scales big = measureScales(large);
        const Scales little = measureScales(small);
        print("pg_scale_open", big.open / little.open);
        print("pg_scale_next", big.next / little.next);
        print("pg_scale_key_search", big.keySearch / little.keySearch);
    }
    // Figures of several operators at once on one server register come as groups of their own.
    for (const auto &[order, figures] : serverFigureGroups()) {
        if (group.isEmpty() || group.split(u',').contains(QString::number(order)))
            figures(context);
    }
    return 0;
}

int runProbe(const QString &directory)
{
    Database db(directory);
    WindowSet windows(db);
    windows.Form1->showForm();
    QCoreApplication::processEvents();
    std::printf("%.3f\n", peakRssMiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"rows"_s, u"Rows of the large register."_s, u"N"_s, u"1000000"_s});
    parser.addOption({u"small"_s, u"Rows of the small register the scale figures compare with."_s, u"N"_s,
                      u"10000"_s});
    parser.addOption({u"probe-rss"_s, u"Internal: open every view on DIR and print the peak memory."_s, u"DIR"_s});
    parser.addOption({u"group"_s,
                      u"Run only these groups of figures: the orders they are registered with, and \"core\" for "
                      "the search, key pass and browsing figures, separated by commas."_s,
                      u"LIST"_s});
    parser.addOption({u"engine"_s,
                      u"sqlite (files), or postgresql: registers on the server the PG* variables name, each a "
                      "schema of its own."_s,
                      u"ENGINE"_s, u"sqlite"_s});
    parser.process(app);
    if (parser.isSet(u"probe-rss"_s))
        return runProbe(parser.value(u"probe-rss"_s));
    const QString engine = parser.value(u"engine"_s);
    if (engine != u"sqlite"_s && engine != u"postgresql"_s) {
        std::fprintf(stderr, "unknown engine %s: sqlite or postgresql\n", qPrintable(engine));
        return 2;
    }

    if (engine == u"postgresql"_s)
        ServerRegister::requireServer();

    // The marks of the generated registers' files stay with them, out of the user's cache.
    QTemporaryDir marks;
    if (qEnvironmentVariableIsEmpty(CheckMark::environmentVariable))
        qputenv(CheckMark::environmentVariable, marks.path().toLocal8Bit());
    const qint64 rows = parser.value(u"rows"_s).toLongLong();
    const qint64 smallRows = parser.value(u"small"_s).toLongLong();
    if (engine == u"postgresql"_s)
        return runServer(rows, smallRows, parser.value(u"group"_s));
    GeneratedRegister small(smallRows, 7);
    QElapsedTimer generation;
    generation.start();
    GeneratedRegister large(rows, 11);
    std::printf("# the large register generated in %.0f s, %.0f bytes a row\n", double(generation.elapsed()) / 1000,
                double(QFileInfo(large.db().filePath()).size()) / double(std::max<qint64>(rows, 1)));
    std::fflush(stdout);
    const QStringList groups = parser.value(u"group"_s).split(u',', Qt::SkipEmptyParts);
    auto chosen = [&](const QString &group) { return groups.isEmpty() || groups.contains(group); };

    if (chosen(u"core"_s)) {
        // The search pass and the selection query against a bare scan of the same keys.
        print("lookup_ratio", searchSeconds(large, 3) / bareScanSeconds(large.db(), large.rarePhone(), 3));

        // Rebuilding every phone key against one bare UPDATE doing the same, both over stale keys.
        {
            // Both keep the index of key entries as bulk work does, once at the end.
            auto bulkUpdate = [&](const QString &sql) {
                Database::Transaction transaction(large.db());
                large.db().deferEntryUpkeep();
                large.db().exec(sql);
                transaction.commit();
            };
            auto staleKeys = [&] { bulkUpdate(u"UPDATE Agenstvo SET TelNoSpase = 'stale'"_s); };
            const double bare = medianSeconds(1, [&] {
                bulkUpdate(u"UPDATE Agenstvo SET TelNoSpase = replace(replace(Teleph,'-',''),' ','')"_s);
            }, staleKeys);
            TableView table(large.db(), u"Agenstvo"_s);
            table.setIndexName(u"NamePos"_s);
            table.open();
            const double pass = medianSeconds(1, [&] {
                RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
            }, staleKeys);
            print("refresh_keys_ratio", pass / bare);
        }

        const Scales big = measureScales(large);
        const Scales little = measureScales(small);
        print("scale_open", big.open / little.open);
        print("scale_refresh", big.refresh / little.refresh);
        print("scale_first_last", big.firstLast / little.firstLast);
        print("scale_key_search", big.keySearch / little.keySearch);
        print("scale_next", big.next / little.next);
        print("clear_scale", big.clear / little.clear);

        print("rss_growth_mb", probeRss(large.path()) - probeRss(small.path()));
    }

    BenchContext context{large, small};
    for (const auto &[order, group] : figureGroups()) {
        if (chosen(QString::number(order)))
            group(context);
    }
    return 0;
}
