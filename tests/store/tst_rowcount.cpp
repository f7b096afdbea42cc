#include "store/Database.h"
#include "store/register/RegisterCopy.h"
#include "store/register/RowBatch.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The count of all the register's rows that the triggers keep, against the rows themselves.
class TestRowCount : public QObject
{
    Q_OBJECT

private:
    static void fill(RegisterFixture &reg, int rows)
    {
        reg.addRows(rows, [](int i) {
            return RegisterRow{u"%1-00-00"_s.arg(100 + i), u"Посредник"_s, u"Имя %1"_s.arg(i), {}};
        });
    }

    static void requireKeptRight(RegisterFixture &reg)
    {
        const std::optional<qint64> kept = reg.db().keptRowCount();
        QVERIFY(kept.has_value());
        QCOMPARE(*kept, reg.count(u"Agenstvo"_s));
    }

private slots:
    void followsTheStoresWrites()
    {
        RegisterFixture reg;
        QCOMPARE(reg.db().keptRowCount(), std::optional<qint64>(0));
        fill(reg, 5);
        TableView table(reg.db(), u"Agenstvo"_s);
        table.open();
        table.first();
        table.remove();
        table.remove();
        QCOMPARE(reg.db().keptRowCount(), std::optional<qint64>(3));
        requireKeptRight(reg);
        QCOMPARE(table.recordCount(), 3);
    }

    void followsAnotherProgramsWrites()
    {
        RegisterFixture reg;
        fill(reg, 4);
        reg.runAsAnotherProgram(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1', 'Посредник', 'А'); "
                                "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('2', 'Посредник', 'Б'); "
                                "DELETE FROM Agenstvo WHERE Name IN ('Имя 0', 'Имя 1', 'Имя 2')"_s);
        QCOMPARE(reg.db().keptRowCount(), std::optional<qint64>(3));
        requireKeptRight(reg);
    }

    // Bulk work sets the entry index's triggers aside: the count's stay.
    void followsBulkWork()
    {
        RegisterFixture reg;
        fill(reg, 2);
        {
            RowBatch batch(reg.db(), RowBatch::Marks::Cleared, RowBatch::Size::Most);
            for (int i = 0; i < 30; ++i)
                batch.add({u"5%1"_s.arg(i), u"Агенство"_s, u"Пакет %1"_s.arg(i), {}});
            batch.commit();
        }
        requireKeptRight(reg);
        QCOMPARE(reg.count(u"Agenstvo"_s), 32);
    }

    void followsACopy()
    {
        RegisterFixture from;
        fill(from, 7);
        RegisterFixture to;
        CopyRegister(from.db(), to.db());
        requireKeptRight(to);
        to.reopen();
        requireKeptRight(to);
        QCOMPARE(to.count(u"Agenstvo"_s), 7);
    }

    // The whole table takes the kept count; a filtered view counts its own rows.
    void onlyTheWholeTableTakesIt()
    {
        RegisterFixture reg;
        fill(reg, 3);
        reg.addRow(u"9"_s, u"Агенство"_s, u"Другой"_s);
        reg.runAsAnotherProgram(reg.onServer() ? u"INSERT INTO AgenstvoCount (Rows) VALUES (10)"_s
                                               : u"UPDATE AgenstvoCount SET Rows = Rows + 10"_s);
        TableView table(reg.db(), u"Agenstvo"_s);
        table.open();
        QCOMPARE(table.recordCount(), 14);
        table.setFilterCondition(u"Status"_s, u"Посредник"_s);
        table.setFiltered(true);
        QCOMPARE(table.recordCount(), 3);
    }

    void countedAnewAtTheNextStart_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a trigger dropped, rows added since")
            << u"DROP TRIGGER AgenstvoCountAdded%1; INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1', 'Посредник', 'А')"_s;
        QTest::newRow("the counter emptied") << u"DELETE FROM AgenstvoCount"_s;
        QTest::newRow("the counter dropped, as before it was kept")
            << u"DROP TRIGGER AgenstvoCountAdded%1; DROP TRIGGER AgenstvoCountRemoved%1; DROP TABLE AgenstvoCount"_s;
        QTest::newRow("a count below none") << u"INSERT INTO AgenstvoCount (Rows) VALUES (-100)"_s;
    }

    void countedAnewAtTheNextStart()
    {
        QFETCH(QString, damage);
        RegisterFixture reg;
        fill(reg, 6);
        reg.runAsAnotherProgram(damage.replace(u"%1"_s, reg.onServer() ? u" ON Agenstvo"_s : QString()));
        reg.reopen();
        requireKeptRight(reg);
        reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Name = 'Имя 3'"_s);
        requireKeptRight(reg);
    }

    // On a server every statement adds a row of its difference; a count outside a transaction folds many.
    void foldsItsDifferences()
    {
        RegisterFixture reg;
        if (!reg.onServer())
            QSKIP("the file's counter is one row");
        fill(reg, 1200);
        QVERIFY(reg.count(u"AgenstvoCount"_s) > 1000);
        requireKeptRight(reg);
        QCOMPARE(reg.count(u"AgenstvoCount"_s), 1);
        requireKeptRight(reg);
    }
};

QTEST_GUILESS_MAIN(TestRowCount)
#include "tst_rowcount.moc"
