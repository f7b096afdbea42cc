#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/numbers/NormalNumbers.h"
#include "store/Progress.h"
#include "store/register/Backups.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "support/StatementValues.h"
#include "support/StoreRefusal.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Ends the store's server session from a session of another program, as a network fault would; false
// when the session's process id could not be read.
bool dropConnection(RegisterFixture &reg)
{
    qint64 backend = 0;
    {
        // Let go of while the session lives, so that the first command after the drop is what meets it.
        QSqlQuery pid = reg.db().prepare(u"SELECT pg_backend_pid()"_s);
        reg.db().execPrepared(pid, {});
        if (!pid.next())
            return false;
        backend = pid.value(0).toLongLong();
    }
    reg.runAsAnotherProgram(u"SELECT pg_terminate_backend(%1)"_s.arg(backend));
    return true;
}

// Runs `work` once, at the first step its progress is told: in the middle of a fill that holds what it
// has done so far.
class FirstStep : public Progress
{
public:
    explicit FirstStep(std::function<void()> work) : m_work(std::move(work)) { }
    void begin(const QString &, qint64) override { }
    bool advance(qint64) override
    {
        if (m_work)
            std::exchange(m_work, {})();
        return true;
    }
    bool ran() const { return !m_work; }

private:
    std::function<void()> m_work;
};

// The rows whose entries in TelNormal are not the numbers of their phone field, by Num.
QList<qint64> rowsWithWrongEntries(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT a.Num, a.Teleph, coalesce(string_agg(n.Number, ',' ORDER BY n.Number), '') "
                                 "FROM Agenstvo a LEFT JOIN TelNormal n ON n.Num = a.Num GROUP BY a.Num, a.Teleph"_s);
    db.execPrepared(query, {});
    QList<qint64> wrong;
    while (query.next()) {
        QStringList forms = NormalNumbers(query.value(1).toString(), db.numberPlan());
        forms.sort();
        if (forms.join(u',') != query.value(2).toString())
            wrong.append(query.value(0).toLongLong());
    }
    return wrong;
}

// A register with the one row Альфа and a view of its rows open; on a file, an empty one, the view closed.
struct OneRowOpen
{
    OneRowOpen()
    {
        if (!reg.onServer())
            return;
        reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
        table.open();
        selection.open();
    }
    RegisterFixture reg;
    TableView table{reg.db(), u"Agenstvo"_s};
    QueryView selection{reg.db(), FixedStatement::SelectionQuery};
};

} // namespace

// Two operators on one server register: what is shared and what is each one's own, a connection the
// server drops, the server's failures in the operator's words and the backups the server keeps. On the
// file these are one operator's, so the tests skip there.
class SharedRegisterTest : public QObject
{
    Q_OBJECT
private slots:
    void marksAndCopiesAreEachOperatorsOwn();
    void droppedConnectionIsMadeAgain();
    void searchOnDroppedConnectionAnswers();
    void lostConnectionTellsOfSaveOnlyWhenSaving_data();
    void lostConnectionTellsOfSaveOnlyWhenSaving();
    void orderIndexesGiveRowsWithoutSort();
    void failureStatesInOperatorsWords_data();
    void failureStatesInOperatorsWords();
    void backupsAreTheServers();
    void fillsOfTwoOperatorsShareTheStaleRows();
};

