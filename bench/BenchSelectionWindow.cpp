// The selection edit window's write-back against bare UPDATE statements doing the same writes.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BareStatements.h"
#include "bench/BenchSupport.h"

#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/TextFold.h"
#include "store/views/TableView.h"

#include <QSqlQuery>
#include <cstdio>
#include <QStringList>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int copyCount = 100;

struct Copy
{
    QStringList values; // Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2
    qint64 numOld = 0;
    qint64 version = 0; // the row's version as the copy finds it
};

QList<Copy> readCopies(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT ifnull(Teleph2, ''), ifnull(Status2, ''), ifnull(Name2, ''), "
                                 "ifnull(AddressMemo2, ''), ifnull(TelNoSpase2, ''), NumOld, "
                                 "(SELECT RowVersion FROM Agenstvo WHERE Num = NumOld) FROM TempSelect ORDER BY rowid"_s);
    db.execPrepared(query, {});
    QList<Copy> copies;
    while (query.next()) {
        Copy copy;
        for (int i = 0; i < 5; ++i)
            copy.values.append(query.value(i).toString());
        copy.numOld = query.value(5).toLongLong();
        copy.version = query.value(6).toLongLong();
        copies.append(copy);
    }
    return copies;
}

void bareUpdates(sqlite3 *handle, const QList<Copy> &copies)
{
    // The same writes as the store's: the changed name with its order key (the copies differ from their
    // rows in the name only), the key stamp and the version moved, the version the copy was made at checked.
    const int written = runBareStatements(
        handle,
        "UPDATE Agenstvo SET Teleph=?, Status=?, Name=?, Address=?, TelNoSpase=?, NameKey=?, "
        "KeyStamp = KeyStamp + 1, RowVersion = RowVersion + 1 WHERE Num = ? AND RowVersion = ?",
        copies, [](sqlite3_stmt *update, const Copy &copy) {
            QStringList values = copy.values;
            values.append(TextFold::sortKey(copy.values[2]));
            for (int i = 0; i < values.size(); ++i)
                bindText(update, i + 1, values[i].toUtf8());
            sqlite3_bind_int64(update, 7, copy.numOld);
            sqlite3_bind_int64(update, 8, copy.version);
        });
    if (written != copies.size())
        std::fprintf(stderr, "writeback: the bare statements wrote %d of %lld copies\n", written,
                     qlonglong(copies.size()));
}

} // namespace

static const bool registered = registerFigures(30, [](BenchContext &c) {
    Database &db = c.large.db();
    const qint64 step = std::max<qint64>(1, c.large.rows() / copyCount);
    const QString marked = u"Num IN (SELECT Num FROM Agenstvo WHERE Num % ? = 0 ORDER BY Num LIMIT ?)"_s;
    db.exec(u"UPDATE Agenstvo SET Sel = '1' WHERE "_s + marked, {step, copyCount});

    WindowSet windows(db);
    TForm1 &lookup = *windows.Form1;
    TForm3 &selection = *windows.Form3;
    lookup.Query1->run();
    CopyMarkedRows(*lookup.Table1, *lookup.Table2);

    // Every run gives the copies changed names, so that no save is skipped as unchanged, and the versions
    // of their rows as they are now, the bare runs having moved them: copies made just before.
    int round = 0;
    auto changeCopies = [&] {
        db.exec(u"UPDATE TempSelect SET Name2 = substr(Name2, 1, 40) || ?, VersionOld = (SELECT RowVersion "
                "FROM Agenstvo WHERE Num = CAST(TempSelect.NumOld AS INTEGER))"_s,
                {QString::number(++round % 2)});
        selection.Table1->refresh();
    };
    QList<Copy> copies;
    const double bare = medianSeconds(
        15, [&] { bareUpdates(SqliteEngine::handle(db), copies); },
        [&] {
            changeCopies();
            copies = readCopies(db);
        });
    const double window = medianSeconds(
        15, [&] { selection.Button1Click(); }, changeCopies);
    printFigure("writeback_ratio", window / bare);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) { printFigure("writeback_window_s", window); printFigure("writeback_bare_s", bare); }

    db.exec(u"UPDATE Agenstvo SET Sel = '0' WHERE Sel <> '0'"_s);
    lookup.Query1->run();
});
