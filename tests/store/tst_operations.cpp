/*
 * Compares rows built in a batch with rows added through the views, walks a view page by page, and
 * checks that a writable pass leaves its view read-only. Each test makes its own RegisterFixture
 * and reads stored columns back through it, so no test sees another's rows. The tests with a
 * matching _data slot run once for each row that slot adds.
 */
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"
#include "store/views/ViewPages.h"
#include "store/views/WritablePass.h"
#include "support/RegisterFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Num is left out because two rows never share it. A column missing here goes uncompared by the
// batch test.
const QStringList storedColumns{u"Teleph"_s, u"Status"_s,  u"Name"_s,      u"Address"_s,   u"TelNoSpase"_s,
                                u"Sel"_s,    u"NameKey"_s, u"TelephKey"_s, u"StatusKey"_s, u"KeyStamp"_s};

// Values come in the order of storedColumns, so a mismatch reported at index 4, say, is in
// TelNoSpase.
QStringList storedRow(RegisterFixture &reg, qint64 num)
{
    QStringList values;
    for (const QString &column : storedColumns)
        values.append(reg.stored(num, column));
    return values;
}

} // namespace

// The register's operations that build, page and guard rows, apart from any window.
class OperationsTest : public QObject
{
    Q_OBJECT
private slots:
    void batchStoresWhatTheWindowStores_data();
    void batchStoresWhatTheWindowStores();
    void clearedBatchRowsAreUnmarked();
    void pagesGiveEveryRowOnce_data();
    void pagesGiveEveryRowOnce();
    void writablePassEndsReadOnly();
};

void OperationsTest::batchStoresWhatTheWindowStores_data()
{
    QTest::addColumn<RegisterRow>("row");
    QTest::addColumn<QString>("key");
    // Hyphens and spaces go, comma and dot stay: "12-34 56, 7.8" gives "123456,7.8".
    QTest::newRow("separators") << RegisterRow{u"12-34 56, 7.8"_s, u"Агенство"_s, u"Ёлкин"_s, u"ул.\r\nдом"_s}
                                << u"123456,7.8"_s;
    // Nothing is left of " - ", and the key must then read back as <null>, not as an empty string.
    QTest::newRow("only separators") << RegisterRow{u" - "_s, u"агенство"_s, u"ООО «Ель»"_s, {}}
                                     << u"<null>"_s;
    QTest::newRow("empty fields") << RegisterRow{u"5"_s, {}, {}, {}} << u"5"_s;
}

// Rows built at once for tests and the benchmark are the rows "Применить" saves, keys and all.
void OperationsTest::batchStoresWhatTheWindowStores()
{
    QFETCH(RegisterRow, row);
    QFETCH(QString, key);
    RegisterFixture reg;
    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.setIndexName(u"NamePos"_s);
    rows.open();
    TableView statuses(reg.db(), u"stat"_s);
    statuses.open();
    const qint64 byWindow = AddRegisterRow(rows, statuses, row, StatusEntry::Listed);
    QCOMPARE(rows.field(u"Num"_s), QString::number(byWindow)); // the new row is current

    RowBatch batch(reg.db());
    const qint64 byBatch = batch.add(row);
    batch.commit();

    QCOMPARE(reg.stored(byBatch, u"TelNoSpase"_s), key);
    // Makes sure the next comparison is between two rows, not a row and itself.
    QVERIFY(byBatch != byWindow);
    QCOMPARE(storedRow(reg, byBatch), storedRow(reg, byWindow));
    QCOMPARE(reg.count(u"stat"_s), 2); // a listed status adds nothing
}

// Cleared rows must read "0" in Sel, and their keys must still be built: the name "А" gives the
// NameKey "а".
void OperationsTest::clearedBatchRowsAreUnmarked()
{
    RegisterFixture reg;
    RowBatch batch(reg.db(), RowBatch::Marks::Cleared);
    const qint64 num = batch.add({u"1"_s, u"Агенство"_s, u"А"_s, {}});
    batch.commit();
    QCOMPARE(reg.stored(num, u"Sel"_s), u"0"_s);
    QCOMPARE(reg.stored(num, u"NameKey"_s), u"а"_s);
}

