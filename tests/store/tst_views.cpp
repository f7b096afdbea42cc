/*
 * Runs the store's views, fixed statements and start-up checks against registers made for each
 * test, and compares what they show with the stored fields or with rows worked out apart from the
 * store. A test usually fills a fixture, opens a view on its database, moves or edits through the
 * view, then reads the table directly or opens the register again. The filter tests take the
 * unfiltered view's rows, apply the filter's rule to them, and expect the same ids however the
 * filtered view is read. Where speed matters, a tracer collects the SQL that ran and SQLite is
 * asked for each statement's plan.
 */
#include "store/Alias.h"
#include "store/engine/sqlite/SqliteEngine.h"
#include "store/FixedStatement.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/TextFold.h"
#include "store/views/PositionedRows.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "store/views/ViewPages.h"
#include "support/FileHash.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "support/StatementValues.h"
#include "testing/ServerRegister.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Moves the view itself: it goes to the first row and steps until eof, so the caller's current row
// is lost. A test that needs a certain row afterwards has to go there again.
QStringList namesInOrder(DataView &view)
{
    QStringList names;
    for (view.first(); !view.eof(); view.next())
        names.append(view.field(u"Name"_s));
    return names;
}

// Gives one text for each step of SQLite's plan. The statement is only planned, not run, so an
// UPDATE can be passed without changing rows. It works on a file register only.
QStringList planOf(Database &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = db.prepare(u"EXPLAIN QUERY PLAN "_s + sql);
    db.execPrepared(query, binds);
    QStringList lines;
    // The result's columns are id, parent, an unused one and the description, so index 3 is the
    // text such as "SEARCH ... USING INDEX ...".
    while (query.next())
        lines.append(query.value(3).toString());
    return lines;
}

// Reads a column past the views, straight from the table and in the order the rows were added.
// Nulls come back as empty text. The names are put into the SQL as they are, so they must be plain
// identifiers.
QStringList columnOf(Database &db, const QString &table, const QString &column)
{
    // A file is ordered by rowid, which is there even when the table has no id column of its own,
    // as with the old scratch table. PostgreSQL has no rowid, so there the database names the
    // column.
    return columnValues(db, u"SELECT coalesce(%1, '') FROM %2 ORDER BY %3"_s.arg(
        column, table, db.connection().driverName() == u"QPSQL"_s ? db.idColumnOf(table) : u"rowid"_s));
}

QStringList columnsOf(Database &db, const QString &table)
{
    return columnValues(db, u"SELECT name FROM pragma_table_info(?)"_s, {table});
}

// TempSelect as registers made before it had an id column of its own hold it, with two copies.
void makeOldScratchTable(Database &db)
{
    db.exec(u"DROP TABLE TempSelect"_s);
    db.exec(u"CREATE TABLE TempSelect (Teleph2 TEXT, Status2 TEXT, Name2 TEXT, AddressMemo2 TEXT, "
            "TelNoSpase2 TEXT, Sel2 TEXT, NumOld TEXT)"_s);
    // NumOld runs 7, then 3, so a migration that sorted by it would be noticed. Status2 is not
    // given and stays null, which shows what becomes of nulls.
    db.exec(
        u"INSERT INTO TempSelect (Teleph2, Name2, NumOld) VALUES ('1', 'Первая', '7'), ('2', 'Вторая', '3')"_s);
}

// A register large enough that a filter may keep many rows or few: a tenth "Застройщик", three fifths
// "Посредник"; three names in four begin with "Агенство", some in capitals; names and phones repeat.
constexpr int filterRegisterRows = 4000;

// Every value is worked out from the row's number, so each run makes the same register and the
// counts that the filters keep do not change.
void fillFilterRegister(Database &db)
{
    static const QStringList syllables = {u"ан"_s, u"бе"_s, u"ёл"_s, u"ки"_s, u"ло"_s, u"ма"_s, u"но"_s, u"ро"_s,
                                          u"ту"_s, u"чу"_s, u"юр"_s};
    RowBatch batch(db, RowBatch::Marks::Cleared);
    for (int i = 0; i < filterRegisterRows; ++i) {
        const int tenth = i % 10;
        // By the last digit of i: 3 gives the 400 rows of "Застройщик", 0, 1, 2, 4, 5 and 6 give
        // 2400 of "Посредник", and 7, 8 and 9 give 1200 of "Агенство".
        const QString status = tenth == 3 ? u"Застройщик"_s : tenth < 7 ? u"Посредник"_s : u"Агенство"_s;
        // Both indexes depend on i modulo 11 alone, so there are eleven words. For i = 1 they are
        // 7 and 5, "ро" and "ма", which makes "Рома"; for i = 0 both are 0 and the word is "Анан".
        QString word = syllables[(i * 7) % 11] + syllables[(i * 5) % 11];
        word[0] = word[0].toUpper();
        // With the word above, "ИП Анан" falls on multiples of both 4 and 11: 91 of the 4000 rows,
        // the few that the filter "ИП Ан*" keeps.
        QString name = i % 4 == 0 ? u"ИП "_s + word : u"Агенство "_s + word;
        if (i % 5 == 0)
            name = name.toUpper();
        // 37 and 1000 have no common factor, so a thousand rows in turn take each number from 500
        // to 1499 once and the whole register holds each phone four times. Equal phones make the
        // order fall back on Num.
        batch.add({QString::number(500 + (i * 37) % 1000), status, name, {}});
    }
    batch.commit();
}

// The ids of up to `count` rows of a view from its first row on, moving row by row.
QList<qint64> idsForwards(DataView &view, int count)
{
    QList<qint64> ids;
    // The size is tested after the step, so when `count` rows were read the view already stands on
    // the row after them, or at eof.
    for (view.first(); !view.eof() && ids.size() < count; view.next())
        ids.append(view.fieldInt(u"Num"_s));
    return ids;
}

// The ids of up to `count` rows ending at the view's last row, moving back row by row.
QList<qint64> idsBackwards(DataView &view, int count)
{
    QList<qint64> ids;
    // Prepending puts the ids back in the view's own order, so the result can be compared with the
    // tail of a list read forwards.
    for (view.last(); !view.bof() && ids.size() < count; view.prior())
        ids.prepend(view.fieldInt(u"Num"_s));
    return ids;
}

// The rows А, Б and В in a register of their own, and a view of them open in name order.
struct ThreeNames
{
    ThreeNames()
    {
        // The rows are stored before the view is opened, so it opens with А current; the tests
        // that use this struct count on that.
        for (const QString &name : {u"А"_s, u"Б"_s, u"В"_s})
            reg.addRow(u"1"_s, u"x"_s, name);
        table.setIndexName(u"NamePos"_s);
        table.open();
    }
    // Members are built in this order and destroyed in reverse: the register must exist before the
    // view takes its database, and the view must go before the register does.
    RegisterFixture reg;
    TableView table{reg.db(), u"Agenstvo"_s};
};

// Every row of a view, a page at a time, the current row left where it is.
QList<ViewRow> allRows(const DataView &view)
{
    QList<ViewRow> rows;
    // 97 does not divide the big register's 4000 rows: there are 41 full pages and a last one of
    // 23, so a short page is read as well.
    ViewPages pages(view, 97);
    while (const ViewRow *row = pages.next())
        rows.append(*row);
    return rows;
}

// The SQL of every statement the database runs while the tracer lives.
class StatementTracer
{
public:
    // On a server register there is no file connection to trace, and nothing is recorded.
    explicit StatementTracer(Database &db) : m_handle(ServerRegister::active() ? nullptr : SqliteEngine::handle(db))
    {
        // SQLite keeps `this` and hands it back on each statement, so the tracer has to stay where
        // it is until stop() and must not outlive the database.
        if (m_handle)
            sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTracer::traced, this);
    }
    // Without this the connection would go on calling into an object that no longer exists, for
    // instance after a failed check left the test early.
    ~StatementTracer() { stop(); }
    // May be called more than once, as the destructor calls it again. What was recorded stays
    // readable. Stop before asking for plans: planOf runs on the same connection, and its
    // statements would be added to the set while a loop walks it.
    void stop()
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }
    // A set, so a text that ran many times is there once, and neither the order nor the number of
    // runs can be told from it.
    const QSet<QString> &statements() const { return m_statements; }

private:
    static int traced(unsigned, void *context, void *statement, void *)
    {
        // sqlite3_sql gives the text with its question marks in place, not the bound values. That
        // makes repeated seeks one entry and lets the tests count the parameters to bind for a
        // plan.
        static_cast<StatementTracer *>(context)->m_statements.insert(
            QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
        return 0;
    }
    // Null on a server register; both the start and the stop test it, so there the tracer does
    // nothing.
    sqlite3 *m_handle;
    QSet<QString> m_statements;
};

} // namespace

