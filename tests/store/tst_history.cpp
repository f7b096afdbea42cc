/*
 * Tests drive the history of a register's rows: the values a change or deletion replaces go to
 * AgenstvoHistory, from where they are listed, brought back and pruned. Writes come from two
 * sides, the store's own views and statements and raw SQL run as another program, because the
 * history has to catch both and name the right writer. Results are read either straight from the
 * table or through RowHistory, which joins the entries with the row as it is now. Tests about
 * opening need a reopen after the damage or the setting, since it is the opening they check.
 */
#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/history/HistoryPruning.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/history/RowHistory.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An entry as the table holds it. The fields stand in the order of the columns entriesOf selects,
// since each entry is filled by position: a column added in one place has to be added in the
// other.
struct Stored
{
    qint64 version;
    QString teleph, status, name, address, by, kind;
};

// The row's entries straight from the history table, oldest first.
QList<Stored> entriesOf(Database &db, qint64 num)
{
    QSqlQuery query = db.prepare(u"SELECT Version, Teleph, Status, Name, Address, ChangedBy, Kind FROM "
                                 "AgenstvoHistory WHERE Num = ? ORDER BY Id"_s);
    db.execPrepared(query, {num});
    QList<Stored> entries;
    while (query.next())
        entries.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                        query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                        query.value(6).toString()});
    return entries;
}

qint64 historyCount(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM AgenstvoHistory"_s);
    db.execPrepared(query, {});
    // A count always gives a row, so -1 means the read itself went wrong and cannot pass for an
    // empty history.
    return query.next() ? query.value(0).toLongLong() : -1;
}

// Who the history names for a write of another program: on a server, the role it wrote as (the tests'
// other session logs in as the store does).
QString otherWriter(RegisterFixture &reg)
{
    return reg.onServer() ? reg.db().operatorName() : u"другая программа"_s;
}

} // namespace

// Each test makes a RegisterFixture of its own, so numbers and entries start afresh and no test
// depends on another. Qt Test runs a test once for every row of the _data slot that bears its
// name.
class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void changesKeepTheValuesTheyReplace_data();
    void changesKeepTheValuesTheyReplace();
    void deletedRowsAreListedAndBroughtBack();
    void aDeletionAndItsEntryGoTogether_data();
    void aDeletionAndItsEntryGoTogether();
    void versionsReadNewestFirstAndOneComesBack();
    void aVersionIsNotSavedOverAChangeUnseen();
    void textsComeBackExactly();
    void anOlderRegisterGetsItsHistoryQuietly();
    void aDamagedHistoryIsStartedAgainAndSaid_data();
    void aDamagedHistoryIsStartedAgainAndSaid();
    void pruningKeepsWhatTheRegisterIsSetToKeep_data();
    void pruningKeepsWhatTheRegisterIsSetToKeep();
};

void HistoryTest::changesKeepTheValuesTheyReplace_data()
{
    QTest::addColumn<QString>("change"); // SQL of another program over row 1, or empty: a save of the store
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("byStore");
    QTest::newRow("store's save") << QString() << true << true;
    QTest::newRow("another program's phones") << u"UPDATE Agenstvo SET Teleph = '999' WHERE Num = 1"_s << true
                                               << false;
    QTest::newRow("another program's address") << u"UPDATE Agenstvo SET Address = 'x' WHERE Num = 1"_s << true
                                                << false;
    // Sel is not among the values an entry holds, so writing it must leave no entry; otherwise
    // searches, which mark rows, would fill the history.
    QTest::newRow("marks") << u"UPDATE Agenstvo SET Sel = '1' WHERE Num = 1"_s << false << false;
    QTest::newRow("keys") << u"UPDATE Agenstvo SET NameKey = '', TelephKey = 'q' WHERE Num = 1"_s << false << false;
    // The row is added with this very name: an UPDATE that runs but replaces nothing is not a
    // change.
    QTest::newRow("same value") << u"UPDATE Agenstvo SET Name = 'Иванов' WHERE Num = 1"_s << false << false;
}

