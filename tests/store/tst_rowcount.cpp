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

    // The whole table takes the kept count (here one another program set astray, which no read can tell
    // from a true one); a filtered view counts its own rows.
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

    // Another program's damage to the count: one the reads notice is not taken, the rows are counted
    // instead; at the next start the count is made anew and kept right again.
    void damageIsNoticedAndMended_data()
    {
        QTest::addColumn<QString>("onFile");
        QTest::addColumn<QString>("onServer"); // none: the file's case only
        QTest::addColumn<bool>("noticed");     // by the reads, before the next start
        const QString added = u"; INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1', 'Посредник', 'А')"_s;
        QTest::newRow("a trigger dropped, rows added since")
            << u"DROP TRIGGER AgenstvoCountAdded"_s + added << u"DROP TRIGGER AgenstvoCountAdded ON Agenstvo"_s + added
            << true;
        QTest::newRow("a trigger that counts nothing in its place")
            << u"DROP TRIGGER AgenstvoCountAdded; CREATE TRIGGER AgenstvoCountAdded AFTER INSERT ON Agenstvo BEGIN "
               "SELECT 1; END"_s + added
            << u"CREATE OR REPLACE FUNCTION agv_agenstvo_count_added() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RETURN NULL; END$$"_s + added
            << true;
        QTest::newRow("a trigger disabled") << QString() << u"ALTER TABLE Agenstvo DISABLE TRIGGER AgenstvoCountAdded"_s + added
                                            << true;
        QTest::newRow("the counter emptied") << u"DELETE FROM AgenstvoCount"_s << u"DELETE FROM AgenstvoCount"_s << true;
        QTest::newRow("the counter dropped, as before it was kept")
            << u"DROP TRIGGER AgenstvoCountAdded; DROP TRIGGER AgenstvoCountRemoved; DROP TABLE AgenstvoCount"_s
            << u"DROP TRIGGER AgenstvoCountAdded ON Agenstvo; DROP TRIGGER AgenstvoCountRemoved ON Agenstvo; "
               "DROP TRIGGER AgenstvoCountEmptied ON Agenstvo; DROP TABLE AgenstvoCount"_s
            << true;
        QTest::newRow("a count below none") << u"UPDATE AgenstvoCount SET Rows = -100"_s
                                            << u"INSERT INTO AgenstvoCount (Rows) VALUES (-100)"_s << true;
        QTest::newRow("two counts") << u"INSERT INTO AgenstvoCount (Rows) VALUES (6)"_s << QString() << true;
        // A file written by another program is counted anew at the next start, whatever it looks like.
        QTest::newRow("a count set astray") << u"UPDATE AgenstvoCount SET Rows = Rows + 10"_s << QString() << false;
        QTest::newRow("a row replaced, the delete unseen")
            << u"INSERT OR REPLACE INTO Agenstvo (Num, Teleph, Status, Name) VALUES (1, '1', 'Посредник', 'А')"_s
            << QString() << false;
    }

    void damageIsNoticedAndMended()
    {
        QFETCH(QString, onFile);
        QFETCH(QString, onServer);
        QFETCH(bool, noticed);
        RegisterFixture reg;
        const QString damage = reg.onServer() ? onServer : onFile;
        if (damage.isEmpty())
            QSKIP("not a case of this engine");
        fill(reg, 6);
        reg.runAsAnotherProgram(damage);
        if (noticed) {
            QCOMPARE(reg.db().keptRowCount(), std::nullopt);
            TableView table(reg.db(), u"Agenstvo"_s);
            table.open();
            QCOMPARE(table.recordCount(), reg.count(u"Agenstvo"_s));
        }
        reg.reopen();
        requireKeptRight(reg);
        reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Name = 'Имя 3'"_s);
        requireKeptRight(reg);
    }

    // Two operators' adds and deletions at once on a server: neither waits for the other's transaction.
    void writersDoNotWaitForOneAnother()
    {
        RegisterFixture reg;
        if (!reg.onServer())
            QSKIP("the file has one writer at a time");
        fill(reg, 3);
        {
            Database::Transaction open(reg.db());
            reg.addRow(u"7"_s, u"Агенство"_s, u"Своя"_s);
            reg.runAsAnotherProgram(u"SET lock_timeout = '2s'; "
                                    "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('8', 'Посредник', 'Чужая'); "
                                    "DELETE FROM Agenstvo WHERE Name = 'Имя 0'"_s);
            open.commit();
        }
        QCOMPARE(reg.db().keptRowCount(), std::optional<qint64>(4));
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