// Qt Test runs the private slots in turn. A slot whose name ends in _data fills the table for the
// slot named without it, which then runs once for each row. The tests make their own registers,
// save for the two filter tests that share one over their rows through the members at the end.
class ViewsTest : public QObject
{
    Q_OBJECT
private slots:
    void firstRunCreatesTheRegister();
    void missingTableIsCreatedAndRowsKept();
    void damagedFileIsRefusedUntouched_data();
    void damagedFileIsRefusedUntouched();
    void refusedFileIsLeftUntouched_data();
    void refusedFileIsLeftUntouched();
    void failedFirstStartLeavesNothing();
    void keysOfRowsAnotherProgramUpdated();
    void keysLeftStaleWhileOpenAreFilled();
    void russianOrderIgnoresCase();
    void postMovesTheRowInItsOrder();
    void movingOffAnEditedRowSavesIt();
    void deleteMakesTheNextRowCurrent();
    void numbersAreNeverReused();
    void scratchIdsAreNeverReused();
    void oldScratchTableIsMigrated();
    void manyRowsWrittenElsewhereGetKeys();
    void oldStatusListIsMigrated();
    void oldScratchTableIsReadWhenReadOnly();
    void refreshKeepsTheCurrentRow();
    void pendingEditBelongsToItsRow_data();
    void pendingEditBelongsToItsRow();
    void readOnlyRefusesEveryChange();
    void emptyFieldsReadAsEmptyText();
    void filter_data();
    void filter();
    void keySearch_data();
    void keySearch();
    void fixedStatements();
    void seeksUseIndexes_data();
    void seeksUseIndexes();
    void filteredOrders_data();
    void filteredOrders();
    void prefixOfWholeValues_data();
    void prefixOfWholeValues();
    void copyOfMarkedRowsReadsTheMarks();

private:
    std::unique_ptr<RegisterFixture> m_filterRegister; // built once: the filter tests only read it
    std::unique_ptr<RegisterFixture> m_prefixRegister; // likewise
};

// Opens an alias directory that does not exist yet, twice. The first time makes the directory, the
// register and read.me and enters the directory; the second must find a register that is no longer
// new.
void ViewsTest::firstRunCreatesTheRegister()
{
    QTemporaryDir dir;
    const QString alias = QDir(dir.path()).filePath(u"AgenstvoVivazu"_s);
    std::unique_ptr<Database> opened = Alias::openRegister(alias);
    QVERIFY(opened->isNew());
    QCOMPARE(QDir::currentPath(), alias);
    QFile help(QDir(alias).filePath(u"read.me"_s));
    QVERIFY(help.open(QIODevice::ReadOnly));
    QVERIFY(help.size() > 0);

    // Afterwards read.me is the operator's file: one deleted later is not put back.
    opened.reset();
    QVERIFY(QFile::remove(help.fileName()));
    // The first database has been let go of above. Without that it would still be open while this
    // one is made, since the right side runs before the assignment drops the old value.
    opened = Alias::openRegister(alias);
    QVERIFY(!opened->isNew());
    QVERIFY(!QFile::exists(help.fileName()));
    Database &db = *opened;
    // A table may be named with .db at its end and in other letters: stat.db, AGENSTVO.DB and
    // TempSelect.DB are all accepted in this test.
    TableView stat(db, u"stat.db"_s);
    stat.setIndexName(u"st"_s);
    stat.open();
    QStringList statuses;
    for (stat.first(); !stat.eof(); stat.next())
        statuses.append(stat.field(u"Status"_s));
    QCOMPARE(statuses, (QStringList{u"Агенство"_s, u"Посредник"_s}));
    TableView agenstvo(db, u"AGENSTVO.DB"_s);
    // Sel is the last of the seven fields, at index 6; emptyFieldsReadAsEmptyText reads and sets
    // it by that number.
    QCOMPARE(agenstvo.fieldNames().value(6), u"Sel"_s);
    QCOMPARE(agenstvo.fieldNames().size(), 7);
    // The view shows seven fields only. The id and VersionOld columns, which
    // oldScratchTableIsMigrated finds in the table, are not among them.
    QCOMPARE(TableView(db, u"TempSelect.DB"_s).fieldNames(),
             (QStringList{u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"AddressMemo2"_s, u"TelNoSpase2"_s, u"Sel2"_s,
                          u"NumOld"_s}));
    // An unknown table is refused when the view is made; it does not wait for open().
    QVERIFY_THROWS_EXCEPTION(StoreError, TableView(db, u"Other"_s));
}

// A start makes what is missing and leaves the rest: the dropped status list comes back with its
// two first statuses while the row in Agenstvo stays.
void ViewsTest::missingTableIsCreatedAndRowsKept()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"1"_s, u"Агенство"_s, u"А"_s);
    reg.db().exec(u"DROP TABLE stat"_s);
    reg.db().exec(u"DELETE FROM TempSelect"_s);
    reg.reopen();
    QCOMPARE(reg.count(u"stat"_s), 2);
    QCOMPARE(reg.stored(num, u"Name"_s), u"А"_s);
    // Rows written by another tool without the store's sort keys get them on the next start.
    reg.db().exec(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('2', 'x', 'Ёж')"_s);
    reg.reopen();
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    QCOMPARE(namesInOrder(table), (QStringList{u"А"_s, u"Ёж"_s}));
}

// The number picks the case of the switch in the test. The first two spoil the start of the file,
// and the last two leave it whole, which is why the messages differ.
void ViewsTest::damagedFileIsRefusedUntouched_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("says");
    QTest::newRow("not a database") << 0 << u"не является базой данных"_s;
    QTest::newRow("clobbered header") << 1 << u"не является базой данных"_s;
    QTest::newRow("truncated") << 2 << u"повреждён"_s;
    QTest::newRow("overwritten pages") << 3 << u"повреждён"_s;
}

// Makes a sound register, closes it, spoils its file and hashes the bytes. Opening must then throw
// with the file's path and the reason, and the hash must be the same afterwards.
void ViewsTest::damagedFileIsRefusedUntouched()
{
    QFETCH(int, damage);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString::fromUtf16(Database::fileName));
    {
        Database db(dir.path());
        // One transaction holds all 3000 rows, enough for the middle of the file to be rows and
        // index pages. The block around it closes the database before the file is touched from
        // outside.
        Database::Transaction transaction(db);
        for (int i = 0; i < 3000; ++i)
            db.exec(u"INSERT INTO Agenstvo (Teleph, Name, NameKey) VALUES (?, ?, ?)"_s,
                    {QString::number(i), u"Имя %1"_s.arg(i), u"имя %1"_s.arg(i)});
        transaction.commit();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    switch (damage) {
    case 0:
        file.resize(0);
        file.write(QByteArray(5000, 'x'));
        break;
    case 1:
        // These are 16 bytes written at position 0, just the length of the text by which SQLite
        // knows its files; the pages behind stay as they were.
        file.write("garbage garbage!");
        break;
    case 2:
        // The beginning stays whole, so the file still passes for a database and the loss has to
        // be noticed from what follows.
        file.resize(size / 2);
        break;
    case 3:
        file.seek(size / 2);
        file.write(QByteArray(8192, '\xA5'));
        break;
    }
    file.close();
    // Taken after close(), so that the damage is in the file and not still in a buffer.
    const QByteArray before = fileHash(path);
    try {
        Database db(dir.path());
        QFAIL("a damaged register was opened");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().startsWith(u"Не удалось открыть базу данных %1. "_s.arg(path)),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
    }
    QCOMPARE(fileHash(path), before);
}

void ViewsTest::refusedFileIsLeftUntouched_data()
{
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QString>("says");
    QTest::newRow("another program's tables") << QByteArray("CREATE TABLE people (name TEXT, phone TEXT);"
                                                            "INSERT INTO people VALUES ('a', '1'), ('b', '2');")
                                              << u"нет таблицы Agenstvo"_s;
    // A whole Agenstvo table with a row in it. The cases built on it fail only for the second
    // table they add, so the message must name that one.
    const QByteArray oldRegister = "CREATE TABLE Agenstvo (Num INTEGER PRIMARY KEY, Teleph TEXT, Status TEXT, "
                                   "Name TEXT, Address TEXT, TelNoSpase TEXT, Sel TEXT);"
                                   "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1-2', 'x', 'Имя');";
    QTest::newRow("scratch table without NumOld")
        << oldRegister + "CREATE TABLE TempSelect (Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2);"
        << u"В таблице TempSelect нет поля NumOld."_s;
    QTest::newRow("register without Sel")
        << QByteArray("CREATE TABLE Agenstvo (Num INTEGER PRIMARY KEY, Teleph, Status, Name, Address, TelNoSpase);")
        << u"В таблице Agenstvo нет поля Sel."_s;
    QTest::newRow("status list without Status") << oldRegister + "CREATE TABLE stat (Name TEXT);"
                                                << u"В таблице stat нет поля Status."_s;
}