void SharedRegisterTest::marksAndCopiesAreEachOperatorsOwn()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file is one operator's");
    const qint64 alpha = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    Database other(reg.path());

    TableView mine(reg.db(), u"Agenstvo"_s);
    mine.setReadOnly(true);
    mine.open();
    QueryView mySelection(reg.db(), FixedStatement::SelectionQuery);
    mySelection.open();
    TableView theirs(other, u"Agenstvo"_s);
    theirs.setReadOnly(true);
    theirs.open();
    QueryView theirSelection(other, FixedStatement::SelectionQuery);
    theirSelection.open();

    QCOMPARE(MarkPhoneMatches(u"111"_s, mine, mySelection), SearchResult::Done);
    QCOMPARE(MarkPhoneMatches(u"222"_s, theirs, theirSelection), SearchResult::Done);
    QCOMPARE(mySelection.recordCount(), 1);
    QCOMPARE(mySelection.field(u"Name"_s), u"Альфа"_s);
    QCOMPARE(theirSelection.recordCount(), 1);
    QCOMPARE(theirSelection.field(u"Name"_s), u"Бета"_s);

    TableView myCopies(reg.db(), u"TempSelect"_s);
    myCopies.open();
    TableView theirCopies(other, u"TempSelect"_s);
    theirCopies.open();
    QVERIFY(CopyMarkedRows(mine, myCopies));
    QCOMPARE(myCopies.field(u"NumOld"_s), QString::number(alpha));
    QVERIFY(theirCopies.isEmpty());

    // The other operator clears their marks and empties their copies: mine stay.
    Statement(other, FixedStatement::ClearMarks).run();
    Statement(other, FixedStatement::EmptyScratch).run();
    mySelection.refresh();
    myCopies.refresh();
    QCOMPARE(mySelection.recordCount(), 1);
    QCOMPARE(myCopies.recordCount(), 1);

    // The rows are shared: a save of one operator is what the other reads.
    QVERIFY(saveThroughView(other, alpha, u"Name"_s, u"Альфа-2"_s));
    mySelection.refresh();
    QCOMPARE(mySelection.field(u"Name"_s), u"Альфа-2"_s);
}

void SharedRegisterTest::droppedConnectionIsMadeAgain()
{
    OneRowOpen fixture;
    if (!fixture.reg.onServer())
        QSKIP("a file has no connection to lose");
    auto &[reg, table, selection] = fixture;
    QVERIFY(dropConnection(reg));

    // The command that meets the lost connection fails with the store's message; the next one connects.
    const QString dropped = refusalOf([&] { table.refresh(); }, "a read on a dropped connection succeeded");
    QVERIFY2(dropped.contains(u"Нет связи с сервером"_s), qPrintable(dropped));
    table.refresh();
    QCOMPARE(table.field(u"Name"_s), u"Альфа"_s);
    table.edit();
    table.setField(u"Name"_s, u"Бета"_s);
    table.post();
    QCOMPARE(reg.stored(table.fieldInt(u"Num"_s), u"Name"_s), u"Бета"_s);
}

// A search that meets the lost connection connects again and answers at once; the marks gone with the old
// connection are no news to it, nor to the command after it.
void SharedRegisterTest::searchOnDroppedConnectionAnswers()
{
    OneRowOpen fixture;
    if (!fixture.reg.onServer())
        QSKIP("a file has no connection to lose");
    auto &[reg, table, selection] = fixture;
    QCOMPARE(MarkPhoneMatches(u"111"_s, table, selection), SearchResult::Done);
    QVERIFY(dropConnection(reg));
    QCOMPARE(MarkPhoneMatches(u"111"_s, table, selection), SearchResult::Done);
    QCOMPARE(selection.recordCount(), 1);
    QCOMPARE(selection.field(u"Name"_s), u"Альфа"_s);
    table.refresh();
    QCOMPARE(table.field(u"Name"_s), u"Альфа"_s);
}

void SharedRegisterTest::lostConnectionTellsOfSaveOnlyWhenSaving_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("saving");
    QTest::newRow("a read") << u"read"_s << false;
    QTest::newRow("a save") << u"save"_s << true;
    QTest::newRow("a deletion") << u"delete"_s << true;
}

void SharedRegisterTest::lostConnectionTellsOfSaveOnlyWhenSaving()
{
    QFETCH(QString, command);
    QFETCH(bool, saving);
    OneRowOpen fixture;
    if (!fixture.reg.onServer())
        QSKIP("a file has no connection to lose");
    auto &[reg, table, selection] = fixture;
    if (command == u"save"_s) {
        table.edit();
        table.setField(u"Name"_s, u"Бета"_s);
    }
    QVERIFY(dropConnection(reg));
    try {
        if (command == u"read"_s)
            table.refresh();
        else if (command == u"save"_s)
            table.post();
        else
            table.remove();
        QFAIL("a command on a dropped connection succeeded");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().startsWith(u"Нет связи с сервером базы данных"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"не сохранено"_s) == saving, qPrintable(error.message()));
    }
}

