#include "FaultRegister.h"

#include "store/Database.h"
#include "store/PhoneKeys.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "support/RegisterFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Operation { PostEdit, AppendRow, KeyPass };

// Runs one saving operation on the register; the change it makes depends on `round` so each run differs.
void runOperation(Operation operation, TableView &table, int round)
{
    switch (operation) {
    case Operation::PostEdit:
        table.first();
        table.edit();
        table.setField(u"Name"_s, u"Правка %1"_s.arg(round));
        table.post();
        break;
    case Operation::AppendRow:
        table.append();
        table.setField(u"Name"_s, u"Новая %1"_s.arg(round));
        table.post();
        break;
    case Operation::KeyPass:
        table.first();
        table.edit();
        table.setField(u"Teleph"_s, u"8-%1"_s.arg(round));
        table.post();
        RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
        break;
    }
}

// What the operation of that round leaves in the file.
bool saved(Operation operation, RegisterFixture &fixture, qint64 firstRow, int round)
{
    switch (operation) {
    case Operation::PostEdit:
        return fixture.stored(firstRow, u"Name"_s) == u"Правка %1"_s.arg(round);
    case Operation::AppendRow: {
        QSqlQuery query = fixture.db().prepare(u"SELECT count(*) FROM Agenstvo WHERE Name = ?"_s);
        Database::execPrepared(query, {u"Новая %1"_s.arg(round)});
        return query.next() && query.value(0).toInt() == 1;
    }
    case Operation::KeyPass:
        return fixture.stored(firstRow, u"TelNoSpase"_s) == u"8%1"_s.arg(round);
    }
    return false;
}

} // namespace

// Another program holding the register's write lock is waited for up to the busy timeout, then reported.
class LocksTest : public QObject
{
    Q_OBJECT
private slots:
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
    void cleanupTestCase();

private:
    qint64 m_waitedMs = -1;
};

void LocksTest::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("post an edit") << Operation::PostEdit;
    QTest::newRow("append a row") << Operation::AppendRow;
    QTest::newRow("phone key pass in one transaction") << Operation::KeyPass;
}

void LocksTest::lockHeldByAnotherProgram()
{
    QFETCH(Operation, operation);
    RegisterFixture fixture;
    const qint64 firstRow = fixture.addRow(u"1-2"_s, u"Агенство"_s, u"Первый"_s);
    fixture.addRow(u"3-4"_s, u"Посредник"_s, u"Второй"_s);
    TableView table(fixture.db(), u"Agenstvo"_s);
    table.open();

    // A short hold is waited out: the save succeeds as if nothing had been in the way.
    QProcess shortHold;
    QVERIFY(FaultRegister::startDriver(shortHold, {fixture.path(), u"hold"_s, u"1500"_s}));
    QElapsedTimer clock;
    clock.start();
    runOperation(operation, table, 1);
    const qint64 waited = clock.elapsed();
    if (operation == Operation::PostEdit)
        m_waitedMs = waited;
    QVERIFY(shortHold.waitForFinished(30000));
    QCOMPARE(shortHold.exitCode(), 0);
    QVERIFY(saved(operation, fixture, firstRow, 1));

    // A hold longer than the busy timeout is reported with the store's own message, and nothing is saved.
    QProcess longHold;
    QVERIFY(FaultRegister::startDriver(longHold, {fixture.path(), u"hold"_s, u"60000"_s}));
    try {
        runOperation(operation, table, 2);
        QFAIL("the save went through while another program held the lock");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"занята другой программой"_s), qPrintable(error.message()));
    }
    longHold.kill();
    QVERIFY(longHold.waitForFinished(30000));
    table.cancel();
    QVERIFY(!saved(operation, fixture, firstRow, 2));

    // Once the lock is gone the same operation works on the same view.
    runOperation(operation, table, 3);
    QVERIFY(saved(operation, fixture, firstRow, 3));
}

void LocksTest::cleanupTestCase()
{
    std::printf("lock_waited_ms %lld\n", m_waitedMs);
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(LocksTest)
#include "tst_locks.moc"
