#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/QueryView.h"
#include "store/RegisterOperations.h"
#include "store/RowConflict.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "support/RegisterFixture.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Who writes the register between this operator's read and save: another operator (a session of the
// store of its own), or another program (the sqlite3 library on the file, a plain server session).
enum class Writer { Operator, Program };

void changeAsOther(RegisterFixture &reg, Database &other, Writer writer, qint64 num, const QString &field,
                   const QString &value)
{
    if (writer == Writer::Program) {
        reg.runAsAnotherProgram(u"UPDATE Agenstvo SET %1 = '%2' WHERE Num = %3"_s.arg(field, value).arg(num));
        return;
    }
    TableView theirs(other, u"Agenstvo"_s);
    theirs.open();
    QVERIFY(theirs.locateId(QString::number(num)));
    theirs.edit();
    theirs.setField(field, value);
    theirs.post();
}

void deleteAsOther(RegisterFixture &reg, Database &other, Writer writer, qint64 num)
{
    if (writer == Writer::Program) {
        reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(num));
        return;
    }
    TableView theirs(other, u"Agenstvo"_s);
    theirs.open();
    QVERIFY(theirs.locateId(QString::number(num)));
    theirs.remove();
}

void addWriters()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("another operator") << Writer::Operator;
    QTest::newRow("another program") << Writer::Program;
}

// The views a write-back works with, open as the windows hold them: the register's view read-only, the
// scratch copies, the selection query.
struct WriteBackViews
{
    explicit WriteBackViews(Database &db)
        : table(db, u"Agenstvo"_s), scratch(db, u"TempSelect"_s), selection(db, FixedStatement::SelectionQuery)
    {
        table.setReadOnly(true);
        table.open();
        scratch.open();
        selection.open();
    }
    TableView table;
    TableView scratch;
    QueryView selection;
};

// Fills the scratch table with copies of the rows, each copy's name changed as the selection window
// would change it.
void copyAndRename(RegisterFixture &reg, TableView &table, TableView &scratch, const QList<qint64> &rows)
{
    reg.setMarks(rows);
    QVERIFY(CopyMarkedRows(table, scratch));
    for (scratch.first(); !scratch.eof(); scratch.next()) {
        scratch.edit();
        scratch.setField(u"Name2"_s, scratch.field(u"Name2"_s) + u"-копия"_s);
        scratch.post();
    }
}

QString serverSetting(Database &db, const QString &name)
{
    QSqlQuery query = db.prepare(u"SELECT current_setting(?)"_s);
    Database::execPrepared(query, {name});
    return query.next() ? query.value(0).toString() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Writer)

// A save or deletion of a register row that another operator or another program changed since this
// operator read it is refused, and what the operator typed stays; on the file and on the server alike.
class RowVersionTest : public QObject
{
    Q_OBJECT
private slots:
    void changedRowRefusesSave_data();
    void changedRowRefusesSave();
    void deletedRowRefusesSave_data() { addWriters(); }
    void deletedRowRefusesSave();
    void removalMeetsAnotherChange();
    void oneOperatorsViewsNeverRefuseEachOther();
    void writeBackLeavesStaleCopiesOut();
    void serverStoppedDuringSave();
};

void RowVersionTest::changedRowRefusesSave_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("another operator, status") << Writer::Operator << u"Status"_s << u"Посредник"_s;
    QTest::newRow("another program, status") << Writer::Program << u"Status"_s << u"Посредник"_s;
    // A field without an order key: the version moves for every field the operator sees.
    QTest::newRow("another program, address") << Writer::Program << u"Address"_s << u"новый адрес"_s;
}

void RowVersionTest::changedRowRefusesSave()
{
    QFETCH(Writer, writer);
    QFETCH(QString, field);
    QFETCH(QString, value);
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s, u"адрес"_s);
    Database other(reg.path());
    TableView mine(reg.db(), u"Agenstvo"_s);
    mine.open();
    mine.edit();
    mine.setField(u"Name"_s, u"Моё имя"_s);

    changeAsOther(reg, other, writer, num, field, value);
    try {
        mine.post();
        QFAIL("a save over another's change went through");
    } catch (const RowConflict &conflict) {
        QVERIFY2(conflict.message().contains(u"изменена другим оператором"_s), qPrintable(conflict.message()));
    }
    // The row as it now is, with the typed value over it, still being edited; nothing of it saved.
    QCOMPARE(mine.state(), ViewState::Edit);
    QCOMPARE(mine.field(field), value);
    QCOMPARE(mine.field(u"Name"_s), u"Моё имя"_s);
    QCOMPARE(reg.stored(num, u"Name"_s), u"Альфа"_s);

    // Told, the operator saves again: the typed value goes over the row as it now is.
    mine.post();
    QCOMPARE(reg.stored(num, u"Name"_s), u"Моё имя"_s);
    QCOMPARE(reg.stored(num, field), value);
}