// A file that is not the register, or a register the store cannot use, is refused before anything is
// written to it.
void ViewsTest::refusedFileIsLeftUntouched()
{
    QFETCH(QByteArray, made);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString::fromUtf16(Database::fileName));
    sqlite3 *other = nullptr;
    // The file is made with the SQLite library alone, so it holds nothing that the store would
    // have added.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, made.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const QByteArray before = fileHash(path);
    try {
        // Opened through the alias, as at a start, because that path also writes the help text: a
        // refusal has to come before read.me as well.
        Alias::openRegister(dir.path());
        QFAIL("the file was opened as a register");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
    }
    QCOMPARE(fileHash(path), before);
    // The database is the only file in the directory: no help text and no journal were left beside
    // it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{QString::fromUtf16(Database::fileName)}));
}

// A full disk at the first start leaves no file; the next start makes the register, help text included.
void ViewsTest::failedFirstStartLeavesNothing()
{
    QTemporaryDir dir;
    struct rlimit was {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &was), 0);
    // Writing past the size limit raises SIGXFSZ, which would end the test program. Ignored, it
    // lets the write fail with an error instead, and the store meets that as it would a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = was;
    // Only the soft limit is lowered, to 2 KB, too little for the new register. The hard limit
    // stays, so the old value can be set again. The limit holds for the whole process, not just
    // for this file.
    tiny.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString message;
    try {
        Alias::openRegister(dir.path());
    } catch (const StoreError &error) {
        message = error.message();
    }
    // Put back before the checks below: a failing check leaves the function at once, and the later
    // tests would then run with the tiny limit.
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    // The message is still empty when nothing was thrown, so this check also fails if the register
    // was made in spite of the limit.
    QVERIFY2(message.contains(u"нет места"_s), qPrintable(message));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

    std::unique_ptr<Database> db = Alias::openRegister(dir.path());
    QVERIFY(db->isNew());
    QVERIFY(QFileInfo(QDir(dir.path()).filePath(u"read.me"_s)).size() > 0);
}

// Another program (the sqlite3 shell) changing ordered fields leaves their keys stale; the next start
// fills them in, so the row sorts, is found and is filtered by its new values. The store's own saves keep
// their keys, also when a change leaves the key as it was.
void ViewsTest::keysOfRowsAnotherProgramUpdated()
{
    RegisterFixture reg;
    const qint64 alpha = reg.addRow(u"1"_s, u"Агенство"_s, u"альфа"_s);
    const qint64 boris = reg.addRow(u"2"_s, u"Посредник"_s, u"Борис"_s);
    QVERIFY(saveThroughView(reg.db(), boris, u"Name"_s, u"БОРИС"_s));
    // "Борис" and "БОРИС" have the same sort key, so the save wrote the key it found. It must not
    // be taken for a change made without a key and left empty.
    QCOMPARE(reg.stored(boris, u"NameKey"_s), TextFold::sortKey(u"Борис"_s));

    reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = 'Юрта', Status = 'Посредник' WHERE Num = %1; "
                            "UPDATE stat SET Status = 'Ярмарка' WHERE Status = 'Агенство'"_s.arg(alpha));
    reg.reopen();

    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    QCOMPARE(namesInOrder(table), (QStringList{u"БОРИС"_s, u"Юрта"_s}));
    table.findNearest(u"ю"_s);
    QCOMPARE(table.field(u"Name"_s), u"Юрта"_s);
    table.setFilterCondition(u"Name"_s, u"юрта"_s);
    table.setFiltered(true);
    QCOMPARE(namesInOrder(table), QStringList{u"Юрта"_s});
    // The filter is on already, so the new condition works at once. It replaces the one on Name:
    // were "юрта" still asked for, БОРИС would be missing here.
    table.setFilterCondition(u"Status"_s, u"посредник"_s);
    QCOMPARE(namesInOrder(table), (QStringList{u"БОРИС"_s, u"Юрта"_s}));
    // Both rows are "Посредник" by now. A row found here would mean that the first one's status
    // key was still the old one.
    table.setFilterCondition(u"Status"_s, u"Агенство"_s);
    QCOMPARE(namesInOrder(table), QStringList());

    TableView statuses(reg.db(), u"stat"_s);
    statuses.setIndexName(u"st"_s);
    statuses.open();
    statuses.findNearest(u"я"_s);
    QCOMPARE(statuses.field(u"Status"_s), u"Ярмарка"_s);
    statuses.first();
    // The entry that used to be first was renamed to "Ярмарка" and has moved behind "Посредник",
    // so its new key is used in this order too.
    QCOMPARE(statuses.field(u"Status"_s), u"Посредник"_s);
}

void ViewsTest::russianOrderIgnoresCase()
{
    RegisterFixture reg;
    for (const QString &name : {u"яблоко"_s, u"Ёлкин"_s, u"банк"_s, u"Банк"_s, u"Жуков"_s, u"Елена"_s, u"Ален"_s})
        reg.addRow(u"1"_s, u"Агенство"_s, name);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    // "банк" and "Банк" are equal when case is ignored, and stand in the order they were added. Ё
    // counts as Е: Елена and Ёлкин differ only at the third letter, е before к, and both come
    // before Ж.
    QCOMPARE(namesInOrder(table),
             (QStringList{u"Ален"_s, u"банк"_s, u"Банк"_s, u"Елена"_s, u"Ёлкин"_s, u"Жуков"_s, u"яблоко"_s}));
}

void ViewsTest::postMovesTheRowInItsOrder()
{
    RegisterFixture reg;
    for (const QString &name : {u"А"_s, u"Б"_s, u"В"_s, u"Г"_s})
        reg.addRow(u"1"_s, u"x"_s, name);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    table.next(); // Б
    table.edit();
    table.setField(u"Name"_s, u"Д"_s);
    table.post();
    QCOMPARE(table.field(u"Name"_s), u"Д"_s); // the saved row stays current, at its new place
    table.next();
    QVERIFY(table.eof());
    // At eof the last row, Д, is still the current one, so a single step back gives Г. Were the
    // view past its end, this step would give Д.
    table.prior();
    QCOMPARE(table.field(u"Name"_s), u"Г"_s);

    // An inserted row takes its place in the order when saved.
    table.first();
    table.insert();
    // The rows are now А, В, Г and Д, since Б was renamed. "Бб" belongs between А and В, wherever
    // insert() was called.
    table.setField(u"Name"_s, u"Бб"_s);
    QCOMPARE(table.state(), ViewState::Insert);
    table.post();
    table.next();
    QCOMPARE(table.field(u"Name"_s), u"В"_s);
}

// Leaving a row is what saves it: a step, a jump or closing the view all do. Only a new row in
// which nothing was typed is thrown away.
void ViewsTest::movingOffAnEditedRowSavesIt()
{
    RegisterFixture reg;
    const qint64 a = reg.addRow(u"1"_s, u"x"_s, u"А"_s);
    reg.addRow(u"2"_s, u"x"_s, u"Б"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    table.edit();
    table.setField(u"Teleph"_s, u"99"_s);
    QCOMPARE(reg.stored(a, u"Teleph"_s), u"1"_s); // nothing is written before the row is left
    table.next();
    QCOMPARE(reg.stored(a, u"Teleph"_s), u"99"_s);

    // An untouched new row is dropped, not saved, when the view moves on.
    const qint64 rows = reg.count(u"Agenstvo"_s);
    table.insert();
    table.first();
    QCOMPARE(reg.count(u"Agenstvo"_s), rows);
    // Closing saves a pending edit as well.
    table.edit();
    table.setField(u"Teleph"_s, u"77"_s);
    table.close();
    QCOMPARE(reg.stored(a, u"Teleph"_s), u"77"_s);
}

void ViewsTest::deleteMakesTheNextRowCurrent()
{
    ThreeNames names;
    TableView &table = names.table;
    table.remove();
    QCOMPARE(table.field(u"Name"_s), u"Б"_s);
    table.last();
    // No row follows В, so the one before it becomes current. The next removal takes the only row
    // left, after which the view is at both ends at once.
    table.remove();
    QCOMPARE(table.field(u"Name"_s), u"Б"_s);
    table.remove();
    QVERIFY(table.isEmpty());
    QVERIFY(table.eof() && table.bof());
    // With no current row there is nothing to remove, and that is an error, not a call without
    // effect.
    QVERIFY_THROWS_EXCEPTION(StoreError, table.remove());
}

void ViewsTest::numbersAreNeverReused()
{
    RegisterFixture reg;
    reg.addRow(u"1"_s, u"x"_s, u"А"_s);
    const qint64 last = reg.addRow(u"1"_s, u"x"_s, u"Б"_s);
    // The highest number is the one taken away. SQLite without AUTOINCREMENT gives a new row the
    // largest number in use plus one, and would hand this one out again.
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {last});
    reg.reopen();
    QVERIFY(reg.addRow(u"1"_s, u"x"_s, u"В"_s) > last);
}

