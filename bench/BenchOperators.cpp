// Many operators at once on the large server register for a bounded time, each with a connection and a
// session of its own: what they get done a second, how long a search takes them, and what the check of
// their logs finds lost. Sixteen operators, each a process of its own, with the server running through;
// and two hundred, eight to a driver process, with the server stopped immediately halfway when it is the
// throwaway cluster of pg_virtualenv.
#include "bench/BenchSupport.h"

#include "store/Database.h"
#include "testing/OperatorLoad.h"
#include "testing/ServerCluster.h"

#include <cstdio>
#include <QTemporaryDir>
#include <string>

using namespace Qt::StringLiterals;

namespace {

double secondsOfRun(const BenchContext &c)
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("AGV_BENCH_OPERATOR_SECONDS", &ok);
    // A smoke run on a small register works a few seconds only.
    return ok && seconds > 0 ? seconds : c.large.rows() >= 100000 ? 20 : 3;
}

void operatorFigures(BenchContext &c, int operators, int perProcess, const std::function<bool()> &stop,
                     const std::string &suffix)
{
    OperatorLoad::OperatorOptions each;
    each.seconds = secondsOfRun(c);
    each.rows = c.large.rows();
    const QTemporaryDir logs;
    bool stopped = true;
    std::function<void()> midway;
    if (stop)
        midway = [&] { stopped = stop(); };
    const OperatorLoad::LoadRun run =
        OperatorLoad::RunOperators(QStringLiteral(AGV_OPERATOR_DRIVER), c.large.path(), logs.path(),
                                   operators, each, midway, perProcess);
    for (const QString &problem : run.problems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    if (!stopped)
        std::fprintf(stderr, "the server did not stop and start again under the %d operators\n", operators);
    // The bench's own session may have gone with the server: the logs are read on a session of their own.
    Database db(c.large.path());
    const OperatorLoad::Verdict verdict = OperatorLoad::CheckLogsAgainstRegister(db, run.logs);
    for (const QString &lost : verdict.lostUpdates.mid(0, 20))
        std::fprintf(stderr, "lost: %s\n", qPrintable(lost));
    const auto figure = [&suffix](const char *name, double value) {
        printFigure((name + suffix).c_str(), value);
    };
    figure("pg_ops_per_s", double(verdict.operations) / run.seconds);
    figure("pg_search_p99_ms", verdict.searchP99Ms);
    figure("lost_updates", double(verdict.lostUpdates.size()));
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        figure("pg_run_s", run.seconds);
        figure("pg_acknowledged", double(verdict.acknowledged));
        figure("pg_refused", double(verdict.refused));
        figure("pg_unwritten", double(verdict.unwritten));
        figure("pg_failed", double(verdict.failed));
        figure("pg_searches", double(verdict.searches));
    }
}

const bool sixteen = registerServerFigures(90, [](BenchContext &c) { operatorFigures(c, 16, 1, {}, ""); });

// Last of the server's groups: the server may be restarted for the connections and is stopped under the
// operators.
const bool twoHundred = registerServerFigures(99, [](BenchContext &c) {
    constexpr int operators = 200;
    // The smoke run shares the server with other tests, which a stop would break; the load test runs the
    // two hundred operators there.
    if (c.large.rows() < 100000) {
        std::fprintf(stderr, "pg_ops_per_s_200 not measured on a register under 100,000 rows\n");
        return;
    }
    const QString room = ServerCluster::makeRoomFor(c.large.db(), operators);
    if (!room.isEmpty()) {
        std::fprintf(stderr, "pg_ops_per_s_200 not measured: %s\n", qPrintable(room));
        return;
    }
    // The 16 operators' saves left dead versions of the rows they share in the table and its indexes, which
    // every read of those rows walks until a vacuum: taken away first, as autovacuum does in time.
    c.large.db().exec(u"VACUUM Agenstvo"_s);
    const std::function<bool()> stop = ServerCluster::immediateStop(c.large.db());
    if (!stop)
        std::fprintf(stderr,
                     "the server is not pg_virtualenv's cluster: the 200 operators run without a stop\n");
    operatorFigures(c, operators, 8, stop, "_200");
});

} // namespace
