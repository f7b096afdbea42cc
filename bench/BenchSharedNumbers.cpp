// The list of numbers that several rows hold, against the bare grouping of the store's two indexes it
// stands on: the numbers in international form (TelNormal) and the entries of the phone keys (TelEntry).

#include "bench/BenchSupport.h"
#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/register/SharedNumbers.h"

#include <cstdio>
#include <sqlite3.h>

namespace {

// Steps through every group a statement gives; returns how many it gave.
qint64 bareGroups(sqlite3 *h, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &statement, nullptr);
    qint64 groups = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++groups;
    sqlite3_finalize(statement);
    return groups;
}

void sharedNumbersFigure(BenchContext &c)
{
    Database &db = c.large.db();
    sqlite3 *h = SqliteEngine::handle(db);
    qint64 forms = 0;
    qint64 entries = 0;
    const double bare = medianSeconds(3, [&] {
        forms = bareGroups(h, "SELECT Number FROM TelNormal GROUP BY Number HAVING count(*) > 1");
        entries = bareGroups(h, "SELECT Entry FROM TelEntry GROUP BY Entry HAVING count(*) > 1");
    });
    QList<SharedNumber> shared;
    const double list = medianSeconds(3, [&] { shared = SharedNumbers(db); });
    QList<qint64> nums;
    for (const SharedNumber &number : std::as_const(shared))
        nums.append(number.nums);
    // The window reads the fields of the rows it shows; all of them, as an export reads them, take longer.
    const double fields = medianSeconds(1, [&] { SharedRows(db, nums); });
    // The generated register's random six and seven digit numbers meet often: the list is a long one.
    std::printf(
        "# shared: %lld international forms and %lld key entries grouped, %lld numbers listed with %lld "
        "rows, whose fields read in %.2f s\n",
        static_cast<long long>(forms), static_cast<long long>(entries), static_cast<long long>(shared.size()),
        static_cast<long long>(nums.size()), fields);
    printFigure("shared_numbers_ratio", list / bare);
}

} // namespace

static const bool registered = registerFigures(95, sharedNumbersFigure);
