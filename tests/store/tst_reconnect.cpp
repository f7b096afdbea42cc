#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "support/StoreRefusal.h"
#include "testing/ServerRegister.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The throwaway cluster pg_virtualenv started ("15/regress"), which the test may stop and start; none,
// and why in `skip`, where the register is not on one.
QStringList stoppableCluster(RegisterFixture &reg, const char *&skip)
{
    skip = "a file has no server to stop";
    if (!reg.onServer())
        return {};
    skip = "the server is not a cluster this test may stop";
    const QStringList cluster = ServerRegister::setting(reg.db(), u"cluster_name"_s).split(u'/');
    if (cluster.size() == 2 &&
        QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"status"_s}) == 0)
        return cluster;
    return {};
}

// A register on a cluster the test may stop, with three rows; no cluster, and why in `skip`, elsewhere.
struct StoppableRegister
{
    StoppableRegister()
    {
        if (!cluster.isEmpty())
            rows = {reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s), reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s),
                    reg.addRow(u"333"_s, u"Посредник"_s, u"Гамма"_s)};
    }
    RegisterFixture reg;
    const char *skip = nullptr;
    const QStringList cluster = stoppableCluster(reg, skip);
    QList<qint64> rows;
};

// The selection window over the scratch copies: «Редактировать» copies the marked rows, each copy's name
// is changed, «Применить изменения» writes them back.
struct SelectionWindow
{
    explicit SelectionWindow(Database &db)
        : table(db, u"Agenstvo"_s), scratch(db, u"TempSelect"_s),
          selection(db, FixedStatement::SelectionQuery)
    {
        table.setReadOnly(true);
        table.open();
        scratch.open();
        selection.open();
    }

    void copyAndRename(RegisterFixture &reg, const QList<qint64> &rows, const QString &suffix)
    {
        Statement(reg.db(), FixedStatement::EmptyScratch).run();
        reg.setMarks(rows);
        QVERIFY(CopyMarkedRows(table, scratch));
        for (scratch.first(); !scratch.eof(); scratch.next()) {
            scratch.edit();
            scratch.setField(u"Name2"_s, scratch.field(u"Name2"_s) + suffix);
            scratch.post();
        }
    }

    void apply() { QCOMPARE(ApplyCopies(scratch, table, selection), Completeness::Complete); }

    TableView table;
    TableView scratch;
    QueryView selection;
};

} // namespace

// A shared register whose server stopped and started again: the program goes on with a new connection,
// and every command works on it as it did before the stop.
class ReconnectTest : public QObject
{
    Q_OBJECT
private slots:
    void writeBackAfterServerRestart();
    void searchAnswersFirstAfterRestart_data();
    void searchAnswersFirstAfterRestart();
    void transactionEndedByFailureIsNotCommitted();
};

// The server stops while a write-back waits for a row another operator holds. The copies were the lost
// connection's: «Применить изменения» again says so and saves nothing; new copies are then made and
// written back, again and again, and a plain edit saves.
void ReconnectTest::writeBackAfterServerRestart()
{
    StoppableRegister fixture;
    if (fixture.cluster.isEmpty())
        QSKIP(fixture.skip);
    auto &[reg, skip, cluster, rows] = fixture;
    SelectionWindow window(reg.db());
    window.copyAndRename(reg, rows, u"-1"_s);

    {
        Database other(reg.path());
        Database::Transaction theirs(other);
        other.exec(u"SELECT Num FROM Agenstvo WHERE Num = ? FOR UPDATE"_s, {rows[1]});
        QProcess stop;
        stop.start(u"sh"_s, {u"-c"_s, u"sleep 1; pg_ctlcluster --mode immediate %1 %2 stop"_s.arg(
                                          cluster[0], cluster[1])});
        QVERIFY(stop.waitForStarted());
        try {
            window.apply();
            QFAIL("a write-back went through a stopped server");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(u"Нет связи с сервером"_s), qPrintable(error.message()));
        }
        QVERIFY(stop.waitForFinished());
        QCOMPARE(stop.exitCode(), 0);
        QCOMPARE(QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"start"_s}), 0);
    }

    const QString lost = refusalOf([&] { window.apply(); }, "copies lost with the connection were reported written");
    QVERIFY2(lost.contains(u"потеряны"_s), qPrintable(lost));
    for (const qint64 num : rows)
        QVERIFY(!reg.stored(num, u"Name"_s).endsWith(u"-1"_s));

    for (const QString &suffix : {u"-2"_s, u"-3"_s}) {
        window.copyAndRename(reg, rows, suffix);
        window.apply();
        QCOMPARE(reg.stored(rows[0], u"Name"_s), u"Альфа"_s + (suffix == u"-2"_s ? u"-2"_s : u"-2-3"_s));
        QCOMPARE(reg.stored(rows[1], u"Name"_s), u"Бета"_s + (suffix == u"-2"_s ? u"-2"_s : u"-2-3"_s));
    }

    QVERIFY(saveThroughView(reg.db(), rows[2], u"Address"_s, u"после"_s));
    QCOMPARE(reg.stored(rows[2], u"Address"_s), u"после"_s);
}

