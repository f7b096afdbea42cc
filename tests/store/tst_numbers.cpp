/*
 * Checks that phone numbers typed in many forms come down to one international form and that a
 * caller is then matched to the rows holding his number. The first test calls NormalNumbers
 * directly; the others build a fresh RegisterFixture, write rows through the store or as another
 * program, and read the outcome with marked, entriesOf and staleRows. TelNormal holds the normal
 * forms by row, and TelNormalStale the rows whose forms are out of date. A search or
 * fillKeysLeftStale empties the stale list, while EntryLookup reads past it and leaves it as it
 * was.
 */
#include "store/FixedStatement.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/Progress.h"
#include "store/register/EntryLookup.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// With no area code a seven-digit city number has no normal form. The fixture's register starts
// with this plan, which the cancelled plan change relies on.
const NumberPlan russia{u"RU"_s, {}};
const NumberPlan moscow{u"RU"_s, u"495"_s};

// The rows a search with the numbers in any form marks, by Num.
QList<qint64> marked(Database &db, const QString &input, NumberMatching matching = NumberMatching::AnyForm)
{
    TableView table(db, u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(db, FixedStatement::SelectionQuery);
    selection.open();
    // Marks outlast a search, and tests call this helper several times on one database, so old
    // marks are cleared before new ones are set.
    Statement(db, FixedStatement::ClearMarks).run();
    MarkPhoneMatches(input, table, selection, matching);
    QList<qint64> nums;
    // Ordering by Num lets callers compare with lists written in the order the rows were added.
    QSqlQuery query = db.prepare(u"SELECT Num FROM Agenstvo WHERE %1 ORDER BY Num"_s.arg(db.markedCondition()));
    db.execPrepared(query, {});
    while (query.next())
        nums.append(query.value(0).toLongLong());
    return nums;
}

qint64 staleRows(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM TelNormalStale"_s);
    db.execPrepared(query, {});
    // A count that can't be read gives -1, so it never passes for the expected 0.
    return query.next() ? query.value(0).toLongLong() : -1;
}

// The forms come back sorted as text, not in field order: +7495... stands before +7916... even
// when the mobile number was typed first.
QStringList entriesOf(Database &db, qint64 num)
{
    QSqlQuery query = db.prepare(u"SELECT Number FROM TelNormal WHERE Num = ? ORDER BY Number"_s);
    db.execPrepared(query, {num});
    QStringList numbers;
    while (query.next())
        numbers.append(query.value(0).toString());
    return numbers;
}

// Remembers what the work reported and can stop it at a chosen step. The fields are overwritten by
// each call, so after the work they show its latest begin and advance.
class CountingProgress : public Progress
{
public:
    void begin(const QString &what, qint64 steps) override
    {
        began = what;
        total = steps;
    }
    bool advance(qint64 done) override
    {
        last = done;
        // Returning false asks the work to stop. With cancelAt at 10000, a report of 9999 goes on
        // and one of 10000 stops; cancelAt at 0 never stops it.
        return !cancelAt || done < cancelAt;
    }
    QString began;
    qint64 total = 0;
    qint64 last = 0;
    qint64 cancelAt = 0;
};

} // namespace

// Qt Test runs the private slots as tests, except that normalNumbers_data supplies the rows for
// normalNumbers.
class NumbersTest : public QObject
{
    Q_OBJECT
private slots:
    void normalNumbers_data();
    void normalNumbers();
    void callFindsRowsTypedInAnyForm();
    void typedSearchKeepsItsRule();
    void savesOfTheStoreFillTheirRows();
    void anotherProgramsWritesAreFoundBeforeAndAfterTheFill();
    void olderRegisterIsFilledAtOpeningWithProgress();
    void planChangeReadsEveryNumberAnew();
    void cancelledPlanChangeKeepsThePlan();
    void callerRowsForTheCard();
    void fieldOfManyNumbers();
};

