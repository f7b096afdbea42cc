// Figures of the register window: "Просм." rebuilding every phone key against one bare UPDATE.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "forms/Unit2.h"
#include "forms/WindowSet.h"
#include "store/Database.h"

#include <algorithm>
#include <cstdio>
#include <QPushButton>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// An upper limit: the register built below has this many rows or as many as the large one,
// whichever is fewer.
constexpr qint64 registerRows = 100000;

// Spoils the key of every row, so that each timed rebuild has all of them to change.
void makeKeysStale(GeneratedRegister &reg)
{
    sqlite3_exec(SqliteEngine::handle(reg.db()), "UPDATE Agenstvo SET TelNoSpase = 'stale'", nullptr, nullptr, nullptr);
}

double bareRebuildSeconds(GeneratedRegister &reg)
{
    return medianSeconds(
        5,
        [&] {
            sqlite3 *h = SqliteEngine::handle(reg.db());
            sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
            // Dashes and spaces are dropped, so "8-912 3456789" becomes "89123456789". The
            // explicit transaction puts the commit inside the time as well.
            sqlite3_exec(h, "UPDATE Agenstvo SET TelNoSpase = replace(replace(Teleph,'-',''),' ','')",
                         nullptr, nullptr, nullptr);
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        },
        [&] { makeKeysStale(reg); });
}

double viewModeSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm2 &form = *windows.Form2;
    form.FormShow();
    // Before each run the keys are spoiled and Button10Click takes the window back to edit mode,
    // which the timed Button11Click then leaves.
    const double seconds = medianSeconds(
        5, [&] { form.Button11Click(); },
        [&] {
            makeKeysStale(reg);
            form.Button10Click();
        });
    // Only a warning: the figure is still printed.
    if (form.Button11->isEnabled())
        std::fprintf(stderr, "view_mode_ratio: the window stayed in edit mode\n");
    return seconds;
}

// The register is 100,000 rows, or smaller when the run asks for a smaller large register (smoke test).
const bool registered = registerFigures(30, [](BenchContext &c) {
    // A register of its own, as both measurements overwrite its keys and the shared one must stay
    // intact for other figures.
    GeneratedRegister reg(std::min(registerRows, c.large.rows()), 2031);
    const double bare = bareRebuildSeconds(reg);
    const double window = viewModeSeconds(reg);
    printFigure("view_mode_ratio", window / bare);
});

} // namespace