void HistoryTest::changesKeepTheValuesTheyReplace()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    QFETCH(bool, byStore);
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Иванов"_s, u"адрес"_s);
    // The SQL in the data names the row by a literal Num = 1, so the first row added has to get
    // that number.
    QCOMPARE(num, 1);
    // Adding a row replaces no values, so it leaves no entry.
    QCOMPARE(historyCount(reg.db()), 0);
    if (change.isEmpty())
        QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Петров"_s));
    else
        reg.runAsAnotherProgram(change);
    const QList<Stored> entries = entriesOf(reg.db(), num);
    QCOMPARE(entries.size(), kept ? 1 : 0);
    if (!kept)
        return;
    // The entry carries the version of the state it holds, not of the one that replaced it: a row
    // never changed before is at 0.
    QCOMPARE(entries[0].version, 0);
    QCOMPARE(entries[0].teleph, u"111"_s);
    QCOMPARE(entries[0].name, u"Иванов"_s);
    QCOMPARE(entries[0].address, u"адрес"_s);
    QCOMPARE(entries[0].kind, u"changed"_s);
    // The name kept is that of whoever replaced the values, not of whoever had entered them.
    QCOMPARE(entries[0].by, byStore ? reg.db().operatorName() : otherWriter(reg));
    // With an empty operator name the comparison above would also pass for an entry that names
    // nobody.
    QVERIFY(!reg.db().operatorName().isEmpty());
}

void HistoryTest::aDeletionAndItsEntryGoTogether_data()
{
    QTest::addColumn<bool>("throughView");
    QTest::newRow("a view's deletion") << true;
    QTest::newRow("the statement of permanent deletion") << false;
}

// A deletion whose entry cannot be given its writer is refused whole: the row stays, and no entry says
// another program deleted it.
void HistoryTest::aDeletionAndItsEntryGoTogether()
{
    QFETCH(bool, throughView);
    RegisterFixture reg;
    if (!reg.db().namesDeletions())
        QSKIP("the server's trigger names who deletes: the deletion writes nothing more");
    const qint64 num = reg.addRow(u"8-916-111"_s, u"Агенство"_s, u"Удаляемый"_s);
    // The writer is put into the entry by an UPDATE of the history table. The condition 1 = 1
    // refuses every such update, so the deletion fails at its last part, when there is already
    // something to undo.
    reg.refuse(u"writer"_s, u"AgenstvoHistory"_s, u"UPDATE"_s, u"1 = 1"_s, u"отказ истории"_s);
    try {
        if (throughView) {
            TableView rows(reg.db(), u"Agenstvo"_s);
            rows.open();
            QVERIFY(rows.locateId(QString::number(num)));
            rows.remove();
        } else {
            Statement remove(reg.db(), FixedStatement::PermanentDelete);
            remove.setParam(u"PARNUM"_s, num);
            remove.run();
        }
        // QFAIL leaves the function at once, so the checks below run only after a refusal.
        QFAIL("the deletion went through");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"отказ истории"_s), qPrintable(error.message()));
    }
    QCOMPARE(reg.stored(num, u"Name"_s), u"Удаляемый"_s);
    QCOMPARE(historyCount(reg.db()), 0);
    // The refusal must also close the transaction, or the session's next commands would run inside
    // the failed one.
    QVERIFY(!reg.db().inTransaction());
}

