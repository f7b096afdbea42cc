// Figures of the additional information window: its count on show and its status filter against bare
// SQLite statements doing the same work, and its type-ahead search on a large register against a small one.

#include "store/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/TableView.h"
#include "widgets/DBGrid.h"

#include <QAbstractItemModel>
#include <QLineEdit>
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

} // namespace

static const bool registered = registerFigures(50, [](BenchContext &c) {
    {
        WindowSet windows(c.large.db());
        TForm5 &form = *windows.Form5;
        const double show = medianSeconds(5, [&] { form.FormShow(); });
        printFigure("count_ratio", show / bareCountSeconds(c.large.db(), "SELECT count(*) FROM Agenstvo"));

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
});