void NumbersTest::normalNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("areaCode");
    // Forms are expected in the order they appear in the field, since the lists are compared as
    // they stand, without sorting.
    QTest::addColumn<QStringList>("forms");
    const QString mobile = u"+79161234567"_s;
    QTest::newRow("hand typed") << u"8-916-123-45-67"_s << QString() << QStringList{mobile};
    QTest::newRow("international") << u"+7 916 123 45 67"_s << QString() << QStringList{mobile};
    QTest::newRow("ten digits") << u"9161234567"_s << QString() << QStringList{mobile};
    QTest::newRow("brackets") << u"(495) 123-45-67"_s << QString() << QStringList{u"+74951234567"_s};
    QTest::newRow("city number without area code") << u"123-45-67"_s << QString() << QStringList{};
    // The area code completes the seven digits: 495 and 1234567 make ten digits, which become
    // +74951234567.
    QTest::newRow("city number, area code set") << u"123-45-67"_s << u"495"_s << QStringList{u"+74951234567"_s};
    // The first two pieces are the same mobile number, so it is listed once, at its first place.
    QTest::newRow("several, each once") << u"8-916-123-45-67, +7 916 123 45 67, 123-45-67"_s << u"495"_s
                                        << QStringList{mobile, u"+74951234567"_s};
    QTest::newRow("extension dropped") << u"+7 495 123-45-67 доб 12"_s << QString() << QStringList{u"+74951234567"_s};
    QTest::newRow("extension after #") << u"84951234567#12"_s << QString() << QStringList{u"+74951234567"_s};
    // The dot ends the first piece after the number. The 12 left over is too short to be a number
    // and adds nothing.
    QTest::newRow("extension after a dot: two pieces") << u"+7 495 123-45-67 доб. 12"_s << QString()
                                                       << QStringList{u"+74951234567"_s};
    QTest::newRow("free call") << u"8-800-555-35-35"_s << QString() << QStringList{u"+78005553535"_s};
    // The pieces 916, 123, 45 and 67 are each too short, and they must not be joined again into a
    // mobile number.
    QTest::newRow("dots cut the number") << u"916.123.45.67"_s << QString() << QStringList{};
    QTest::newRow("abroad with +") << u"+44 20 7946 0958"_s << QString() << QStringList{u"+442079460958"_s};
    QTest::newRow("abroad with 00") << u"0044 20 7946 0958"_s << QString() << QStringList{u"+442079460958"_s};
    // Here 810 is the prefix for dialling abroad and is replaced by +; the leading 8 must not be
    // read as the start of a domestic number.
    QTest::newRow("abroad with 810") << u"810 44 20 7946 0958"_s << QString() << QStringList{u"+442079460958"_s};
    // An area code is set to show that it isn't put before a short number, which would give
    // 495112.
    QTest::newRow("service number") << u"112"_s << u"495"_s << QStringList{};
    QTest::newRow("letters") << u"звонить вечером"_s << QString() << QStringList{};
    // 1 << 20 is 1048576 digits in one unbroken run, far longer than a phone number, so it must
    // give nothing.
    QTest::newRow("a megabyte of digits") << QString(1 << 20, u'7') << u"495"_s << QStringList{};
}

void NumbersTest::normalNumbers()
{
    QFETCH(QString, field);
    QFETCH(QString, areaCode);
    QFETCH(QStringList, forms);
    QCOMPARE(NormalNumbers(field, NumberPlan{u"RU"_s, areaCode}), forms);
}

void NumbersTest::callFindsRowsTypedInAnyForm()
{
    RegisterFixture fixture;
    const qint64 dashes = fixture.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Дефисы"_s);
    const qint64 spaces = fixture.addRow(u"+7 916 123 45 67, 222-33-44"_s, u"Посредник"_s, u"Пробелы"_s);
    const qint64 brackets = fixture.addRow(u"8 (916) 1234567"_s, u"Посредник"_s, u"Скобки"_s);
    // Differs from the caller in the last digit only. Its Num isn't kept, because the row must be
    // missing from the results.
    fixture.addRow(u"8-916-123-45-68"_s, u"Агенство"_s, u"Другой"_s);
    const qint64 typedSo = fixture.addRow(u"+79161234567"_s, u"Агенство"_s, u"Как звонит"_s);
    for (const QString &caller : {u"+79161234567"_s, u"89161234567"_s, u"9161234567"_s})
        QCOMPARE(marked(fixture.db(), caller), (QList<qint64>{dashes, spaces, brackets, typedSo}));
    // A number that is no valid one is searched by the typed rule only.
    QCOMPARE(marked(fixture.db(), u"222-33-44"_s), QList<qint64>{spaces});
}

void NumbersTest::typedSearchKeepsItsRule()
{
    RegisterFixture fixture;
    fixture.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Дефисы"_s);
    const qint64 exact = fixture.addRow(u"+79161234567"_s, u"Агенство"_s, u"Как звонит"_s);
    // The row typed with dashes has the same normal form, yet TypedKey must leave it out; AnyForm
    // would mark both.
    QCOMPARE(marked(fixture.db(), u"+79161234567"_s, NumberMatching::TypedKey), QList<qint64>{exact});
}