void OperationsTest::pagesGiveEveryRowOnce_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("filtered");
    // The view has 8 rows, 7 when filtered. Size 2 ends exactly at the 8th row and 7 at the
    // filtered end, 3 leaves a short last page, and 300 takes all in one page.
    for (int size : {1, 2, 3, 6, 7, 300}) {
        QTest::addRow("page %d", size) << size << false;
        QTest::addRow("page %d, filtered", size) << size << true;
    }
}

// Pages end inside a run of equal order keys and exactly at the end of the view.
void OperationsTest::pagesGiveEveryRowOnce()
{
    QFETCH(int, pageSize);
    QFETCH(bool, filtered);
    RegisterFixture reg;
    // Four of the eight names are "а" or "А", the run of equal keys. Only "Е" gets the other
    // status, so the filter drops one row.
    for (const QString &name : {u"Б"_s, u"а"_s, u"А"_s, u"Ё"_s, u"а"_s, u"Е"_s, u"в"_s, u"А"_s})
        reg.addRow(u"1"_s, name == u"Е"_s ? u"Посредник"_s : u"Агенство"_s, name);
    TableView view(reg.db(), u"Agenstvo"_s);
    view.setIndexName(u"NamePos"_s);
    view.open();
    if (filtered) {
        view.setFilterCondition(u"Status"_s, u"агенство"_s);
        view.setFiltered(true);
    }
    QStringList walked;
    for (view.first(); !view.eof(); view.next())
        walked.append(view.field(u"Num"_s));
    // Paging starts with the view on its second row. The pages must still begin at the first row,
    // and the view must stay on the second.
    view.first();
    view.next();
    const QString current = view.field(u"Num"_s);

    QStringList paged;
    ViewPages pages(view, pageSize);
    while (const ViewRow *row = pages.next())
        paged.append(row->values.value(view.fieldIndex(u"Num"_s)));
    // A finished walk keeps answering null when asked again.
    QCOMPARE(pages.next(), nullptr);
    QCOMPARE(paged, walked);
    // Without this count, two walks that both lost the same rows would still agree.
    QCOMPARE(walked.size(), filtered ? 7 : 8);
    QCOMPARE(view.field(u"Num"_s), current);
}

// The view is writable only during the pass: read-only again after a failure too, with the row it was
// editing dropped rather than saved.
void OperationsTest::writablePassEndsReadOnly()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"1"_s, u"Агенство"_s, u"Альфа"_s);
    TableView view(reg.db(), u"Agenstvo"_s);
    view.setReadOnly(true);
    view.open();
    // The pass lives inside the lambda, so the throw destroys it before the checks below. Neither
    // post() nor finish() is reached.
    QVERIFY_THROWS_EXCEPTION(StoreError, [&] {
        WritablePass pass(view);
        QVERIFY(!view.isReadOnly());
        view.edit();
        view.setField(u"Name"_s, u"Бета"_s);
        throw StoreError(u"сбой"_s);
    }());
    QVERIFY(view.isReadOnly());
    QVERIFY(!view.isEditing());
    QCOMPARE(reg.stored(num, u"Name"_s), u"Альфа"_s);
    // Once the pass is gone, edit() itself must refuse, not only the flag read true.
    QVERIFY_THROWS_EXCEPTION(StoreError, view.edit());

    {
        // The same edit, now posted and finished, must be saved, and the view must again end
        // read-only.
        WritablePass pass(view);
        view.edit();
        view.setField(u"Name"_s, u"Гамма"_s);
        view.post();
        pass.finish();
    }
    QVERIFY(view.isReadOnly());
    QCOMPARE(reg.stored(num, u"Name"_s), u"Гамма"_s);
}

QTEST_GUILESS_MAIN(OperationsTest)
#include "tst_operations.moc"