void HistoryTest::deletedRowsAreListedAndBroughtBack()
{
    RegisterFixture reg;
    const qint64 kept = reg.addRow(u"8-916-000"_s, u"Посредник"_s, u"Оставленный"_s);
    const qint64 mine = reg.addRow(u"8-916-111"_s, u"Агенство"_s, u"Удалённый мной"_s, u"дом 1"_s);
    const qint64 theirs = reg.addRow(u"8-916-222"_s, u"Посредник"_s, u"Удалённый другой"_s);
    {
        TableView rows(reg.db(), u"Agenstvo"_s);
        rows.open();
        QVERIFY(rows.locateId(QString::number(mine)));
        rows.remove();
    }
    reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(theirs));

    RowHistory history(reg.db());
    QList<DeletedRow> deleted = history.deletedRows();
    QCOMPARE(deleted.size(), 2);
    QCOMPARE(deleted[0].num, theirs); // newest first
    QCOMPARE(deleted[0].by, otherWriter(reg));
    QCOMPARE(deleted[1].num, mine);
    QCOMPARE(deleted[1].by, reg.db().operatorName());
    QCOMPARE(deleted[1].values, (QStringList{u"8-916-111"_s, u"Агенство"_s, u"Удалённый мной"_s, u"дом 1"_s}));
    QVERIFY(deleted[1].at.isValid());
    // Digits are matched without the dashes: 916111 is found within 8-916-111, but not within
    // 8-916-222.
    QCOMPARE(history.deletedRows(u"916111"_s).size(), 1);
    // Letter case differs from the stored name on purpose; the search has to ignore it.
    QCOMPARE(history.deletedRows(u"удалённый ДРУГОЙ"_s).size(), 1);
    QCOMPARE(history.deletedRows(u"Оставленный"_s).size(), 0);

    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.open();
    const qint64 back = history.restoreDeleted(rows, deleted[1].entry);
    // The number of the row deleted last was the highest given so far. A higher one shows that the
    // row comes back under a new Num and that freed numbers are not handed out again.
    QVERIFY(back > theirs);
    QVERIFY(back != kept);
    QCOMPARE(reg.stored(back, u"Name"_s), u"Удалённый мной"_s);
    // The search columns have to be filled as well, 8-916-111 giving 8916111, or the telephone
    // search below would miss the row.
    QCOMPARE(reg.stored(back, u"TelNoSpase"_s), u"8916111"_s);
    QCOMPARE(reg.stored(back, u"NameKey"_s).isEmpty(), false);
    // An entry brings its row back once; a second time would make a duplicate.
    QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreDeleted(rows, deleted[1].entry));
    QCOMPARE(history.deletedRows().size(), 1);
    {
        // Found again by the telephone search, as typed and in international form.
        TableView table(reg.db(), u"Agenstvo"_s);
        table.setReadOnly(true);
        table.open();
        QueryView selection(reg.db(), FixedStatement::SelectionQuery);
        selection.open();
        QCOMPARE(MarkPhoneMatches(u"8916111"_s, table, selection), SearchResult::Done);
        QCOMPARE(reg.mark(back), u"1"_s);
        QVERIFY(reg.mark(kept) != u"1"_s);
    }

    // The row brought back goes on with the history it had under its old Num.
    QVERIFY(saveThroughView(reg.db(), back, u"Name"_s, u"Вернувшийся"_s));
    // Newest first: the name just saved, the one it replaced, the restoring, which points to the
    // old Num, then the deletion and the state before it, both still under the old Num.
    const QList<HistoryVersion> lines = history.versionsOf(back);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0].kind, HistoryVersion::Kind::Current);
    QCOMPARE(lines[1].kind, HistoryVersion::Kind::Earlier);
    QCOMPARE(lines[1].values.value(2), u"Удалённый мной"_s);
    QCOMPARE(lines[2].kind, HistoryVersion::Kind::Restored);
    QCOMPARE(lines[2].oldNum, mine);
    QCOMPARE(lines[3].kind, HistoryVersion::Kind::Deleted);
    QCOMPARE(lines[3].num, mine);
    QCOMPARE(lines[4].kind, HistoryVersion::Kind::Earlier);
    QCOMPARE(lines[4].num, mine);
}

void HistoryTest::versionsReadNewestFirstAndOneComesBack()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Первое"_s);
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Второе"_s));
    reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Teleph = '222' WHERE Num = %1"_s.arg(num));
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Третье"_s));

    RowHistory history(reg.db());
    QList<HistoryVersion> lines = history.versionsOf(num);
    QCOMPARE(lines.size(), 4);
    // Three changes and the current state make four lines. The second change touched only the
    // phones, so the name Второе stands twice.
    const QStringList names{lines[0].values[2], lines[1].values[2], lines[2].values[2], lines[3].values[2]};
    QCOMPARE(names, (QStringList{u"Третье"_s, u"Второе"_s, u"Второе"_s, u"Первое"_s}));
    QCOMPARE(lines[0].kind, HistoryVersion::Kind::Current);
    // A line names who made that version, while an entry in the table names who replaced it, so
    // the names are shifted by one line. The oldest line therefore has no time of its own.
    QCOMPARE(lines[0].by, reg.db().operatorName());
    QCOMPARE(lines[1].by, otherWriter(reg)); // the phones another program wrote
    QCOMPARE(lines[2].by, reg.db().operatorName());
    QVERIFY(!lines[3].at.isValid()); // the row's adding is before its history
    // The flags follow the order phones, status, name, address and compare a line with the next
    // older one: 222 against 111 sets the first flag of lines[1].
    QCOMPARE(lines[0].changed, (QList<bool>{false, false, true, false}));
    QCOMPARE(lines[1].changed, (QList<bool>{true, false, false, false}));
    QCOMPARE(lines[2].changed, (QList<bool>{false, false, true, false}));
    QVERIFY(lines[0].version > lines[1].version);

    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.open();
    // The last argument is the version the caller has seen as current; the row is written only
    // while it is still at that version.
    history.restoreVersion(rows, lines[3], lines[0].version);
    QCOMPARE(reg.stored(num, u"Name"_s), u"Первое"_s);
    QCOMPARE(reg.stored(num, u"Teleph"_s), u"111"_s);
    QCOMPARE(reg.stored(num, u"TelNoSpase"_s), u"111"_s);
    lines = history.versionsOf(num);
    // Restoring is a change like others: it adds a line and removes none, so Третье can be brought
    // back in turn.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0].values[2], u"Первое"_s);
    QCOMPARE(lines[0].by, reg.db().operatorName());
    QCOMPARE(lines[1].values[2], u"Третье"_s);
}