void NumbersTest::savesOfTheStoreFillTheirRows()
{
    RegisterFixture fixture;
    const qint64 num = fixture.addRow(u"8-916-123-45-67, 8 495 123 45 67"_s, u"Агенство"_s, u"Фирма"_s);
    QCOMPARE(entriesOf(fixture.db(), num), (QStringList{u"+74951234567"_s, u"+79161234567"_s}));
    // Nothing is stale straight after the save, so the entries were written with the row and not
    // left for a later search to fill.
    QCOMPARE(staleRows(fixture.db()), 0);

    TableView rows(fixture.db(), u"Agenstvo"_s);
    rows.open();
    QVERIFY(rows.locateId(QString::number(num)));
    rows.edit();
    rows.setField(u"Teleph"_s, u"8-800-555-35-35"_s);
    rows.post();
    QCOMPARE(entriesOf(fixture.db(), num), QStringList{u"+78005553535"_s});
    // Changing a field other than Teleph must neither lose the entries nor leave the row stale.
    rows.edit();
    rows.setField(u"Name"_s, u"Другая фирма"_s);
    rows.post();
    QCOMPARE(entriesOf(fixture.db(), num), QStringList{u"+78005553535"_s});
    QCOMPARE(staleRows(fixture.db()), 0);
    // The view still stands on the row found by locateId, so this removes that row, and its
    // entries must go with it.
    rows.remove();
    QCOMPARE(entriesOf(fixture.db(), num), QStringList{});
}

void NumbersTest::anotherProgramsWritesAreFoundBeforeAndAfterTheFill()
{
    RegisterFixture fixture;
    const qint64 changed = fixture.addRow(u"8-916-000-00-00"_s, u"Агенство"_s, u"Станет звонящим"_s);
    const qint64 lost = fixture.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Сменит номер"_s);
    // Three writes touch three different rows, one new and two changed, so three rows become
    // stale. The entries of the two changed rows still describe their old numbers at this point.
    fixture.runAsAnotherProgram(
        u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('+7 (916) 123-45-67', 'Посредник', 'Извне');"
        "UPDATE Agenstvo SET Teleph = '8 916 1234567' WHERE Num = %1;"
        "UPDATE Agenstvo SET Teleph = '8-916-765-43-21' WHERE Num = %2"_s.arg(changed).arg(lost));
    QCOMPARE(staleRows(fixture.db()), 3);
    // Read where they are asked about, before any fill: the caller's rows, reading only.
    QList<qint64> before;
    EntryLookup lookup(fixture.db());
    for (const EntryLookup::Row &row : lookup.calling(u"+79161234567"_s))
        before.append(row.num);
    QCOMPARE(staleRows(fixture.db()), 3);
    QCOMPARE(before.size(), 2);
    // The stale entries would give the opposite answer: they hold the caller's number for lost and
    // not for changed. The lookup has to read the current fields of stale rows.
    QVERIFY(before.contains(changed) && !before.contains(lost));

    // The search fills them first, for itself and every later search.
    QCOMPARE(marked(fixture.db(), u"+79161234567"_s), before);
    QCOMPARE(staleRows(fixture.db()), 0);
    QCOMPARE(marked(fixture.db(), u"89167654321"_s), QList<qint64>{lost});
    fixture.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(changed));
    // The row inserted from outside is the one left with this number.
    QCOMPARE(marked(fixture.db(), u"+79161234567"_s).size(), 1);
    // A refresh fills what another program wrote since, as the sort keys are filled.
    fixture.runAsAnotherProgram(u"UPDATE Agenstvo SET Teleph = '8 800 555 35 35' WHERE Num = %1"_s.arg(lost));
    QCOMPARE(staleRows(fixture.db()), 1);
    fixture.db().fillKeysLeftStale();
    QCOMPARE(staleRows(fixture.db()), 0);
    QCOMPARE(entriesOf(fixture.db(), lost), QStringList{u"+78005553535"_s});
}

void NumbersTest::olderRegisterIsFilledAtOpeningWithProgress()
{
    RegisterFixture fixture;
    // Row i holds 8-916 followed by 1000000 + i, so the number searched at the end, +79161012345,
    // belongs to row 12345 alone.
    fixture.addRows(30000, [](int i) {
        return RegisterRow{u"8-916-%1"_s.arg(1000000 + i), u"Агенство"_s, u"Фирма %1"_s.arg(i), {}};
    });
    // Without these tables and the trigger the register looks like one that never kept normal
    // numbers. The server's DROP TRIGGER has to name the table, hence the inserted ON clause.
    fixture.runAsAnotherProgram(u"DROP TRIGGER AgenstvoNumbersAdded%1; DROP TABLE TelNormal; DROP TABLE TelNormalStale"_s.arg(
        fixture.onServer() ? u" ON Agenstvo"_s : QString()));
    CountingProgress progress;
    // Opening a second Database on the same register does the whole fill inside the constructor,
    // so the progress can be checked right after it.
    Database db(fixture.path(), &progress);
    QVERIFY(!progress.began.isEmpty());
    QCOMPARE(progress.total, 30000);
    QCOMPARE(progress.last, 30000);
    QCOMPARE(staleRows(db), 0);
    QCOMPARE(marked(db, u"+79161012345"_s).size(), 1);
}