// Like numbersAreNeverReused, for the copies: all of them are deleted, so an id counted from the
// rows in the table would start over.
void ViewsTest::scratchIdsAreNeverReused()
{
    RegisterFixture reg;
    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    scratch.append();
    scratch.setField(u"NumOld"_s, u"1"_s);
    scratch.post();
    // The id is not one of the view's fields; it is read from the current row's place.
    const qint64 first = scratch.currentPlace().id;
    Statement(reg.db(), FixedStatement::EmptyScratch).run();
    // On a server the copies are the session's own, and a new session starts without any.
    if (!reg.onServer())
        reg.reopen();
    TableView again(reg.db(), u"TempSelect"_s);
    again.open();
    again.append();
    again.setField(u"NumOld"_s, u"1"_s);
    again.post();
    QVERIFY(again.currentPlace().id > first);
}

// The copies of an older register move into a table with an id column of its own, in their order.
void ViewsTest::oldScratchTableIsMigrated()
{
    RegisterFixture reg;
    if (reg.onServer())
        QSKIP("an older register is a file");
    makeOldScratchTable(reg.db());
    reg.reopen();
    QCOMPARE(columnsOf(reg.db(), u"TempSelect"_s),
             (QStringList{u"id"_s, u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"AddressMemo2"_s,
                          u"TelNoSpase2"_s, u"Sel2"_s, u"NumOld"_s, u"VersionOld"_s}));
    QCOMPARE(columnOf(reg.db(), u"TempSelect"_s, u"Name2"_s), (QStringList{u"Первая"_s, u"Вторая"_s}));
    QCOMPARE(columnOf(reg.db(), u"TempSelect"_s, u"NumOld"_s), (QStringList{u"7"_s, u"3"_s}));
    // The nulls of the old table reach this list as empty text through columnOf, and to QString a
    // null and an empty text are equal.
    QCOMPARE(columnOf(reg.db(), u"TempSelect"_s, u"Status2"_s), (QStringList{QString(), QString()}));
    // One schema entry begins with the table's name, the table itself: nothing made for the move
    // under a like name was left behind.
    QCOMPARE(reg.count(u"sqlite_schema WHERE name LIKE 'TempSelect%'"_s), 1);

    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    scratch.last();
    const qint64 last = scratch.currentPlace().id;
    Statement(reg.db(), FixedStatement::EmptyScratch).run();
    scratch.append();
    scratch.setField(u"Name2"_s, u"Новая"_s);
    scratch.post();
    // The new id goes on from those given to the moved rows although they are all deleted, so a
    // migrated table keeps the rule that scratchIdsAreNeverReused checks.
    QVERIFY(scratch.currentPlace().id > last);
    reg.reopen(); // a migrated table is left as it is
    QCOMPARE(columnOf(reg.db(), u"TempSelect"_s, u"Name2"_s), QStringList{u"Новая"_s});
}

// Many rows written by another program at once get their keys in one pass that rebuilds each order's
// index; the orders and the indexes are as the store keeps them.
// Another program renaming a row while the register is open leaves its name key empty: filling the keys
// left stale, as a refresh does, sorts it by its new name. It finds such rows through the key indexes,
// not by reading the whole register, and finding none it writes nothing.
void ViewsTest::keysLeftStaleWhileOpenAreFilled()
{
    RegisterFixture reg;
    const qint64 alpha = reg.addRow(u"1"_s, u"Агенство"_s, u"Альфа"_s);
    reg.addRow(u"2"_s, u"Посредник"_s, u"Борис"_s);
    reg.addRow(u"3"_s, u"Посредник"_s, u"Вега"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    reg.runAsAnotherProgram(
        u"UPDATE Agenstvo SET Name = 'Юрта', Status = 'Ярмарка' WHERE Num = %1"_s.arg(alpha));
    // A view's own refresh reads the rows again but fills no keys; the check below finds the name
    // key still empty.
    table.refresh();
    QCOMPARE(reg.stored(alpha, u"NameKey"_s), QString());

    // Traces the filling alone. The refreshes and order changes around it run their own
    // statements, which are not to be judged here.
    StatementTracer tracer(reg.db());
    reg.db().fillKeysLeftStale();
    tracer.stop();
    table.refresh();
    QCOMPARE(namesInOrder(table), (QStringList{u"Борис"_s, u"Вега"_s, u"Юрта"_s}));
    QCOMPARE(reg.stored(alpha, u"StatusKey"_s), TextFold::sortKey(u"Ярмарка"_s));
    // Two rows share "Посредник" and stand by Num, Борис then Вега; Юрта follows with "Ярмарка".
    // Had only the name key been filled, it would not be last in this order.
    table.setIndexName(u"StatusPos"_s);
    QCOMPARE(namesInOrder(table), (QStringList{u"Борис"_s, u"Вега"_s, u"Юрта"_s}));

    StatementTracer again(reg.db());
    reg.db().fillKeysLeftStale();
    again.stop();
    if (ServerRegister::active())
        return; // the plans read here are SQLite's
    QVERIFY(!tracer.statements().isEmpty());
    for (const QString &sql : tracer.statements()) {
        if (!sql.contains(u"Agenstvo"_s) || sql.startsWith(u"--"_s))
            continue;
        // A plan needs a value for each question mark, but no row is read, so "1" will do for all
        // of them.
        const QStringList plan = planOf(reg.db(), sql, QVariantList(sql.count(u'?'), u"1"_s));
        // SQLite writes SCAN for reading a table or an index from end to end and SEARCH for going
        // to a key. One SCAN here would make each refresh slower as the register grows.
        QVERIFY2(std::none_of(plan.cbegin(), plan.cend(),
                              [](const QString &line) { return line.startsWith(u"SCAN"_s); }),
                 qPrintable(plan.join(u" | "_s) + u"  <-  "_s + sql));
    }
    // The second filling had nothing to do, so each statement has to be a SELECT. Even a BEGIN
    // would fail this.
    for (const QString &sql : again.statements())
        QVERIFY2(sql.startsWith(u"SELECT"_s), qPrintable(sql));
}

// The rows come in as another program would write them, with no keys. The next start must give
// each row all three, and the file's order indexes must be there afterwards.
void ViewsTest::manyRowsWrittenElsewhereGetKeys()
{
    RegisterFixture reg;
    // The recursion counts from 1 to 25000 and makes a row of each number. Rows 7 and 8 get the
    // names that test the order; the others are "Юг" and their number.
    reg.runAsAnotherProgram(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
                            "INSERT INTO Agenstvo (Teleph, Status, Name) SELECT i, 'Посредник', "
                            "CASE i WHEN 7 THEN 'Ёлка' WHEN 8 THEN 'ель' ELSE 'Юг ' || i END FROM n"_s);
    reg.reopen();
    QCOMPARE(reg.count(u"Agenstvo WHERE NameKey = '' OR StatusKey = '' OR TelephKey = ''"_s), 0);
    if (!reg.onServer())
        QCOMPARE(reg.count(u"sqlite_schema WHERE type = 'index' AND name IN ('NamePos', 'TelephPos', 'StatusPos')"_s),
                 3);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    // Ёлка comes before ель because ё counts as е and л is shared, so к against ь decides.
    QCOMPARE(table.field(u"Name"_s), u"Ёлка"_s); // ё stands with е, case ignored
    table.next();
    QCOMPARE(table.field(u"Name"_s), u"ель"_s);
    // "Юг 25000" also begins with the text sought, but the shorter name sorts first. "Юг 250"
    // comes before the text and is passed over.
    table.findNearest(u"юг 2500"_s);
    QCOMPARE(table.field(u"Name"_s), u"Юг 2500"_s);
}

// A status list made before it had an id column of its own gets one, with its rows, order and trigger.
void ViewsTest::oldStatusListIsMigrated()
{
    RegisterFixture reg;
    if (reg.onServer())
        QSKIP("an older register is a file");
    reg.db().exec(u"DROP TABLE stat"_s);
    reg.db().exec(u"CREATE TABLE stat (Status TEXT, StatusKey TEXT NOT NULL DEFAULT '')"_s);
    reg.db().exec(u"INSERT INTO stat (Status) VALUES ('Посредник'), ('Свой'), ('Агенство')"_s);
    reg.reopen();
    QCOMPARE(columnsOf(reg.db(), u"stat"_s).first(), u"id"_s);
    QCOMPARE(columnOf(reg.db(), u"stat"_s, u"Status"_s), (QStringList{u"Посредник"_s, u"Свой"_s, u"Агенство"_s}));
    // The index st and the trigger belong to the table and go when it is dropped, so the start has
    // to make both again.
    QCOMPARE(reg.count(u"sqlite_schema WHERE name IN ('st', 'statStatusKeyStale')"_s), 2);
    TableView statuses(reg.db(), u"stat"_s);
    statuses.setIndexName(u"st"_s);
    statuses.open();
    QStringList inOrder;
    for (statuses.first(); !statuses.eof(); statuses.next())
        inOrder.append(statuses.field(u"Status"_s));
    // The rows were inserted without keys. Had these stayed empty, all three would be equal in
    // this order and "Посредник", stored first, would lead.
    QCOMPARE(inOrder, (QStringList{u"Агенство"_s, u"Посредник"_s, u"Свой"_s}));
}

void ViewsTest::oldScratchTableIsReadWhenReadOnly()
{
    RegisterFixture reg;
    if (reg.onServer())
        QSKIP("an older register is a file");
    makeOldScratchTable(reg.db());
    const QString file = reg.db().filePath();
    // A file whose mode grants nobody writing is opened read-only, even for root.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    reg.reopen();
    QVERIFY(reg.db().isReadOnly());
    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    // The view reads the old table as it stands: without an id column the two copies still come in
    // their stored order, 7 and then 3.
    QCOMPARE(scratch.recordCount(), 2);
    QCOMPARE(scratch.field(u"Name2"_s), u"Первая"_s);
    scratch.next();
    QCOMPARE(scratch.field(u"NumOld"_s), u"3"_s);
    // The table has not been moved to its new form, as that would mean writing to the file.
    QVERIFY(!columnsOf(reg.db(), u"TempSelect"_s).contains(u"id"_s));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
}

void ViewsTest::refreshKeepsTheCurrentRow()
{
    ThreeNames names;
    auto &[reg, table] = names;
    table.next();
    reg.addRow(u"1"_s, u"x"_s, u"Аа"_s); // written through another view
    // The count is asked of the database, so the fourth row shows in it before the view is
    // refreshed.
    QCOMPARE(table.recordCount(), 4);
    table.refresh();
    QCOMPARE(table.field(u"Name"_s), u"Б"_s);
    // The new row has taken its place between А and Б, although it was added last and the current
    // row did not change.
    table.prior();
    QCOMPARE(table.field(u"Name"_s), u"Аа"_s);
    table.next();
    // The current row deleted elsewhere: refresh lands on the nearest row after it.
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Name = 'Б'"_s);
    table.refresh();
    QCOMPARE(table.field(u"Name"_s), u"В"_s);
}

void ViewsTest::pendingEditBelongsToItsRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("rowGoes");
    // The three tables a view can edit, each with a text field to type into. With the row gone or
    // kept this makes six runs.
    const QList<std::pair<QString, QString>> tables = {
        {u"Agenstvo"_s, u"Teleph"_s}, {u"TempSelect"_s, u"Teleph2"_s}, {u"stat"_s, u"Status"_s}};
    for (const auto &[table, field] : tables) {
        QTest::addRow("%s, its row gone", qPrintable(table)) << table << field << true;
        QTest::addRow("%s, another row gone", qPrintable(table)) << table << field << false;
    }
}