void HistoryTest::aVersionIsNotSavedOverAChangeUnseen()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Первое"_s);
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Второе"_s));
    RowHistory history(reg.db());
    // Read before the other program writes, so lines[0].version is out of date by the time of the
    // restoring.
    const QList<HistoryVersion> lines = history.versionsOf(num);
    reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = 'Чужое' WHERE Num = %1"_s.arg(num));
    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.open();
    QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreVersion(rows, lines[1], lines[0].version));
    QCOMPARE(reg.stored(num, u"Name"_s), u"Чужое"_s);
    reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(num));
    // A row deleted meanwhile is refused too, rather than made anew.
    QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreVersion(rows, lines[1], lines[0].version));
}

void HistoryTest::textsComeBackExactly()
{
    RegisterFixture reg;
    QString big(1 << 20, u'ж');
    // A text cut at its first NUL would come back with only five characters.
    big[5] = reg.onServer() ? QChar(1) : QChar(0); // a server keeps no NUL in a text
    const QString odd = QString(QChar(0xFEFF)) + u"\x01\t\r\n"_s + QChar(0x7F) + u"имя"_s;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, odd, big);
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Другое"_s));
    QVERIFY(saveThroughView(reg.db(), num, u"Address"_s, u"коротко"_s));
    RowHistory history(reg.db());
    const QList<HistoryVersion> lines = history.versionsOf(num);
    // Name and address are changed by separate saves, so only the oldest line holds both the odd
    // name and the big address.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2].values[2], odd);
    QCOMPARE(lines[2].values[3], big);
    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.open();
    history.restoreVersion(rows, lines[2], lines[0].version);
    const HistoryVersion now = history.versionsOf(num).value(0);
    QCOMPARE(now.values[2], odd);
    QCOMPARE(now.values[3], big);
}

void HistoryTest::anOlderRegisterGetsItsHistoryQuietly()
{
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Иванов"_s);
    // Both triggers and both tables go, which leaves a register that never had a history. A
    // server's DROP TRIGGER names the table, the other engine's does not: off the server " ON
    // Agenstvo" is cut out, while on it the replaced "@" does not occur and the text stays whole.
    reg.runAsAnotherProgram(u"DROP TRIGGER AgenstvoHistoryChanged ON Agenstvo; DROP TRIGGER AgenstvoHistoryRemoved "
                            "ON Agenstvo; DROP TABLE AgenstvoHistory; DROP TABLE AgenstvoHistoryKeeping"_s
                                .replace(reg.onServer() ? u"@"_s : u" ON Agenstvo"_s, QString()));
    reg.reopen();
    QVERIFY(reg.db().openingNotes().isEmpty());
    QVERIFY(reg.db().hasHistory());
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Петров"_s));
    QCOMPARE(entriesOf(reg.db(), num).size(), 1);
}

void HistoryTest::aDamagedHistoryIsStartedAgainAndSaid_data()
{
    QTest::addColumn<QString>("damage");
    // The triggers and the keeping table stay behind here, unlike in the older register above,
    // where nothing of the history is left and nothing is said.
    QTest::newRow("table dropped") << u"DROP TABLE AgenstvoHistory"_s;
    QTest::newRow("table changed") << u"ALTER TABLE AgenstvoHistory RENAME COLUMN Kind TO Sort"_s;
    QTest::newRow("trigger dropped") << u"DROP TRIGGER AgenstvoHistoryChanged%1"_s;
    QTest::newRow("keeping emptied") << u"DELETE FROM AgenstvoHistoryKeeping"_s;
}

void HistoryTest::aDamagedHistoryIsStartedAgainAndSaid()
{
    QFETCH(QString, damage);
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"Иванов"_s);
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Петров"_s));
    reg.runAsAnotherProgram(damage.replace(u"%1"_s, reg.onServer() ? u" ON Agenstvo"_s : QString()));
    reg.reopen();
    QCOMPARE(reg.db().openingNotes().size(), 1);
    // The history starts empty even where the old entry was still in the table, as after the loss
    // of a trigger.
    QCOMPARE(historyCount(reg.db()), 0);
    QCOMPARE(reg.stored(num, u"Name"_s), u"Петров"_s);
    QVERIFY(saveThroughView(reg.db(), num, u"Name"_s, u"Сидоров"_s));
    QCOMPARE(entriesOf(reg.db(), num).size(), 1);
    // The first opening has mended the history, so the next one has nothing to tell.
    reg.reopen();
    QVERIFY(reg.db().openingNotes().isEmpty());
}

