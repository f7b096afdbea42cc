// Figures of the additional information window: its count on show and its status filter against bare
// SQLite statements doing the same work, and its type-ahead search on a large register against a small one.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/views/TableView.h"
#include "widgets/DBGrid.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

double bareCountSeconds(Database &db, const char *sql)
{
    return medianSeconds(5, [&] {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(SqliteEngine::handle(db), sql, -1, &statement, nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    });
}

// Reads every cell the grid has on screen, as painting it would.
void readFirstScreen(DBGrid &grid)
{
    QAbstractItemModel *model = grid.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            model->index(row, column).data();
    }
}

double typeAheadSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm5 &form = *windows.Form5;
    int letter = 0;
    return medianSeconds(51, [&] { form.Edit4->setText(QString(QChar(u'А' + (letter++ % 30)))); },
                         [&] { form.Edit4->clear(); });
}

// The window with the status filter on, keeping a tenth of the rows, and its first screen read.
struct FilteredWindow
{
    explicit FilteredWindow(GeneratedRegister &reg) : windows(reg.db()), form(*windows.Form5) { filterByStatus(); }

    void filterByStatus()
    {
        form.Edit2->setText(filteredStatus());
        form.Button3Click();
        readFirstScreen(*form.DBGrid1);
    }

    WindowSet windows;
    TForm5 &form;
};

struct FilteredTimes
{
    double typeAhead = 0, order = 0, clear = 0, prefixFilter = 0;
};

// Under the status filter: a keystroke of the name search, an order change, the name search's "Очистить"
// and a name filter with '*', each until the grid's screen is read again.
FilteredTimes filteredSeconds(GeneratedRegister &reg)
{
    FilteredWindow w(reg);
    TForm5 &form = w.form;
    FilteredTimes t;
    int letter = 0;
    auto typeLetter = [&] { form.Edit4->setText(QString(QChar(u'А' + (letter++ % 30)))); };
    t.typeAhead = medianSeconds(21, [&] {
        typeLetter();
        readFirstScreen(*form.DBGrid1);
    }, [&] { form.Edit4->clear(); });
    t.clear = medianSeconds(11, [&] {
        form.Button5Click();
        readFirstScreen(*form.DBGrid1);
    }, typeLetter);
    t.order = medianSeconds(11, [&] {
        form.Button10Click();
        readFirstScreen(*form.DBGrid1);
    }, [&] {
        form.Button11Click();
        readFirstScreen(*form.DBGrid1);
    });
    t.prefixFilter = medianSeconds(5, [&] {
        form.Button4Click();
        readFirstScreen(*form.DBGrid1);
    }, [&] {
        form.Button13Click();
        w.filterByStatus();
        form.Edit3->setText(u"Аг*"_s);
    });
    return t;
}

} // namespace

static const bool registered = registerFigures(50, [](BenchContext &c) {
    {
        WindowSet windows(c.large.db());
        TForm5 &form = *windows.Form5;
        // The window's count, as its count button shows it.
        form.FormShow();
        const double show = medianSeconds(5, [&] { form.Button1Click(); });
        const double bare = bareCountSeconds(c.large.db(), "SELECT count(*) FROM Agenstvo");
        printFigure("count_ratio", show / bare);
        if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
            const double refresh = medianSeconds(5, [&] { form.Table1->refresh(); });
            const double count = medianSeconds(5, [&] { form.Table1->recordCount(); });
            std::printf("# count button %.5f s: its view refreshed %.5f s, its count %.5f s; bare count %.5f s\n",
                        show, refresh, count, bare);
        }

        form.Edit2->setText(u"Посредник"_s);
        const double filter = medianSeconds(5, [&] {
            form.Button3Click();
            readFirstScreen(*form.DBGrid1);
        }, [&] {
            form.Button12Click();
            form.Edit2->setText(u"Посредник"_s);
        });
        printFigure("filter_ratio",
                    filter / bareCountSeconds(c.large.db(),
                                              "SELECT count(*) FROM Agenstvo WHERE Status = 'Посредник'"));
    }
    printFigure("type_ahead_scale", typeAheadSeconds(c.large) / typeAheadSeconds(c.small));

    const FilteredTimes large = filteredSeconds(c.large);
    const FilteredTimes small = filteredSeconds(c.small);
    printFigure("filtered_type_ahead_scale", large.typeAhead / small.typeAhead);
    printFigure("filtered_order_scale", large.order / small.order);
    printFigure("filtered_clear_scale", large.clear / small.clear);
    printFigure("filtered_prefix_filter_scale", large.prefixFilter / small.prefixFilter);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        printFigure("filtered_type_ahead_s", large.typeAhead);
        printFigure("filtered_order_s", large.order);
        printFigure("filtered_clear_s", large.clear);
        printFigure("filtered_prefix_filter_s", large.prefixFilter);
    }
});