// Every row is removed and new rows take their place, or only another row goes: a pending edit is saved
// into its own row while that row exists, and nowhere once it has gone.
void ViewsTest::pendingEditBelongsToItsRow()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(bool, rowGoes);
    RegisterFixture reg;
    // A new register already has two statuses in stat, and the comparisons below expect only the
    // rows added here.
    reg.db().exec(u"DELETE FROM %1"_s.arg(table));
    TableView other(reg.db(), table);
    other.open();
    auto add = [&](const QString &value) {
        other.append();
        other.setField(field, value);
        other.post();
    };
    add(u"а"_s);
    add(u"б"_s);
    TableView view(reg.db(), table);
    view.open();
    view.last();
    view.edit();
    view.setField(field, u"набрано"_s);

    // `other` removes а, and б, the row being edited in `view`, becomes its current one. A second
    // remove() therefore takes the edited row itself.
    other.first();
    other.remove();
    if (rowGoes) {
        other.remove();
        add(u"в"_s);
        add(u"г"_s);
    } else {
        add(u"в"_s);
    }
    view.commitPending();

    QCOMPARE(view.state(), ViewState::Browse);
    const QStringList stored = columnOf(reg.db(), table, field);
    if (rowGoes) {
        // The typed text is in neither new row. It would be if a new row had been given the id of
        // the old one, or if the edit were saved by position.
        QCOMPARE(stored, (QStringList{u"в"_s, u"г"_s}));
        // The view has left the lost row and stands on one that exists.
        QVERIFY2(stored.contains(view.field(field)), qPrintable(view.field(field)));
    } else {
        // Only а was taken away, so the edited row is now first and holds the typed text, with the
        // new row behind it.
        QCOMPARE(stored, (QStringList{u"набрано"_s, u"в"_s}));
        QCOMPARE(view.field(field), u"набрано"_s);
    }
}

void ViewsTest::readOnlyRefusesEveryChange()
{
    RegisterFixture reg;
    const qint64 a = reg.addRow(u"1"_s, u"x"_s, u"А"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QVERIFY_THROWS_EXCEPTION(StoreError, table.edit());
    QVERIFY_THROWS_EXCEPTION(StoreError, table.insert());
    QVERIFY_THROWS_EXCEPTION(StoreError, table.remove());
    QVERIFY_THROWS_EXCEPTION(StoreError, table.setField(u"Name"_s, u"Б"_s));
    QueryView selection(reg.db(), FixedStatement::SelectionQuery);
    // A query's rows cannot be edited whatever is set here: edit() still throws below.
    selection.setReadOnly(false);
    selection.open();
    // On a file this marks the row, so the edit is refused on a query that has a row and not just
    // because it is empty.
    reg.db().exec(u"UPDATE Agenstvo SET Sel = '1'"_s);
    selection.refresh();
    QVERIFY_THROWS_EXCEPTION(StoreError, selection.edit());
    QCOMPARE(reg.stored(a, u"Name"_s), u"А"_s);
    QCOMPARE(selection.fieldNames(), (QStringList{u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s}));
}

void ViewsTest::emptyFieldsReadAsEmptyText()
{
    RegisterFixture reg;
    // A null name is stored as SQL null, which the fixture shows as "<null>". The view gives empty
    // text for it, so its callers need not tell the two apart.
    const qint64 a = reg.addRow(u"1"_s, u"x"_s, QString());
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    QVERIFY(table.field(u"Name"_s).isEmpty());
    QCOMPARE(table.field(6), QString());
    QCOMPARE(reg.stored(a, u"Name"_s), u"<null>"_s);
    table.edit();
    table.setField(6, u"1"_s);
    // The row's number cannot be set, even during an edit. The refusal leaves the edit open, and
    // the post below still saves the mark set before it.
    QVERIFY_THROWS_EXCEPTION(StoreError, table.setField(u"Num"_s, u"5"_s));
    table.post();
    QCOMPARE(reg.stored(a, u"Sel"_s), u"1"_s);
    QCOMPARE(table.fieldInt(u"Num"_s), a);
    // An empty name is not read as 0: asking for a number where there is none is an error.
    QVERIFY_THROWS_EXCEPTION(StoreError, table.fieldInt(u"Name"_s));
}

void ViewsTest::filter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");
    // The whole value has to match. "Агентство недвижимости" is spelled with one more т and is
    // found only by the prefix "Аген", which both spellings share. The expected names stand in
    // name order.
    QTest::newRow("small letters") << u"Status"_s << u"агенство"_s << QStringList{u"Бета"_s, u"Гамма"_s};
    QTest::newRow("prefix") << u"Status"_s << u"Аген*"_s << QStringList{u"Альфа"_s, u"Бета"_s, u"Гамма"_s};
    QTest::newRow("prefix, other case") << u"Status"_s << u"аГЕН*"_s << QStringList{u"Альфа"_s, u"Бета"_s, u"Гамма"_s};
    QTest::newRow("star alone is a value") << u"Status"_s << u"*"_s << QStringList{u"Дельта"_s};
    QTest::newRow("quote inside") << u"Name"_s << u"о'нил"_s << QStringList{u"О'Нил"_s};
    // The orders put ё with е, but a filter tells the two letters apart, so "елкин" does not find
    // Ёлкин.
    QTest::newRow("e and yo differ") << u"Name"_s << u"елкин"_s << QStringList{};
    QTest::newRow("yo ignores case") << u"Name"_s << u"ЁЛКИН"_s << QStringList{u"Ёлкин"_s};
    // To SQL's LIKE this pattern would mean any text of at least one letter, and each row here
    // would match.
    QTest::newRow("percent and underscore are letters") << u"Name"_s << u"%_"_s << QStringList{};
    QTest::newRow("no match") << u"Status"_s << u"Нет"_s << QStringList{};
}

