#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "report/DataViewRowSource.h"
#include "report/RegisterReport.h"
#include "store/views/TableView.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// The printout takes exactly the rows the additional information window shows, in its order and under
// its filter, without moving its current row.
class PrintedRowsTest : public QObject
{
    Q_OBJECT
private slots:
    void printsTheShownRowsInTheirOrder();
};

void PrintedRowsTest::printsTheShownRowsInTheirOrder()
{
    FakeMessages messages;
    RegisterFixture reg;
    QStringList expected;
    QList<std::pair<QString, QString>> agencies; // phones, name
    // Enough rows that the printout is read in several batches; phones in an order of their own.
    reg.addRows(700, [&agencies](int i) {
        const QString phones = QString::number((i * 7919) % 1000 + 1000);
        const QString name = u"Имя %1"_s.arg(i, 3, 10, QChar(u'0'));
        const bool agency = i % 3 != 0;
        if (agency)
            agencies.append({phones, name});
        return RegisterRow{
            phones, agency ? (i % 2 ? u"агенство"_s : u"Агенство"_s) : u"Посредник"_s, name, {}};
    });
    std::stable_sort(agencies.begin(), agencies.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[phones, name] : agencies)
        expected.append(name);

    WindowSet windows(reg.db());
    TForm5 *form = windows.Form5;
    form->showForm();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->Edit2->setText(u"АГЕНСТВО"_s);
    form->Button3->click();  // the status filter
    form->Button10->click(); // order by phones
    form->Table2->next();
    const QString current = form->Table2->field(u"Name"_s);

    DataViewRowSource rows(*form->Table2);
    QStringList printed;
    while (const std::optional<ReportRow> row = rows.nextRow())
        printed.append(row->name);
    QCOMPARE(printed, expected);
    QCOMPARE(form->Table2->field(u"Name"_s), current);

    DataViewRowSource again(*form->Table2);
    const ReportLayout layout = RegisterReport().layOut(again, QDateTime::currentDateTime());
    QCOMPARE(layout.pages.size(), (expected.size() + 3) / 4);
    QVERIFY(messages.shown().isEmpty());
}

QTEST_MAIN(PrintedRowsTest)
#include "tst_printedrows.moc"