void HistoryTest::pruningKeepsWhatTheRegisterIsSetToKeep_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("versions");
    QTest::addColumn<int>("changesLeft");   // of each of the rows changed, all within the days
    QTest::addColumn<bool>("oldDeletedLeft"); // the row deleted long ago
    // Versions at 0 set no limit by number, so all six recent changes stay.
    QTest::newRow("all for a year") << 365 << 0 << 6 << false;
    QTest::newRow("two versions a row") << 365 << 2 << 2 << false;
    // 100000 days reach back far beyond 2001, so age removes nothing here and only the number of
    // versions counts.
    QTest::newRow("for ever, three versions") << 100000 << 3 << 3 << true;
    QTest::newRow("off") << 0 << 0 << 0 << false;
}

void HistoryTest::pruningKeepsWhatTheRegisterIsSetToKeep()
{
    QFETCH(int, days);
    QFETCH(int, versions);
    QFETCH(int, changesLeft);
    QFETCH(bool, oldDeletedLeft);
    RegisterFixture reg;
    QCOMPARE(HistoryPruning::keeping(reg.db()).days, 365);
    QCOMPARE(HistoryPruning::keeping(reg.db()).versions, 0);
    // So many rows make the pruning take several steps: 599 entries dated 2001 (one deletion and
    // two changes of 299 rows) and 19 recent ones.
    const QList<qint64> nums = reg.addRows(300, [](int i) {
        return RegisterRow{QString::number(1000 + i), u"Агенство"_s, u"Имя %1"_s.arg(i), {}};
    });
    // Entries written long ago: a deleted row's, and two changes of every other row, older than a year.
    reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1; UPDATE Agenstvo SET Name = Name || 'a'; "
                            "UPDATE Agenstvo SET Name = Name || 'b'; UPDATE AgenstvoHistory SET ChangedAt = "
                            "'2001-01-01 00:00:00.000'"_s.arg(nums[0]));
    // These changes keep their real time, so they must come after the statement that dates all
    // entries written so far. nums[0] is already deleted, which leaves nums[1] to nums[3] with six
    // changes each.
    for (int round = 0; round < 6; ++round)
        reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = Name || '%1' WHERE Num <= %2"_s.arg(round).arg(nums[3]));
    // A row deleted within the days keeps its last values whatever the versions.
    reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(nums[2]));
    HistoryPruning::setKeeping(reg.db(), {days, versions});
    // The setting has to come from the register itself after a new opening, not from the session
    // that made it.
    reg.reopen();
    HistoryPruning pruning(reg.db());
    int steps = 0;
    // A step returns true while there is more to do; the bound turns a pruning that never ends
    // into a failure.
    while (pruning.step())
        QVERIFY(++steps < 100);
    QVERIFY(steps > 1);

    const auto countOf = [&](qint64 num, const QString &kind) {
        QSqlQuery query = reg.db().prepare(u"SELECT count(*) FROM AgenstvoHistory WHERE Num = ? AND Kind = ?"_s);
        reg.db().execPrepared(query, {num, kind});
        return query.next() ? query.value(0).toInt() : -1;
    };
    const bool forEver = days > 1000;
    QCOMPARE(countOf(nums[0], u"deleted"_s), oldDeletedLeft ? 1 : 0);
    // This row has two old changes and six recent ones: for ever with three versions leaves min(3,
    // 8) = 3, while a year leaves what the data says of the six.
    QCOMPARE(countOf(nums[1], u"changed"_s), forEver ? std::min(versions, 8) : changesLeft);
    QCOMPARE(countOf(nums[2], u"deleted"_s), days > 0 ? 1 : 0);
    // Only the two old changes exist here: min(3, 2) = 2 stay for ever, none within a year.
    QCOMPARE(countOf(nums[10], u"changed"_s), forEver ? std::min(versions, 2) : 0);
    // Pruning takes entries, never the row's own values: "a", "b" and the six rounds are all still
    // in the name.
    QCOMPARE(reg.stored(nums[1], u"Name"_s), u"Имя 1ab012345"_s);
    pruning.restart();
    // After a restart there is a step to take again, although the pass before had finished.
    QVERIFY(pruning.step());
}

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