void ViewsTest::filter()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, names);
    RegisterFixture reg;
    reg.addRow(u"1"_s, u"Агенство"_s, u"Бета"_s);
    reg.addRow(u"2"_s, u"АГЕНСТВО"_s, u"Гамма"_s);
    reg.addRow(u"3"_s, u"Агентство недвижимости"_s, u"Альфа"_s);
    reg.addRow(u"4"_s, u"*"_s, u"Дельта"_s);
    reg.addRow(u"5"_s, u"Посредник"_s, u"О'Нил"_s);
    reg.addRow(u"6"_s, u"Посредник"_s, u"Ёлкин"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    table.next();
    table.setFilterCondition(field, value);
    table.setFiltered(true);
    QCOMPARE(namesInOrder(table), names);
    QCOMPARE(table.recordCount(), names.size());
    table.setFiltered(false);
    QCOMPARE(table.recordCount(), 6);
    QCOMPARE(table.field(u"Name"_s), u"Альфа"_s); // switching the filter goes to the first row
}

void ViewsTest::keySearch_data()
{
    // Holds a field's name, not an index's: the test gives it to setIndexFieldNames, which picks
    // the order of that field.
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("found");
    QTest::newRow("first letter") << u"Name"_s << u"б"_s << u"банк"_s;
    QTest::newRow("capital finds small") << u"Name"_s << u"БАНК"_s << u"банк"_s;
    // No name begins so. "банк" sorts before "Бв", and the next name, Вега, is where the search
    // stops.
    QTest::newRow("between") << u"Name"_s << u"Бв"_s << u"Вега"_s;
    QTest::newRow("empty goes to the first row") << u"Name"_s << QString() << u"Альфа"_s;
    // With no row at or after the text the search stays on the last row, so a view that has rows
    // always gets a current one.
    QTest::newRow("after every value") << u"Name"_s << u"ЯЯЯ"_s << u"Вега"_s;
    QTest::newRow("status") << u"Status"_s << u"п"_s << u"Вега"_s;
}

void ViewsTest::keySearch()
{
    QFETCH(QString, index);
    QFETCH(QString, value);
    QFETCH(QString, found);
    RegisterFixture reg;
    reg.addRow(u"1"_s, u"Агенство"_s, u"Альфа"_s);
    reg.addRow(u"2"_s, u"Агенство"_s, u"банк"_s);
    reg.addRow(u"3"_s, u"Посредник"_s, u"Вега"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    table.setIndexFieldNames(index);
    table.findNearest(value);
    QCOMPARE(table.field(u"Name"_s), found);
}

void ViewsTest::fixedStatements()
{
    RegisterFixture reg;
    const qint64 a = reg.addRow(u"1"_s, u"x"_s, u"А"_s);
    const qint64 b = reg.addRow(u"2"_s, u"x"_s, u"Б"_s);
    Statement remove(reg.db(), FixedStatement::PermanentDelete);
    remove.setParam(u"PARNUM"_s, a);
    remove.run();
    QCOMPARE(reg.stored(a, u"Name"_s), u"<no row>"_s);
    // The parameter's name is taken in any case, and the same statement runs again with the new
    // value.
    remove.setParam(u"parnum"_s, 999999);
    remove.run(); // no such row: nothing deleted, no error
    QCOMPARE(reg.stored(b, u"Name"_s), u"Б"_s);
    QVERIFY_THROWS_EXCEPTION(StoreError, remove.setParam(u"OTHER"_s, 1));

    reg.db().exec(u"INSERT INTO stat (Status) VALUES ('x')"_s);
    Statement(reg.db(), FixedStatement::EmptyStatusList).run();
    QCOMPARE(reg.count(u"stat"_s), 0);
    reg.db().exec(u"INSERT INTO TempSelect (NumOld) VALUES ('1')"_s);
    Statement(reg.db(), FixedStatement::EmptyScratch).run();
    QCOMPARE(reg.count(u"TempSelect"_s), 0);
    // This one reads rows, so run() refuses it; it is opened through a QueryView.
    QVERIFY_THROWS_EXCEPTION(StoreError, Statement(reg.db(), FixedStatement::SelectionQuery).run());
}

void ViewsTest::seeksUseIndexes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("index");
    // A partial index holds only the few marked or unset rows, so walking all of it is cheap.
    QTest::newRow("next in name order")
        << u"SELECT Num FROM Agenstvo WHERE (1) AND NameKey = ? AND Num > ? ORDER BY Num LIMIT 1"_s << u"NamePos"_s;
    // A step forward is two seeks. The row above asks for a larger Num under the same key, and
    // this one for the first row of the next key. "(1)" holds the place of the filter's condition.
    QTest::newRow("after the key run")
        << u"SELECT Num FROM Agenstvo WHERE (1) AND NameKey > ? ORDER BY NameKey, Num LIMIT 1"_s << u"NamePos"_s;
    QTest::newRow("prior in status order")
        << u"SELECT Num FROM Agenstvo WHERE (1) AND StatusKey < ? ORDER BY StatusKey DESC, Num DESC LIMIT 1"_s
        << u"StatusPos"_s;
    QTest::newRow("selection query")
        << u"SELECT Num FROM Agenstvo WHERE (Sel <> '0') AND Num > ? ORDER BY Num LIMIT 1"_s << u"SelMarked"_s;
    QTest::newRow("clear marks") << u"UPDATE Agenstvo SET Sel = '0' WHERE Sel <> '0'"_s << u"SelMarked"_s;
    // A comparison with null is not true, so Sel <> '0' passes over rows whose mark was not set.
    // They need this statement and an index of their own.
    QTest::newRow("clear unset marks") << u"UPDATE Agenstvo SET Sel = '0' WHERE Sel IS NULL"_s << u"SelUnset"_s;
    // The key leads to the rows through the index, and the folded text then drops those that share
    // the key but differ in their letters.
    QTest::newRow("status filter") << u"SELECT Num FROM Agenstvo WHERE (StatusKey = ? AND agv_casefold(Status) = ?) "
                                      "ORDER BY StatusKey, Num LIMIT 1"_s
                                   << u"StatusPos"_s;
}

void ViewsTest::seeksUseIndexes()
{
    if (ServerRegister::active())
        QSKIP("the plans read here are SQLite's (EXPLAIN QUERY PLAN)");
    QFETCH(QString, sql);
    QFETCH(QString, index);
    RegisterFixture reg;
    const QStringList plan = planOf(reg.db(), sql, QVariantList(sql.count(u'?'), u"1"_s));
    const bool partial = index.startsWith(u"Sel"_s);
    // The plan must be one line, as a sort would add a second. The space put after both the line
    // and the index's name makes the name match as a whole word, also at the end of the line.
    QVERIFY2(plan.size() == 1 && (plan.first() + u" "_s).contains(u"INDEX "_s + index + u" "_s) &&
                 (partial || plan.first().startsWith(u"SEARCH"_s)),
             qPrintable(plan.join(u" | "_s)));
}

// Every order under filters that keep many rows and few: the rows, in their order, read every way a
// window reads them (moving, paging, key search, change of order), are the unfiltered view's rows in
// that order that the filter's rule keeps; and every statement the view runs finds them by an index:
// by a search, and by walking the order's index without sorting when the filter keeps many rows.
void ViewsTest::filteredOrders_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("plans"); // "search": searches only; "walk": no sort; "few": searches, sorted
    const std::pair<const char *, QString> orders[] = {
        {"name order", u"NamePos"_s}, {"phone order", u"TelephPos"_s}, {"status order", u"StatusPos"_s},
        {"natural order", QString()}};
    struct Filter
    {
        const char *name;
        QString field, value;
        // An entry's place here is the place of its order in `orders`; adding an order means a
        // fifth plan for each filter.
        QString plans[4]; // by order, as above
    };
    // A prefix spans many keys. In its own field's order its rows are one stretch of the index and
    // come out sorted. In other orders it pays to walk the order's index when many rows are kept
    // ("пос*" keeps 2400 of 4000), and to search and sort when few are ("Застр*" keeps 400).
    const Filter filters[] = {
        {"status, many", u"Status"_s, u"посредник"_s, {u"search"_s, u"search"_s, u"search"_s, u"search"_s}},
        {"status, few", u"Status"_s, u"ЗАСТРОЙЩИК"_s, {u"search"_s, u"search"_s, u"search"_s, u"search"_s}},
        {"status prefix, many", u"Status"_s, u"пос*"_s, {u"walk"_s, u"walk"_s, u"search"_s, u"walk"_s}},
        {"status prefix, few", u"Status"_s, u"Застр*"_s, {u"few"_s, u"few"_s, u"search"_s, u"few"_s}},
        {"name prefix, many", u"Name"_s, u"аг*"_s, {u"search"_s, u"walk"_s, u"walk"_s, u"walk"_s}},
        {"name prefix, few", u"Name"_s, u"ИП Ан*"_s, {u"search"_s, u"few"_s, u"few"_s, u"few"_s}},
        {"name, few", u"Name"_s, u"агенство лоНО"_s, {u"search"_s, u"few"_s, u"few"_s, u"search"_s}},
        {"no row", u"Name"_s, u"Щ*"_s, {u"search"_s, u"few"_s, u"few"_s, u"few"_s}},
    };
    for (const Filter &filter : filters) {
        for (int o = 0; o < 4; ++o) {
            QTest::addRow("%s, %s", filter.name, orders[o].first)
                << filter.field << filter.value << orders[o].second << filter.plans[o];
        }
    }
}

