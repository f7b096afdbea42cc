/*
 * Checks that runDue() prunes old change history only when the program is not busy and no
 * transaction is open, and that a refused run removes nothing.
 */
#include "app/HistoryUpkeep.h"
#include "store/Database.h"
#include "support/RegisterFixture.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

class HistoryUpkeepTest : public QObject
{
    Q_OBJECT

private slots:
    void prunesOnlyWhileTheProgramWaits();
};

void HistoryUpkeepTest::prunesOnlyWhileTheProgramWaits()
{
    RegisterFixture reg;
    reg.addRows(10, [](int i) { return RegisterRow{QString::number(i), u"Агенство"_s, u"Имя"_s, {}}; });
    // Changing 10 rows leaves 10 history entries, which are then dated back to 2001 so that they
    // are old enough to prune.
    reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = 'Другое'; UPDATE AgenstvoHistory SET ChangedAt = "
                            "'2001-01-01 00:00:00.000'"_s);
    const auto entries = [&] {
        QSqlQuery query = reg.db().prepare(u"SELECT count(*) FROM AgenstvoHistory"_s);
        reg.db().execPrepared(query, {});
        return query.next() ? query.value(0).toInt() : -1;
    };
    QCOMPARE(entries(), 10);
    bool busy = true;
    HistoryUpkeep upkeep(reg.db(), [&busy] { return busy; });
    QVERIFY(!upkeep.runDue());
    busy = false;
    {
        // The program is no longer busy here, so the open transaction alone must hold the pruning
        // back.
        Database::Transaction command(reg.db());
        QVERIFY(!upkeep.runDue());
        command.commit();
    }
    QCOMPARE(entries(), 10);
    QVERIFY(upkeep.runDue());
    QCOMPARE(entries(), 0);
}

QTEST_GUILESS_MAIN(HistoryUpkeepTest)
#include "tst_historyupkeep.moc"