void RowVersionTest::deletedRowRefusesSave()
{
    QFETCH(Writer, writer);
    RegisterFixture reg;
    for (const QString &name : {u"А"_s, u"Б"_s, u"В"_s})
        reg.addRow(u"1"_s, u"x"_s, name);
    Database other(reg.path());
    TableView mine(reg.db(), u"Agenstvo"_s);
    mine.setIndexName(u"NamePos"_s);
    mine.open();
    mine.next();
    const qint64 num = mine.fieldInt(u"Num"_s);
    mine.edit();
    mine.setField(u"Address"_s, u"набрано"_s);

    deleteAsOther(reg, other, writer, num);
    try {
        mine.post();
        QFAIL("a save of a deleted row went through");
    } catch (const RowConflict &conflict) {
        // The typed value is in the message: the edit itself has nowhere to stay.
        QVERIFY2(conflict.message().contains(u"удалена другим оператором"_s) &&
                     conflict.message().contains(u"набрано"_s),
                 qPrintable(conflict.message()));
    }
    QCOMPARE(mine.state(), ViewState::Browse);
    QCOMPARE(mine.field(u"Name"_s), u"В"_s);
    QCOMPARE(reg.count(u"Agenstvo"_s), 2);
    QCOMPARE(reg.stored(num, u"Name"_s), u"<no row>"_s);
}

// A deletion, like a save, keeps a row another operator changed; a row they deleted first just goes.
void RowVersionTest::removalMeetsAnotherChange()
{
    RegisterFixture reg;
    const qint64 a = reg.addRow(u"1"_s, u"x"_s, u"А"_s);
    const qint64 b = reg.addRow(u"2"_s, u"x"_s, u"Б"_s);
    Database other(reg.path());
    TableView mine(reg.db(), u"Agenstvo"_s);
    mine.open();

    changeAsOther(reg, other, Writer::Operator, a, u"Name"_s, u"Чужое"_s);
    QVERIFY_THROWS_EXCEPTION(RowConflict, mine.remove());
    QCOMPARE(reg.stored(a, u"Name"_s), u"Чужое"_s);
    QCOMPARE(mine.field(u"Name"_s), u"Чужое"_s);

    mine.next();
    deleteAsOther(reg, other, Writer::Operator, b);
    mine.remove();
    QCOMPARE(mine.fieldInt(u"Num"_s), a);
    QCOMPARE(reg.count(u"Agenstvo"_s), 1);
}

// One operator's windows read the register through views of their own: a save through one never makes
// another view's later save of the same row, or a copy made before it, a conflict.
void RowVersionTest::oneOperatorsViewsNeverRefuseEachOther()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    TableView first(reg.db(), u"Agenstvo"_s);
    first.open();
    TableView second(reg.db(), u"Agenstvo"_s);
    second.open();
    WriteBackViews views(reg.db());
    auto &[table, scratch, selection] = views;
    copyAndRename(reg, table, scratch, {num});

    second.edit();
    second.setField(u"Status"_s, u"Посредник"_s);
    second.post();
    first.edit();
    first.setField(u"Address"_s, u"адрес"_s);
    first.post();
    QCOMPARE(reg.stored(num, u"Status"_s), u"Посредник"_s);
    QCOMPARE(reg.stored(num, u"Address"_s), u"адрес"_s);
    // The copy is written whole over the row, as ever for one operator.
    WriteBackCopies(scratch, table, selection);
    QCOMPARE(reg.stored(num, u"Name"_s), u"Альфа-копия"_s);
    QCOMPARE(reg.stored(num, u"Status"_s), u"Агенство"_s);
}