void ViewsTest::filteredOrders()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, index);
    QFETCH(QString, plans);
    // Built by the first data row that runs and kept for the other 31, since filling 4000 rows
    // each time would be slow. The test must therefore not change the register.
    if (!m_filterRegister) {
        m_filterRegister = std::make_unique<RegisterFixture>();
        fillFilterRegister(m_filterRegister->db());
    }
    RegisterFixture &reg = *m_filterRegister;

    // What the filter keeps, from the unfiltered view in the same order.
    TableView all(reg.db(), u"Agenstvo"_s);
    all.setIndexName(index);
    all.open();
    // The same rule as the store's: a star ends a prefix only when something stands before it, and
    // alone it is an ordinary value.
    const bool prefix = value.size() >= 2 && value.endsWith(u'*');
    const QString wanted = TextFold::caseFolded(prefix ? value.chopped(1) : value);
    QList<qint64> expected;
    QStringList orderValues; // the ordered field of each kept row
    const int fieldAt = all.fieldIndex(field);
    // The order's name less its last three letters is its field: NamePos gives Name. The natural
    // order has no field, marked by -1.
    const int orderAt = index.isEmpty() ? -1 : all.fieldIndex(index.chopped(3));
    for (const ViewRow &row : allRows(all)) {
        const QString folded = TextFold::caseFolded(row.values[fieldAt]);
        if (prefix ? folded.startsWith(wanted) : folded == wanted) {
            expected.append(row.place.id);
            orderValues.append(orderAt < 0 ? QString() : row.values[orderAt]);
        }
    }
    // Only the filter "Щ*" may keep nothing. Otherwise a mistake in the test data would let the
    // comparisons below pass on empty lists.
    QCOMPARE(expected.isEmpty(), value == u"Щ*"_s);

    TableView table(reg.db(), u"Agenstvo"_s);
    // The natural, phone and status orders are reached by a real change from another order. For
    // the name order the view is in it from the start.
    table.setIndexName(index.isEmpty() ? u"TelephPos"_s : u"NamePos"_s);
    table.open();
    table.setFilterCondition(field, value);
    table.setFiltered(true);
    // A row in the middle stays current when the order changes.
    const qint64 middle = expected.value(expected.size() / 2);
    if (!expected.isEmpty())
        QVERIFY(table.locateId(QString::number(middle)));
    StatementTracer tracer(reg.db());
    table.setIndexName(index);
    if (!expected.isEmpty())
        QCOMPARE(table.fieldInt(u"Num"_s), middle);
    constexpr int walked = 150;
    QCOMPARE(idsForwards(table, walked), expected.mid(0, walked));
    // The last 150 kept rows: with 400 kept they begin at index 250. With fewer than 150 the start
    // is held at 0 and all of them are compared.
    QCOMPARE(idsBackwards(table, walked), expected.mid(std::max<qsizetype>(0, expected.size() - walked)));
    QList<qint64> paged;
    for (const ViewRow &row : allRows(table))
        paged.append(row.place.id);
    QCOMPARE(paged, expected);
    if (!expected.isEmpty()) {
        table.last();
        // Reading back from a place gives up to 30 rows that end with the row at that place, still
        // in the view's order.
        const QList<ViewRow> tail = table.rowsFrom(table.currentPlace(), 30, false);
        QCOMPARE(tail.size(), std::min<qsizetype>(30, expected.size()));
        QCOMPARE(tail.last().place.id, expected.last());
        QCOMPARE(tail.first().place.id, expected.at(expected.size() - tail.size()));
        // moveBy returns how far it got, negative when going back. From the last of 400 rows that
        // is -5; with three rows it would be -2, since the first row stops it.
        QCOMPARE(table.moveBy(-5), -int(std::min<qsizetype>(5, expected.size() - 1)));
    }

    // Reading from places outside every row: before the first key, and after the last.
    if (!index.isEmpty()) {
        // The places are made from keys that belong to no row: "0" sorts before the values here
        // and "яя" after them. Reading must start from the nearest kept row.
        QList<qint64> head, end;
        for (const ViewRow &row : table.rowsFrom(RowKey{TextFold::sortKey(u"0"_s), 0, true}, 5, true))
            head.append(row.place.id);
        for (const ViewRow &row : table.rowsFrom(RowKey{TextFold::sortKey(u"яя"_s), 0, true}, 5, false))
            end.append(row.place.id);
        QCOMPARE(head, expected.mid(0, 5));
        QCOMPARE(end, expected.mid(std::max<qsizetype>(0, expected.size() - 5)));
    }

    // Key search: the first kept row at or after the value, or the last row when every one is before it.
    if (!index.isEmpty()) {
        // The texts suit names, phones and statuses in turn, and each is tried in every order, so
        // many of them fall between rows, before the first or after the last.
        for (const QString &sought : {u"а"_s, u"Агенство м"_s, u"ИП К"_s, u"8"_s, u"5"_s, u"П"_s, u"я"_s, QString()}) {
            const QString key = TextFold::sortKey(sought);
            qsizetype at = 0;
            // The expected row is found by stepping through the kept rows. Keys are compared by
            // the database's own rule, because a server may order text otherwise than QString
            // does.
            while (at < expected.size() && reg.db().keyPrecedes(TextFold::sortKey(orderValues[at]), key))
                ++at;
            table.findNearest(sought);
            if (expected.isEmpty())
                QVERIFY(table.isEmpty());
            else
                QCOMPARE(table.fieldInt(u"Num"_s), expected.at(at < expected.size() ? at : expected.size() - 1));
        }
    }
    // planOf runs on the traced connection, so the recording has to end before the loop over the
    // statements begins.
    tracer.stop();
    if (ServerRegister::active())
        return; // the rows are the same on the server; the plans checked below are SQLite's

    int checked = 0;
    for (const QString &sql : tracer.statements()) {
        // A count has to visit all the rows it counts and has no order, so it is not held to these
        // plans.
        if (!sql.startsWith(u"SELECT"_s) || sql.startsWith(u"SELECT count(*)"_s))
            continue;
        ++checked;
        const QStringList plan = planOf(reg.db(), sql, QVariantList(sql.count(u'?'), u"1"_s));
        const QString text = plan.join(u" | "_s) + u"  <-  "_s + sql;
        const bool sorted = plan.join(u" "_s).contains(u"TEMP B-TREE"_s);
        // A walk reads the order's index from one end and tests the filter on the way, so SCAN is
        // allowed here; a second plan line or a temporary tree for sorting is not.
        if (plans == u"walk"_s) {
            QVERIFY2(plan.size() == 1 && !sorted, qPrintable(text));
        } else {
            // Outside a walk the rows must be reached by key. Only "few" may sort them afterwards,
            // which costs little for a short list.
            QVERIFY2(plan.first().startsWith(u"SEARCH"_s), qPrintable(text));
            QVERIFY2(plans == u"few"_s || (plan.size() == 1 && !sorted), qPrintable(text));
        }
    }
    // Guards the loop: with no statement recorded the plan checks would pass without having looked
    // at any.
    QVERIFY(checked > 0);
}

// A prefix filter whose text is itself a stored value (or a stored value in other letters) keeps
// that value's rows and those that go on from it, once each, however the view is read: row by row both
// ways, a page at a time, by position as a printout reads, and from every place as a grid reads.
void ViewsTest::prefixOfWholeValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("index");
    const std::pair<const char *, QString> orders[] = {{"name order", u"NamePos"_s},
                                                       {"phone order", u"TelephPos"_s},
                                                       {"status order", u"StatusPos"_s},
                                                       {"natural order", QString()}};
    // Twelve filters in four orders, 48 runs. "**" is the prefix "*" and keeps the names "*" and
    // "**звезда"; "Ё*" must leave out the status "Е"; "Ёлка*" and "елка*" each keep only their own
    // spelling.
    const std::pair<QString, QString> filters[] = {
        {u"Status"_s, u"Агенство*"_s}, {u"Status"_s, u"ПОСРЕДНИК*"_s}, {u"Status"_s, u"аген*"_s},
        {u"Status"_s, u"Ё*"_s},        {u"Status"_s, u"я*"_s},         {u"Name"_s, u"яма*"_s},
        {u"Name"_s, u"Ёлка*"_s},       {u"Name"_s, u"елка*"_s},        {u"Name"_s, u"**"_s},
        {u"Name"_s, u"я*"_s},          {u"Name"_s, u"Ё*"_s},           {u"Name"_s, u"БЕТА*"_s}};
    for (const auto &[field, value] : filters) {
        for (const auto &[orderName, index] : orders) {
            QTest::addRow("%s %s, %s", qPrintable(field), qPrintable(value), orderName)
                << field << value << index;
        }
    }
}