namespace {

// The server's plan of a view's seek in one order, with sorting and whole-table scans priced out: a sort
// left in it means that no index gives the rows in that order.
QString seekPlan(Database &db, const QString &keyColumn)
{
    db.exec(u"SET enable_seqscan = off"_s);
    db.exec(u"SET enable_sort = off"_s);
    db.exec(u"SET enable_incremental_sort = off"_s);
    // The server prepares no EXPLAIN: it runs as it is.
    QSqlQuery query(db.connection());
    if (!query.exec(u"EXPLAIN SELECT Num FROM Agenstvo WHERE %1 >= 'б' ORDER BY %1, Num LIMIT 1"_s.arg(keyColumn)))
        db.fail(query);
    QStringList lines;
    while (query.next())
        lines.append(query.value(0).toString());
    db.exec(u"RESET enable_seqscan"_s);
    db.exec(u"RESET enable_sort"_s);
    db.exec(u"RESET enable_incremental_sort"_s);
    return lines.join(u'\n');
}

} // namespace

// A view reads the rows of one key in Num order: on the server the order's index holds Num after the key
// (SQLite's holds the rowid), also on a register whose indexes an older version made without it.
void SharedRegisterTest::orderIndexesGiveRowsWithoutSort()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("the plans read here are the server's");
    reg.addRows(20, [](int i) {
        return RegisterRow{QString::number(100 + i), u"Агенство"_s, u"Белый"_s, {}};
    });
    reg.runAsAnotherProgram(u"DROP INDEX TelephPos; CREATE INDEX TelephPos ON Agenstvo (TelephKey)"_s);
    QVERIFY(seekPlan(reg.db(), u"TelephKey"_s).contains(u"Sort"_s));
    reg.reopen();
    for (const QString &key : {u"NameKey"_s, u"TelephKey"_s, u"StatusKey"_s}) {
        const QString plan = seekPlan(reg.db(), key);
        QVERIFY2(plan.contains(u"Scan using %1pos "_s.arg(key.chopped(3).toLower())) &&
                     !plan.contains(u"Sort"_s),
                 qPrintable(plan));
    }
}

void SharedRegisterTest::failureStatesInOperatorsWords_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("a class: login refused")
        << u"28P01"_s << u"Сервер базы данных отказал во входе: проверьте имя пользователя и пароль (~/.pgpass)."_s;
    QTest::newRow("no such database") << u"3D000"_s << u"На сервере нет такой базы данных."_s;
    QTest::newRow("no right") << u"42501"_s << u"Нет права на доступ к базе данных на сервере."_s;
    QTest::newRow("a lock past the wait, named in seconds")
        << u"55P03"_s
        << u"Запись занята другой программой или другим оператором дольше 5 с. Повторите действие позже."_s;
    QTest::newRow("a deadlock")
        << u"40P01"_s << u"Изменение столкнулось с изменением другого оператора и не сохранено. Повторите действие."_s;
    QTest::newRow("a class: a constraint") << u"23505"_s << u"База данных отказалась сохранить изменение."_s;
    QTest::newRow("damage") << u"XX001"_s << u"База данных на сервере повреждена."_s;
    QTest::newRow("a server shutting down, nothing being saved")
        << u"57P01"_s << u"Нет связи с сервером базы данных. Повторите действие, когда сервер станет доступен."_s;
    QTest::newRow("a class: the connection")
        << u"08006"_s << u"Нет связи с сервером базы данных. Повторите действие, когда сервер станет доступен."_s;
    QTest::newRow("a state of no meaning of its own") << u"22012"_s << u"Ошибка базы данных."_s;
}

// The server's SQLSTATE of a failed statement picks the sentence; the engine's own text follows it.
void SharedRegisterTest::failureStatesInOperatorsWords()
{
    QFETCH(QString, state);
    QFETCH(QString, sentence);
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file's failures carry SQLite's codes");
    try {
        reg.db().exec(u"DO $$ BEGIN RAISE EXCEPTION 'probe' USING ERRCODE = '%1'; END $$"_s.arg(state));
        QFAIL("the raised state went unreported");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().startsWith(sentence + u" ("_s) && error.message().contains(u"probe"_s),
                 qPrintable(error.message()));
    }
    QVERIFY(!reg.db().inTransaction());
}

