#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

// Two operators on one server register: what is shared and what is each one's own, and a connection the
// server drops. On the file these are one operator's, so the tests skip there.
class SharedRegisterTest : public QObject
{
    Q_OBJECT
private slots:
    void marksAndCopiesAreEachOperatorsOwn();
    void droppedConnectionIsMadeAgain();
    void lostConnectionTellsOfSaveOnlyWhenSaving_data();
    void lostConnectionTellsOfSaveOnlyWhenSaving();
    void orderIndexesGiveRowsWithoutSort();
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
    TableView editor(other, u"Agenstvo"_s);
    editor.open();
    QVERIFY(editor.locateId(QString::number(alpha)));
    editor.edit();
    editor.setField(u"Name"_s, u"Альфа-2"_s);
    editor.post();
    mySelection.refresh();
    QCOMPARE(mySelection.field(u"Name"_s), u"Альфа-2"_s);
}

void SharedRegisterTest::droppedConnectionIsMadeAgain()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file has no connection to lose");
    reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    QSqlQuery pid = reg.db().prepare(u"SELECT pg_backend_pid()"_s);
    reg.db().execPrepared(pid, {});
    QVERIFY(pid.next());
    const qint64 backend = pid.value(0).toLongLong();
    pid.finish();
    reg.runAsAnotherProgram(u"SELECT pg_terminate_backend(%1)"_s.arg(backend));

    // The command that meets the lost connection fails with the store's message; the next one connects.
    try {
        table.refresh();
        QFAIL("a read on a dropped connection succeeded");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"Нет связи с сервером"_s), qPrintable(error.message()));
    }
    table.refresh();
    QCOMPARE(table.field(u"Name"_s), u"Альфа"_s);
    table.edit();
    table.setField(u"Name"_s, u"Бета"_s);
    table.post();
    QCOMPARE(reg.stored(table.fieldInt(u"Num"_s), u"Name"_s), u"Бета"_s);
}

void SharedRegisterTest::lostConnectionTellsOfSaveOnlyWhenSaving_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("saving");
    QTest::newRow("a read") << u"read"_s << false;
    QTest::newRow("a search") << u"search"_s << false;
    QTest::newRow("a save") << u"save"_s << true;
    QTest::newRow("a deletion") << u"delete"_s << true;
}

void SharedRegisterTest::lostConnectionTellsOfSaveOnlyWhenSaving()
{
    QFETCH(QString, command);
    QFETCH(bool, saving);
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file has no connection to lose");
    reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    QueryView selection(reg.db(), FixedStatement::SelectionQuery);
    selection.open();
    QSqlQuery pid = reg.db().prepare(u"SELECT pg_backend_pid()"_s);
    reg.db().execPrepared(pid, {});
    QVERIFY(pid.next());
    const qint64 backend = pid.value(0).toLongLong();
    pid.finish();
    if (command == u"save"_s) {
        table.edit();
        table.setField(u"Name"_s, u"Бета"_s);
    }
    reg.runAsAnotherProgram(u"SELECT pg_terminate_backend(%1)"_s.arg(backend));
    try {
        if (command == u"read"_s)
            table.refresh();
        else if (command == u"search"_s)
            MarkPhoneMatches(u"111"_s, table, selection);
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
    for (int i = 0; i < 20; ++i)
        reg.addRow(QString::number(100 + i), u"Агенство"_s, u"Белый"_s);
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

QTEST_MAIN(SharedRegisterTest)
#include "tst_sharedregister.moc"
