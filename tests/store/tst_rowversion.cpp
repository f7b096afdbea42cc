#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/RowConflict.h"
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
    QVERIFY(saveThroughView(other, num, field, value));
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
    // With copies of `rows` in the scratch table, renamed (copyAndRename).
    WriteBackViews(RegisterFixture &reg, const QList<qint64> &rows) : WriteBackViews(reg.db())
    {
        copyAndRename(reg, table, scratch, rows);
    }
    TableView table;
    TableView scratch;
    QueryView selection;
};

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
    void laterTwinCopyDecides_data();
    void laterTwinCopyDecides();
    void failedWriteBackKeepsItsOwnSaves();
    void deletionOfACopiedRowChecksItsVersion_data();
    void deletionOfACopiedRowChecksItsVersion();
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
        QVERIFY2(conflict.message().contains(u"изменена другой программой или другим оператором"_s),
                 qPrintable(conflict.message()));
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
        QVERIFY2(conflict.message().contains(u"удалена другой программой или другим оператором"_s) &&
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
    WriteBackViews views(reg, {num});
    auto &[table, scratch, selection] = views;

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
    WriteBackViews views(reg, {changed, deleted, kept});
    auto &[table, scratch, selection] = views;

    changeAsOther(reg, other, Writer::Operator, changed, u"Address"_s, u"чужой адрес"_s);
    deleteAsOther(reg, other, Writer::Operator, deleted);
    try {
        WriteBackCopies(scratch, table, selection);
        QFAIL("stale copies were written back unannounced");
    } catch (const StoreError &error) {
        const QString &text = error.message();
        QVERIFY2(text.contains(u"удалены другой программой или другим оператором"_s) &&
                     text.contains(u"111 — Альфа-копия"_s) && text.contains(u"222 — Бета-копия"_s) &&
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

void RowVersionTest::laterTwinCopyDecides_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("write-back") << false;
    QTest::newRow("the selection window's apply") << true;
}

// Two copies of one row, both made at its version: the write-back's save of the first, still uncommitted,
// is this session's own, and the later copy is written whole over it.
void RowVersionTest::laterTwinCopyDecides()
{
    QFETCH(bool, apply);
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    WriteBackViews views(reg.db());
    auto &[table, scratch, selection] = views;
    reg.setMarks({num});
    QVERIFY(CopyMarkedRows(table, scratch));
    QVERIFY(CopyMarkedRows(table, scratch));
    QCOMPARE(scratch.recordCount(), 2);
    scratch.edit();
    scratch.setField(u"Name2"_s, u"Первая"_s);
    scratch.setField(u"AddressMemo2"_s, u"адрес первой"_s);
    scratch.post();
    scratch.next();
    scratch.edit();
    scratch.setField(u"Name2"_s, u"Вторая"_s);
    scratch.post();

    try {
        if (apply)
            QCOMPARE(ApplyCopies(scratch, table, selection), Completeness::Complete);
        else
            WriteBackCopies(scratch, table, selection);
    } catch (const StoreError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(reg.stored(num, u"Name"_s), u"Вторая"_s);
    QCOMPARE(reg.stored(num, u"Address"_s), u"<null>"_s);
    QVERIFY(!reg.db().inTransaction());
}

// A trigger refuses one copy part-way: the file keeps the rows saved before it, a server's transaction
// none. Applying again takes those saves for this session's own, and still refuses another's change.
void RowVersionTest::failedWriteBackKeepsItsOwnSaves()
{
    RegisterFixture reg;
    const qint64 first = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 second = reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 refused = reg.addRow(u"333"_s, u"Агенство"_s, u"Гамма"_s);
    const qint64 last = reg.addRow(u"444"_s, u"Агенство"_s, u"Дельта"_s);
    Database other(reg.path());
    WriteBackViews views(reg, {first, second, refused, last});
    auto &[table, scratch, selection] = views;
    reg.refuse(u"refuse"_s, u"Agenstvo"_s, u"UPDATE"_s, u"NEW.Name = 'Гамма-копия'"_s, u"строка занята"_s);

    try {
        WriteBackCopies(scratch, table, selection);
        QFAIL("a refused save went unreported");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"строка занята"_s), qPrintable(error.message()));
    }
    const QString savedBefore = reg.onServer() ? QString() : u"-копия"_s;
    QCOMPARE(reg.stored(first, u"Name"_s), u"Альфа"_s + savedBefore);
    QCOMPARE(reg.stored(second, u"Name"_s), u"Бета"_s + savedBefore);
    QCOMPARE(reg.stored(refused, u"Name"_s), u"Гамма"_s);
    QCOMPARE(reg.stored(last, u"Name"_s), u"Дельта"_s);
    QVERIFY(!reg.db().inTransaction());

    // On the server this change takes the row to the version the lost save had given it.
    changeAsOther(reg, other, Writer::Operator, second, u"Address"_s, u"чужой адрес"_s);
    reg.dropRefusal(u"refuse"_s, u"Agenstvo"_s);
    try {
        WriteBackCopies(scratch, table, selection);
        QFAIL("a copy over another's change was written");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"222 — Бета-копия"_s) && !error.message().contains(u"111"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(reg.stored(first, u"Name"_s), u"Альфа-копия"_s);
    QCOMPARE(reg.stored(second, u"Address"_s), u"чужой адрес"_s);
    QCOMPARE(reg.stored(refused, u"Name"_s), u"Гамма-копия"_s);
    QCOMPARE(reg.stored(last, u"Name"_s), u"Дельта-копия"_s);
}

void RowVersionTest::deletionOfACopiedRowChecksItsVersion_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed by another operator") << Writer::Operator << false;
    QTest::newRow("changed by another program") << Writer::Program << false;
    QTest::newRow("deleted by another operator") << Writer::Operator << true;
    QTest::newRow("deleted by another program") << Writer::Program << true;
}

// "Удалить навсегда" of a copy deletes its row only while the row holds what was copied, or what this
// session's own saves made of it since.
void RowVersionTest::deletionOfACopiedRowChecksItsVersion()
{
    QFETCH(Writer, writer);
    QFETCH(bool, deleted);
    RegisterFixture reg;
    const qint64 theirs = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 mine = reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    Database other(reg.path());
    WriteBackViews views(reg, {theirs, mine});
    auto &[table, scratch, selection] = views;
    Statement permanentDelete(reg.db(), FixedStatement::PermanentDelete);

    if (deleted)
        deleteAsOther(reg, other, writer, theirs);
    else
        changeAsOther(reg, other, writer, theirs, u"Address"_s, u"чужой адрес"_s);
    scratch.first();
    try {
        DeleteCopiedRow(permanentDelete, scratch);
        QFAIL("a row changed elsewhere was deleted unannounced");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"другой программой или другим оператором"_s) &&
                     error.message().contains(u"111 — Альфа-копия"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(reg.stored(theirs, u"Address"_s), deleted ? u"<no row>"_s : u"чужой адрес"_s);
    QCOMPARE(reg.count(u"TempSelect"_s), 2);
    QCOMPARE(scratch.field(u"Name2"_s), u"Альфа-копия"_s);

    QVERIFY(saveThroughView(reg.db(), mine, u"Address"_s, u"мой адрес"_s));
    scratch.next();
    try {
        DeleteCopiedRow(permanentDelete, scratch);
    } catch (const StoreError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(reg.stored(mine, u"Name"_s), u"<no row>"_s);
    QCOMPARE(reg.count(u"TempSelect"_s), 1);
    QCOMPARE(reg.count(u"Agenstvo"_s), deleted ? 0 : 1);
    QVERIFY(!reg.db().inTransaction());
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
    const QStringList cluster = ServerRegister::setting(reg.db(), u"cluster_name"_s).split(u'/');
    const bool canStop = cluster.size() == 2 &&
                         QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"status"_s}) == 0;
    const qint64 a = reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 b = reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    WriteBackViews views(reg, {a, b});
    auto &[table, scratch, selection] = views;
    QSqlQuery pid = reg.db().prepare(u"SELECT pg_backend_pid()"_s);
    reg.db().execPrepared(pid, {});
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
    const QString lost = refusalOf([&] { table.refresh(); }, "the copies lost with the connection went untold");
    QVERIFY2(lost.contains(u"потеряны"_s), qPrintable(lost));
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