void ReconnectTest::searchAnswersFirstAfterRestart_data()
{
    QTest::addColumn<bool>("writeBack");
    QTest::newRow("the write-back") << true;
    QTest::newRow("a copy added to them") << false;
}

// The server restarts after «Редактировать». The first search meets the lost connection, makes it again and
// answers; a save goes through; the copies, gone with the old connection, are refused as lost by the command
// that goes on from them, and nothing of them is written.
void ReconnectTest::searchAnswersFirstAfterRestart()
{
    QFETCH(bool, writeBack);
    StoppableRegister fixture;
    if (fixture.cluster.isEmpty())
        QSKIP(fixture.skip);
    auto &[reg, skip, cluster, rows] = fixture;
    SelectionWindow window(reg.db());
    window.copyAndRename(reg, rows, u"-1"_s);
    QCOMPARE(QProcess::execute(u"pg_ctlcluster"_s, {u"--mode"_s, u"immediate"_s, cluster[0], cluster[1], u"stop"_s}),
             0);
    QCOMPARE(QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"start"_s}), 0);

    QCOMPARE(MarkPhoneMatches(u"222"_s, window.table, window.selection), SearchResult::Done);
    QCOMPARE(window.selection.recordCount(), 1);
    QCOMPARE(window.selection.field(u"Name"_s), u"Бета"_s);
    QVERIFY(saveThroughView(reg.db(), rows[0], u"Address"_s, u"после"_s));

    const QString lost = refusalOf(
        [&] {
            if (writeBack)
                window.apply();
            else
                CopyMarkedRows(window.table, window.scratch);
        },
        "copies lost with the connection went untold");
    QVERIFY2(lost.contains(u"потеряны"_s), qPrintable(lost));
    for (const qint64 num : rows)
        QVERIFY(!reg.stored(num, u"Name"_s).endsWith(u"-1"_s));
    // Told once: the next «Редактировать» copies and writes back.
    window.copyAndRename(reg, rows, u"-2"_s);
    window.apply();
    QCOMPARE(reg.stored(rows[1], u"Name"_s), u"Бета-2"_s);
}

// A statement that fails inside a pass ends the server's transaction and what was saved in it; a pass
// that goes on past the failure is not reported saved, and nothing is left open.
void ReconnectTest::transactionEndedByFailureIsNotCommitted()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file's transaction outlives a failed statement");
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    {
        Database::Transaction pass(reg.db());
        reg.db().exec(u"UPDATE Agenstvo SET Name = ? WHERE Num = ?"_s, {u"в проходе"_s, num});
        QVERIFY_THROWS_EXCEPTION(StoreError, reg.db().exec(u"SELECT CAST(? AS integer)"_s, {u"не число"_s}));
        try {
            pass.commit();
            QFAIL("a pass whose transaction a failure ended was reported saved");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(u"не сохранены"_s), qPrintable(error.message()));
        }
    }
    QVERIFY(!reg.db().inTransaction());
    QCOMPARE(reg.stored(num, u"Name"_s), u"Альфа"_s);
    // The next pass saves as ever.
    Database::Transaction next(reg.db());
    reg.db().exec(u"UPDATE Agenstvo SET Name = ? WHERE Num = ?"_s, {u"Бета"_s, num});
    next.commit();
    QCOMPARE(reg.stored(num, u"Name"_s), u"Бета"_s);
}

QTEST_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