// A shared register has no copies beside one operator's program: each command says so, and nothing is
// written into the alias directory.
void SharedRegisterTest::backupsAreTheServers()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file is copied beside the program");
    reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(!Backups::available(reg.db()));
    QCOMPARE(Backups::makeDailyIfDue(reg.db()), QString());
    QVERIFY(Backups::list(reg.db()).isEmpty());
    QCOMPARE(refusalOf([&] { Backups::make(reg.db(), Backups::Reason::BeforeDelete); }, "a backup was made"),
             u"Резервные копии базы данных на сервере делает сам сервер."_s);
    QCOMPARE(refusalOf([&] { Backups::restore(reg.db(), QDir(reg.path()).filePath(u"копия"_s)); },
                       "a backup was restored"),
             u"Резервные копии общего реестра делает сервер базы данных."_s);
    QVERIFY(!QFileInfo::exists(Backups::folder(reg.db())));
    QCOMPARE(reg.count(u"Agenstvo"_s), 1);
}

// Two operators' programs fill the stale rows at once (a refresh, a save): the second passes over the
// rows the first holds, without waiting for it, and every row gets its entries once. A third program's
// change of a row the first holds waits for it, and takes the entries it wrote with the change.
void SharedRegisterTest::fillsOfTwoOperatorsShareTheStaleRows()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file has one writer at a time");
    const QList<qint64> nums = reg.addRows(25000, [](int i) {
        return RegisterRow{u"8-916-%1"_s.arg(1000000 + i), u"Агенство"_s, u"Фирма %1"_s.arg(i), {}};
    });
    Database other(reg.path());
    reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Teleph = Teleph || ', 8-495-' || (1000000 + Num)"_s);
    QCOMPARE(reg.count(u"TelNormalStale"_s), 25000);
    const qint64 firstSession = columnValues(reg.db(), u"SELECT pg_backend_pid()"_s).value(0).toLongLong();

    qint64 heldByTheFirst = -1;
    std::atomic<bool> changed = false;
    bool changeWaited = false;
    std::thread change;
    const auto joined = qScopeGuard([&] {
        if (change.joinable())
            change.join();
    });
    FirstStep midway([&] {
        other.fillNumbersOf(nums.last());
        other.fillStaleNumbers();
        other.fillNumbersOf(nums.first());
        heldByTheFirst = columnValues(other, u"SELECT count(*) FROM TelNormalStale"_s).value(0).toLongLong();
        change = std::thread([&] {
            reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Teleph = '8-800-555-35-35' WHERE Num = %1"_s.arg(nums.first()));
            changed = true;
        });
        QSqlQuery waiting = other.prepare(u"SELECT EXISTS (SELECT 1 FROM pg_stat_activity WHERE "
                                          "CAST(? AS integer) = ANY (pg_blocking_pids(pid)))"_s);
        while (!changed && !changeWaited) {
            other.execPrepared(waiting, {firstSession});
            changeWaited = waiting.next() && waiting.value(0).toBool();
            waiting.finish();
        }
    });
    reg.db().fillStaleNumbers(&midway);
    if (change.joinable())
        change.join();
    QVERIFY(midway.ran());
    QVERIFY2(heldByTheFirst > 0 && heldByTheFirst < 25000, qPrintable(QString::number(heldByTheFirst)));
    QVERIFY(changeWaited);
    QCOMPARE(reg.count(u"TelNormalStale"_s), 1);
    QCOMPARE(columnValues(reg.db(), u"SELECT Number FROM TelNormal WHERE Num = ?"_s, {nums.first()}), QStringList{});

    reg.db().fillStaleNumbers();
    QCOMPARE(reg.count(u"TelNormalStale"_s), 0);
    QCOMPARE(reg.count(u"TelNormal"_s), 2 * 25000 - 1);
    QCOMPARE(rowsWithWrongEntries(reg.db()), QList<qint64>{});
}

QTEST_MAIN(SharedRegisterTest)
#include "tst_sharedregister.moc"
