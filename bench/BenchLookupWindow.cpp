// Figures of the phone lookup window: start-up, the search click and paging the grid, each on the large
// register against the small one or against a bare statement on the same register.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/WindowSet.h"
#include "store/FixedStatement.h"
#include "store/Statement.h"
#include "store/Database.h"
#include "widgets/DBGrid.h"

#include <optional>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Handles the events already queued, repaints among them, so that work a click or a key has put
// off falls inside the time being measured.
void settle()
{
    QCoreApplication::processEvents();
}

// A start of the register after a session that ended cleanly: the file is as it was last found sound.
double reopenSeconds(GeneratedRegister &reg)
{
    // Closing is the preparation and opening the timed step, so the register is left open for the
    // figures that follow.
    const double seconds = medianSeconds(7, [&] { reg.open(); }, [&] { reg.close(); });
    return seconds;
}

double startupSeconds(GeneratedRegister &reg)
{
    // Held outside the timed step, so that building the windows is timed and destroying them is
    // not. The reset before the first run finds it empty and does nothing.
    std::optional<WindowSet> windows;
    const double seconds = medianSeconds(
        5,
        [&] {
            windows.emplace(reg.db());
            windows->Form1->showForm();
            settle();
        },
        [&] {
            windows.reset();
            settle();
        });
    // The last timed start leaves its windows up; they go before another function opens its own on
    // this register.
    windows.reset();
    settle();
    return seconds;
}

// The yardstick for the search click: instr() looks for the text anywhere in the key, which no
// ordinary index can serve, so the statement reads the whole table. Preparing it is part of each
// run.
double bareCountSeconds(Database &db, const QString &typed)
{
    const QByteArray utf8 = typed.toUtf8();
    return medianSeconds(5, [&] {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(SqliteEngine::handle(db), "SELECT count(*) FROM Agenstvo WHERE instr(TelNoSpase, ?) > 0", -1,
                           &statement, nullptr);
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        // One step is enough, since a count without grouping gives exactly one row.
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    });
}

// Each click starts with the marks of the previous one cleared and the rare phone typed in afresh.
// Both happen in the preparation step, outside the time.
double searchClickSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm1 &form = *windows.Form1;
    form.showForm();
    settle();
    auto clearMarks = [&] {
        if (form.Button2->isEnabled())
            form.Button2->click();
        settle();
    };
    const double seconds = medianSeconds(
        5,
        [&] {
            form.Button1->click();
            settle();
        },
        [&] {
            clearMarks();
            form.Edit2->setText(reg.rarePhone());
        });
    // The last click has no preparation step after it, so its marks are cleared here.
    clearMarks();
    return seconds;
}

// sendEvent delivers at once and does not take the event over, which is why both events can live
// on the stack.
void sendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}

// Times a jump to the end and five pages back up. The keys go to the table view inside the grid,
// and Ctrl+Home returns to the top before each run.
double scrollSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm1 &form = *windows.Form1;
    form.showForm();
    settle();
    QWidget *grid = form.DBGrid1->tableView();
    grid->setFocus();
    return medianSeconds(
        11,
        [&] {
            sendKey(grid, Qt::Key_End, Qt::ControlModifier);
            settle();
            // Events are handled after each key, so every page is dealt with by itself and five
            // moves cannot merge into one repaint.
            for (int i = 0; i < 5; ++i) {
                sendKey(grid, Qt::Key_PageUp, Qt::NoModifier);
                settle();
            }
        },
        [&] {
            sendKey(grid, Qt::Key_Home, Qt::ControlModifier);
            settle();
        });
}

// "Редактировать" with the few rows a search marked, until the selection window shows them.
double copyMarkedSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm1 &form = *windows.Form1;
    form.showForm();
    settle();
    // One search, outside the time, marks the rows that all the runs then use.
    form.Edit2->setText(reg.rarePhone());
    form.Button1->click();
    settle();
    const double seconds = medianSeconds(
        11,
        [&] {
            form.Button8->click();
            settle();
            // A run in which the window did not appear would give a meaninglessly short time, so
            // the whole bench is aborted.
            if (!windows.Form3->isVisible())
                qFatal("copy_marked: the selection window did not show");
        },
        [&] {
            windows.Form3->Button2Click();
            settle();
        });
    // The marks are kept in the register and would outlive these windows, so a statement clears
    // them once the selection window is done with.
    windows.Form3->Button2Click();
    Statement(reg.db(), FixedStatement::ClearMarks).run();
    settle();
    return seconds;
}

} // namespace

static const bool registered = registerFigures(10, [](BenchContext &c) {
    const double startupLarge = startupSeconds(c.large);
    const double startupSmall = startupSeconds(c.small);
    // A scale near 1 means that the cost does not grow with the register: 0.30 s on the large one
    // against 0.20 s on the small one gives 1.5.
    printFigure("startup_scale", startupLarge / startupSmall);

    const double click = searchClickSeconds(c.large);
    printFigure("search_click_ratio", click / bareCountSeconds(c.large.db(), c.large.rarePhone()));

    const double scrollLarge = scrollSeconds(c.large);
    const double scrollSmall = scrollSeconds(c.small);
    printFigure("scroll_scale", scrollLarge / scrollSmall);

    // Reopening closes the register, which is possible here because each function above has
    // destroyed its windows before returning.
    const double reopenLarge = reopenSeconds(c.large);
    const double reopenSmall = reopenSeconds(c.small);
    printFigure("reopen_scale", reopenLarge / reopenSmall);
    const double copyLarge = copyMarkedSeconds(c.large);
    const double copySmall = copyMarkedSeconds(c.small);
    printFigure("copy_marked_scale", copyLarge / copySmall);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL"))
        printFigure("copy_marked_s", copyLarge);
});