void ViewsTest::prefixOfWholeValues()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, index);
    if (!m_prefixRegister) {
        m_prefixRegister = std::make_unique<RegisterFixture>();
        const QStringList rows[] = {{u"Агенство"_s, u"Арбуз"_s},
                                    {u"Агенство"_s, u"абрикос"_s},
                                    {u"АГЕНСТВО"_s, u"Бета"_s},
                                    {u"Агенство недвижимости"_s, u"Вега"_s},
                                    {u"Посредник"_s, u"Гамма"_s},
                                    {u"посредник"_s, u"Дом"_s},
                                    {u"Посредник's"_s, u"Жук"_s},
                                    {u"Застройщик"_s, u"Яма"_s},
                                    {u"Застройщик"_s, u"ямальский"_s},
                                    {u"Агенство"_s, u"Ёлка"_s},
                                    {u"Посредник"_s, u"Елка"_s},
                                    {u"Посредник"_s, u"ёлкин"_s},
                                    {u"Агенство"_s, u"*"_s},
                                    {u"Агенство"_s, u"**звезда"_s},
                                    {u"Посредник"_s, u"я"_s},
                                    {u"Посредник"_s, u"яблоко"_s},
                                    {u"я"_s, u"Ёж"_s},
                                    {u"Ё"_s, u"Щука"_s},
                                    {u"ё"_s, u"бета"_s},
                                    {u"Е"_s, u"Бета-2"_s},
                                    {u"Агенство"_s, u"Яма"_s}};
        // The phones are two digits, "70" for the first row, "40" for the second and "00" for the
        // tenth. Ten values over 21 rows give runs of equal phones, and their order is not the one
        // the rows were added in.
        m_prefixRegister->addRows(int(std::size(rows)), [&rows](int i) {
            return RegisterRow{QString::number((i + 1) * 7 % 10) + u"0"_s, rows[i][0], rows[i][1], {}};
        });
    }
    RegisterFixture &reg = *m_prefixRegister;

    // What the filter's rule keeps of the unfiltered view's rows in the same order.
    TableView all(reg.db(), u"Agenstvo"_s);
    all.setIndexName(index);
    all.open();
    // Each value in the table ends with a star, which is cut off without a test.
    const QString wanted = TextFold::caseFolded(value.chopped(1));
    QList<qint64> expected;
    for (const ViewRow &row : allRows(all)) {
        if (TextFold::caseFolded(row.values[all.fieldIndex(field)]).startsWith(wanted))
            expected.append(row.place.id);
    }
    QVERIFY(!expected.isEmpty());
    const qsizetype steps = expected.size() + 3; // a view that goes round again stops here and fails

    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(index);
    table.open();
    table.setFilterCondition(field, value);
    table.setFiltered(true);
    StatementTracer tracer(reg.db());
    QCOMPARE(table.recordCount(), expected.size());
    QList<qint64> forwards;
    for (table.first(); !table.eof() && forwards.size() < steps; table.next())
        forwards.append(table.fieldInt(u"Num"_s));
    QCOMPARE(forwards, expected);
    QList<qint64> backwards;
    for (table.last(); !table.bof() && backwards.size() < steps; table.prior())
        backwards.prepend(table.fieldInt(u"Num"_s));
    QCOMPARE(backwards, expected);
    table.first();
    // Asked for three steps more than there are rows, the view stops on the last one and reports
    // the steps really made: with two rows kept, 1 of 5.
    QCOMPARE(table.moveBy(int(steps)), int(expected.size() - 1));
    QCOMPARE(table.fieldInt(u"Num"_s), expected.last());

    // Each page starts from where the one before ended. With one row a page every border is tried,
    // also those between rows with equal keys, where a row could be lost or given twice.
    for (const int pageSize : {1, 2, 5}) {
        QList<qint64> paged;
        ViewPages pages(table, pageSize);
        while (const ViewRow *row = pages.next()) {
            paged.append(row->place.id);
            // Checked inside the loop, because paging that repeats rows might not end by itself.
            QVERIFY(paged.size() <= steps);
        }
        QCOMPARE(paged, expected);
    }

    // As a printout turns its pages: runs in turn, and any run on its own.
    PositionedRows printed(table, table.recordCount());
    QList<qint64> runs;
    for (qint64 at = 0; at < expected.size(); at += 2) {
        for (const ViewRow &row : printed.rows(at, 2))
            runs.append(row.place.id);
    }
    QCOMPARE(runs, expected);
    // Going backwards one row at a time, each position is asked for out of turn, so the answer
    // cannot lean on the run read before it.
    for (qint64 at = expected.size() - 1; at >= 0; --at) {
        const QList<ViewRow> run = printed.rows(at, 1);
        QCOMPARE(run.size(), 1);
        QCOMPARE(run.first().place.id, expected.at(at));
    }

    // As a grid reads the rows about a place, from every row of the view.
    QList<RowKey> places;
    for (table.first(); !table.eof() && places.size() < steps; table.next())
        places.append(table.currentPlace());
    constexpr int screen = 3;
    for (qsizetype i = 0; i < places.size(); ++i) {
        QList<qint64> down, up;
        for (const ViewRow &row : table.rowsFrom(places[i], screen, true))
            down.append(row.place.id);
        for (const ViewRow &row : table.rowsFrom(places[i], screen, false))
            up.append(row.place.id);
        QCOMPARE(down, expected.mid(i, screen));
        // For i = 1 this is two rows from index 0, as there are no more above; for i = 5 it is
        // three rows from index 3. The row at the place is the last of them, as it is the first of
        // those read downwards.
        QCOMPARE(up,
                 expected.mid(std::max<qsizetype>(0, i - screen + 1), std::min<qsizetype>(i + 1, screen)));
    }
    tracer.stop();

    // The filter keeps few rows: every read finds them by an index search.
    QCOMPARE(tracer.statements().isEmpty(), ServerRegister::active());
    for (const QString &sql : tracer.statements()) {
        // The view's count is a SELECT too and, unlike in filteredOrders, has to find its rows by
        // a search.
        if (!sql.startsWith(u"SELECT"_s))
            continue;
        const QStringList plan = planOf(reg.db(), sql, QVariantList(sql.count(u'?'), u"1"_s));
        // Only the first step must be a search; a sort of the few rows found may follow it.
        QVERIFY2(plan.first().startsWith(u"SEARCH"_s), qPrintable(plan.join(u" | "_s) + u"  <-  "_s + sql));
    }
}

// The copy of the marked rows finds them through the partial index of marks and sorts those few,
// instead of walking the whole order's index; the copies are in the view's order.
void ViewsTest::copyOfMarkedRowsReadsTheMarks()
{
    if (ServerRegister::active())
        QSKIP("the marks set here are the file's Sel, and the plan read is SQLite's");
    RegisterFixture reg;
    // Гамма is added before Альфа, so copies made in stored order would come out the other way
    // round.
    for (const QString &name : {u"Гамма"_s, u"Альфа"_s, u"Бета"_s, u"Дельта"_s})
        reg.addRow(u"1"_s, u"Агенство"_s, name);
    // The rows not chosen get '0' and not null, so Sel <> '0' separates exactly the two marked
    // ones.
    reg.db().exec(u"UPDATE Agenstvo SET Sel = CASE WHEN Name IN ('Гамма', 'Альфа') THEN '1' ELSE '0' END"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.open();
    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    StatementTracer tracer(reg.db());
    QVERIFY(CopyMarkedRows(table, scratch));
    tracer.stop();
    QStringList copied;
    for (scratch.first(); !scratch.eof(); scratch.next())
        copied.append(scratch.field(u"Name2"_s));
    QCOMPARE(copied, (QStringList{u"Альфа"_s, u"Гамма"_s}));
    QString copy;
    // The set has no order, so the copying statement is picked out by how it begins. If none did,
    // the check below fails on the empty text.
    for (const QString &sql : tracer.statements()) {
        if (sql.startsWith(u"INSERT INTO TempSelect"_s))
            copy = sql;
    }
    QVERIFY(!copy.isEmpty());
    const QString plan = planOf(reg.db(), copy, {}).join(u" | "_s);
    QVERIFY2(plan.contains(u"INDEX SelMarked"_s) && !plan.contains(u"NamePos"_s), qPrintable(plan));
}

// Starts a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(ViewsTest)
#include "tst_views.moc"
