// Sixteen operators at once on the large server register, each a process of its own, for a bounded time:
// what they get done a second, how long a search takes them, and what the check of their logs finds lost.
#include "bench/BenchSupport.h"

#include "testing/OperatorLoad.h"

#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const bool registered = registerServerFigures(90, [](BenchContext &c) {
    OperatorLoad::OperatorOptions each;
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("AGV_BENCH_OPERATOR_SECONDS", &ok);
    // A smoke run on a small register works a few seconds only.
    each.seconds = ok && seconds > 0 ? seconds : c.large.rows() >= 100000 ? 20 : 3;
    each.rows = c.large.rows();
    const QTemporaryDir logs;
    const OperatorLoad::LoadRun run =
        OperatorLoad::RunOperators(QStringLiteral(AGV_OPERATOR_DRIVER), c.large.path(), logs.path(), 16, each);
    for (const QString &problem : run.problems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    const OperatorLoad::Verdict verdict = OperatorLoad::CheckLogsAgainstRegister(c.large.db(), run.logs);
    for (const QString &lost : verdict.lostUpdates.mid(0, 20))
        std::fprintf(stderr, "lost: %s\n", qPrintable(lost));
    printFigure("pg_ops_per_s", double(verdict.operations) / run.seconds);
    printFigure("pg_search_p99_ms", verdict.searchP99Ms);
    printFigure("lost_updates", double(verdict.lostUpdates.size()));
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        printFigure("pg_acknowledged", double(verdict.acknowledged));
        printFigure("pg_refused", double(verdict.refused));
        printFigure("pg_unwritten", double(verdict.unwritten));
        printFigure("pg_failed", double(verdict.failed));
        printFigure("pg_searches", double(verdict.searches));
    }
});

} // namespace