void NumbersTest::planChangeReadsEveryNumberAnew()
{
    RegisterFixture fixture;
    const qint64 city = fixture.addRow(u"123-45-67"_s, u"Агенство"_s, u"Городской"_s);
    QCOMPARE(marked(fixture.db(), u"+74951234567"_s), QList<qint64>{});
    // The change works without a progress object, and it fills the entries before it returns, as
    // the next checks read them without a search.
    fixture.db().setNumberPlan(moscow, nullptr);
    // The plan is noted in the register as country and area code with a space between; without an
    // area code it is the country alone.
    QCOMPARE(NumberEntries::notedPlan(fixture.db()), u"RU 495"_s);
    QCOMPARE(entriesOf(fixture.db(), city), QStringList{u"+74951234567"_s});
    QCOMPARE(marked(fixture.db(), u"+74951234567"_s), QList<qint64>{city});
    // The caller's city number reads with the same area code.
    QCOMPARE(marked(fixture.db(), u"1234567"_s), QList<qint64>{city});
}

void NumbersTest::cancelledPlanChangeKeepsThePlan()
{
    RegisterFixture fixture;
    // Seven-digit numbers have no form under the starting plan, so entries found after the cancel
    // could only come from the abandoned change.
    fixture.addRows(25000, [](int i) { return RegisterRow{u"%1"_s.arg(1000000 + i), u"Агенство"_s, u"Ф"_s, {}}; });
    CountingProgress progress;
    progress.cancelAt = 10000;
    // The stop at 10000 falls inside the 25000 rows, so part of the work is done when
    // WorkCancelled is thrown. The checks below show that it is undone as a whole: the plan in
    // memory, the noted plan, the stale list and the entries.
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, fixture.db().setNumberPlan(moscow, &progress));
    QCOMPARE(fixture.db().numberPlan(), russia);
    QCOMPARE(NumberEntries::notedPlan(fixture.db()), u"RU"_s);
    QCOMPARE(staleRows(fixture.db()), 0);
    QCOMPARE(marked(fixture.db(), u"+74951000001"_s), QList<qint64>{});
}

void NumbersTest::callerRowsForTheCard()
{
    RegisterFixture fixture;
    const qint64 second = fixture.addRow(u"8-916-123-45-67"_s, u"Посредник"_s, u"Иванов"_s);
    const qint64 first = fixture.addRow(u"+79161234567"_s, u"Агенство"_s, u"Дом"_s);
    EntryLookup lookup(fixture.db());
    const QList<EntryLookup::Row> &rows = lookup.calling(u"+79161234567"_s);
    QCOMPARE(rows.size(), 2);
    // The caller's rows come in Num order, whichever of the two rows was given the lower Num.
    QCOMPARE(rows[0].num, std::min(first, second));
    QCOMPARE(lookup.calling(u"+79160000000"_s).size(), 0);
}

void NumbersTest::fieldOfManyNumbers()
{
    RegisterFixture fixture;
    if (fixture.onServer())
        QSKIP("The server refuses a phone field longer than its order index takes (a few kilobytes).");
    QStringList numbers;
    // Each number takes 13 characters and its separator 2, so the field is about 150000 characters
    // long.
    for (int i = 0; i < 10000; ++i)
        numbers.append(u"8-916-%1"_s.arg(1000000 + i));
    const qint64 num = fixture.addRow(numbers.join(u", "_s), u"Агенство"_s, u"Много номеров"_s);
    QCOMPARE(entriesOf(fixture.db(), num).size(), 10000);
    // Looks for the last number of the field and then the first, so a field cut short or read only
    // in part would fail.
    QCOMPARE(marked(fixture.db(), u"+79161009999"_s), QList<qint64>{num});
    QCOMPARE(marked(fixture.db(), u"89161000000"_s), QList<qint64>{num});
}

// The tests need no windows, so a main without a GUI application is enough. The moc output is
// included below because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(NumbersTest)
#include "tst_numbers.moc"