void RowVersionTest::writeBackLeavesStaleCopiesOut()
{
    RegisterFixture reg;
    const qint64 changed = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 deleted = reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 kept = reg.addRow(u"333"_s, u"Агенство"_s, u"Гамма"_s);
    Database other(reg.path());
    WriteBackViews views(reg.db());
    auto &[table, scratch, selection] = views;
    copyAndRename(reg, table, scratch, {changed, deleted, kept});

    changeAsOther(reg, other, Writer::Operator, changed, u"Address"_s, u"чужой адрес"_s);
    deleteAsOther(reg, other, Writer::Operator, deleted);
    try {
        WriteBackCopies(scratch, table, selection);
        QFAIL("stale copies were written back unannounced");
    } catch (const StoreError &error) {
        const QString &text = error.message();
        QVERIFY2(text.contains(u"111 — Альфа-копия"_s) && text.contains(u"222 — Бета-копия"_s) &&
                     !text.contains(u"333"_s),
                 qPrintable(text));
    }
    QCOMPARE(reg.stored(changed, u"Name"_s), u"Альфа"_s);
    QCOMPARE(reg.stored(changed, u"Address"_s), u"чужой адрес"_s);
    QCOMPARE(reg.count(u"Agenstvo"_s), 2);
    QCOMPARE(reg.stored(kept, u"Name"_s), u"Гамма-копия"_s);
    QVERIFY(!table.isEditing());
    QVERIFY(table.isReadOnly());
}

// The server stops while a write-back waits for another operator's save of one of its rows: the store's
// message, nothing of either save kept, and once the server is back the commands connect again.
void RowVersionTest::serverStoppedDuringSave()
{
    RegisterFixture reg;
    if (!reg.onServer())
        QSKIP("a file has no server to stop");
    // The throwaway cluster pg_virtualenv started is named in its settings ("15/regress"); without it,
    // the connection is ended from the server's side instead.
    const QStringList cluster = serverSetting(reg.db(), u"cluster_name"_s).split(u'/');
    const bool canStop = cluster.size() == 2 &&
                         QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"status"_s}) == 0;
    const qint64 a = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 b = reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    WriteBackViews views(reg.db());
    auto &[table, scratch, selection] = views;
    copyAndRename(reg, table, scratch, {a, b});
    QSqlQuery pid = reg.db().prepare(u"SELECT pg_backend_pid()"_s);
    Database::execPrepared(pid, {});
    QVERIFY(pid.next());
    const QString backend = pid.value(0).toString();
    pid.finish();

    Database other(reg.path());
    {
        Database::Transaction theirSave(other);
        other.exec(u"UPDATE Agenstvo SET Address = 'занято' WHERE Num = ?"_s, {b});
        QProcess stop;
        stop.start(u"sh"_s, {u"-c"_s, canStop ? u"sleep 1; pg_ctlcluster --mode immediate %1 %2 stop"_s.arg(
                                                    cluster[0], cluster[1])
                                              : u"sleep 1; psql -qAtc 'SELECT pg_terminate_backend(%1)'"_s.arg(
                                                    backend)});
        QVERIFY(stop.waitForStarted());
        try {
            WriteBackCopies(scratch, table, selection);
            QFAIL("a write-back went through a stopped server");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(u"Нет связи с сервером"_s), qPrintable(error.message()));
        }
        QVERIFY(stop.waitForFinished());
        QCOMPARE(stop.exitCode(), 0);
        if (canStop)
            QCOMPARE(QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"start"_s}), 0);
    }

    // The copies were the lost connection's: the first command on the new one says so, the next works.
    try {
        table.refresh();
        QFAIL("the copies lost with the connection went untold");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"потеряны"_s), qPrintable(error.message()));
    }
    table.refresh();
    QCOMPARE(table.recordCount(), 2);
    QCOMPARE(reg.stored(a, u"Name"_s), u"Альфа"_s);
    QCOMPARE(reg.stored(b, u"Name"_s), u"Бета"_s);
    QCOMPARE(reg.stored(b, u"Address"_s), u"<null>"_s);
    TableView mine(reg.db(), u"Agenstvo"_s);
    mine.open();
    mine.edit();
    mine.setField(u"Name"_s, u"После"_s);
    mine.post();
    QCOMPARE(reg.stored(mine.fieldInt(u"Num"_s), u"Name"_s), u"После"_s);
}

QTEST_MAIN(RowVersionTest)
#include "tst_rowversion.moc"
