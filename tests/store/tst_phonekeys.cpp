/*
 * Follows a phone key from typed text to marked and copied rows: separators are stripped, the key
 * is looked for as a whole entry in a stored list, matching rows are marked and shown in the
 * selection, and marked rows are copied to the scratch table. The string rules are tested on plain
 * text alone. The other tests each fill their own RegisterFixture and check both what is stored
 * and where the views are left.
 */
#include "store/FixedStatement.h"
#include "store/register/PhoneKeys.h"
#include "store/PhoneRules.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class PhoneKeysTest : public QObject
{
    Q_OBJECT
private slots:
    void stripDigitSeparators_data();
    void stripDigitSeparators();
    void charAtPosition();
    void matchPhoneList_data();
    void matchPhoneList();
    void refreshKeysSkipsIncompleteRowsOnly();
    void refreshKeysFollowsFilter();
    void markPhoneMatches();
    void markEmptyInputRefuses();
    void copyMarkedRows();
};

// Only hyphens and spaces are removed. Commas must stay because they part the numbers of a list:
// "1-2 3, 4 5-6" becomes "123,456", two entries.
void PhoneKeysTest::stripDigitSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("brackets stay") << u"(02) 1-2 3"_s << u"(02)123"_s;
    QTest::newRow("number separators stay") << u"1-2 3, 4 5-6"_s << u"123,456"_s;
    // QString() compares equal to any empty string, so this row tells only that nothing is left.
    QTest::newRow("only separators") << u"- - -"_s << QString();
    QTest::newRow("other characters stay") << u"12;3\tx"_s << u"12;3\tx"_s;
}

void PhoneKeysTest::stripDigitSeparators()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(StripDigitSeparators(text), key);
}

// Positions count from one. For "abc", 1 gives "a" and 3 gives "c", while 0 and 4 lie outside and
// give an empty string.
void PhoneKeysTest::charAtPosition()
{
    const QString longText = QString(300, u'1') + u',';
    QCOMPARE(CharAtPosition(u"abc", 1), u"a"_s);
    QCOMPARE(CharAtPosition(u"abc", 3), u"c"_s);
    QCOMPARE(CharAtPosition(u"abc", 0), QString());
    QCOMPARE(CharAtPosition(u"abc", 4), QString());
    QCOMPARE(CharAtPosition(longText, 301), u","_s); // no limit on the length of the text
}

// A typed key matches where it is bounded on both sides by a comma, a dot or an end of the stored
// text. "7-6 5" is stripped to "765" and found in "123,765", but "765" is not found in "7650,123",
// where a digit follows it.
void PhoneKeysTest::matchPhoneList_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("marked");
    QTest::newRow("end after comma") << u"123,765"_s << u"7-6 5"_s << true;
    QTest::newRow("equal") << u"765"_s << u"765"_s << true;
    QTest::newRow("start before dot") << u"765.123"_s << u"7 65"_s << true;
    QTest::newRow("start before trailing comma") << u"765,"_s << u"765"_s << true;
    QTest::newRow("middle") << u"123.765,555"_s << u"765"_s << true;
    QTest::newRow("end after leading comma") << u",765"_s << u"765"_s << true;
    QTest::newRow("short end") << u"123,45"_s << u"45"_s << true;
    QTest::newRow("typed with separators") << u"812,876"_s << u"8 7-6"_s << true;
    QTest::newRow("twice") << u"765.765"_s << u"765"_s << true;
    QTest::newRow("longer number") << u"7650,123"_s << u"765"_s << false;
    QTest::newRow("tail of a number") << u"176"_s << u"76"_s << false;
    // The first "65" lies inside "565" and fails, so the search must go on to the one after the
    // comma.
    QTest::newRow("later occurrence is whole") << u"565,65"_s << u"65"_s << true;
    QTest::newRow("semicolon is no separator") << u"123;765"_s << u"765"_s << false;
    // The typed key may itself hold a dot. "12.34" is bounded here by the start of the text and
    // the second dot, so it matches across two entries.
    QTest::newRow("dotted typed key, later whole entry") << u"12.34.56"_s << u"12.34"_s << true;
    QTest::newRow("dotted typed key before comma") << u"12.34,56"_s << u"12.34"_s << true;
    // The "12.34" found here has a "1" before it, so its start is not an entry's start.
    QTest::newRow("dotted typed key inside a longer entry") << u"112.34,56"_s << u"12.34"_s << false;
    QTest::newRow("empty stored key") << QString() << u"765"_s << false;
    // Three spaces strip to an empty key, which must match nothing rather than everything.
    QTest::newRow("typed spaces") << u"765"_s << u"   "_s << false;
    QTest::newRow("typed separators only") << u"765"_s << u"- -"_s << false;
    QTest::newRow("stored key trimmed") << u"\t 765 \r\n"_s << u"765"_s << true;
    // The entry starts after 301 characters, so a scan that stopped at 255 would miss it.
    QTest::newRow("entry past position 255") << QString(300, u'1') + u",765"_s << u"765"_s << true;
    QTest::newRow("letters compare exactly") << u"12a,5"_s << u"12A"_s << false;
    QTest::newRow("cyrillic entry") << u"доб.12,5"_s << u"доб"_s << true;
}

void PhoneKeysTest::matchPhoneList()
{
    QFETCH(QString, stored);
    QFETCH(QString, input);
    QFETCH(bool, marked);
    // The input is stripped first and trimmed after, so "8 7-6" becomes "876". toString() gives
    // typed its own text, as the stripped temporary ends with this statement.
    const QString typed = TrimControl(StripDigitSeparators(input)).toString();
    QCOMPARE(MatchPhoneList(TrimControl(stored), typed), marked);
    // The search pass runs the same rule on the stored UTF-8 text.
    const QByteArray k = TrimControl(stored).toString().toUtf8();
    // Both byte arrays are named variables because the string views below point into them and do
    // not keep them alive.
    const QByteArray t = typed.toUtf8();
    QCOMPARE(MatchPhoneList(std::string_view(k.constData(), size_t(k.size())),
                            std::string_view(t.constData(), size_t(t.size()))),
             marked);
}

void PhoneKeysTest::refreshKeysSkipsIncompleteRowsOnly()
{
    RegisterFixture reg;
    // Every row starts with the key "old", so a row the refresh passes over can be told from one
    // it rewrites.
    const qint64 a = reg.addRow(u"1-2"_s, u"Агенство"_s, u"А"_s, {}, u"old"_s);
    // The missing name makes this row incomplete. It must keep "old" and turn the result to
    // Incomplete, yet not stop the pass before the later rows.
    const qint64 b = reg.addRow(u"3 4"_s, u"Агенство"_s, QString(), {}, u"old"_s);
    const qint64 c = reg.addRow(u"5-6"_s, u"Агенство"_s, u"В"_s, {}, u"old"_s);
    const qint64 blanks = reg.addRow(u"  "_s, u" "_s, u" "_s, {}, u"old"_s);
    // The table and index names are spelled differently from the other tests, with ".db" and a
    // small "n", and must still open.
    TableView table(reg.db(), u"Agenstvo.db"_s);
    table.setIndexName(u"namePos"_s);
    table.open();
    QCOMPARE(RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s), Completeness::Incomplete);
    QCOMPARE(reg.stored(a, u"TelNoSpase"_s), u"12"_s);
    QCOMPARE(reg.stored(b, u"TelNoSpase"_s), u"old"_s);
    QCOMPARE(reg.stored(c, u"TelNoSpase"_s), u"56"_s);
    QCOMPARE(reg.stored(blanks, u"TelNoSpase"_s), u"<null>"_s); // blanks are filled; the key is empty
    QVERIFY(table.eof());
    QCOMPARE(table.field(u"Name"_s), u"В"_s); // left on the last row

    // Nothing is added to this table here, and a pass that meets no incomplete row answers
    // Complete.
    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    QCOMPARE(RefreshPhoneKeys(scratch, u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"TelNoSpase2"_s),
             Completeness::Complete);
    // Column names are arguments too, and text that is not a column name must end in a StoreError.
    QVERIFY_THROWS_EXCEPTION(StoreError, RefreshPhoneKeys(table, u"Teleph; DROP"_s, u"Status"_s, u"Name"_s,
                                                          u"TelNoSpase"_s));
}

void PhoneKeysTest::refreshKeysFollowsFilter()
{
    RegisterFixture reg;
    const qint64 kept = reg.addRow(u"1-1"_s, u"Агенство"_s, u"А"_s, {}, u"x"_s);
    // This row has no name, so visiting it would make the result Incomplete. Complete therefore
    // shows that the refresh kept to the filter, which matches "агенство" to "Агенство" whatever
    // the case.
    reg.addRow(u"2-2"_s, u"Посредник"_s, QString(), {}, u"x"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    table.setFilterCondition(u"Status"_s, u"агенство"_s);
    table.setFiltered(true);
    QCOMPARE(RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s), Completeness::Complete);
    QCOMPARE(reg.stored(kept, u"TelNoSpase"_s), u"11"_s);
}

void PhoneKeysTest::markPhoneMatches()
{
    RegisterFixture reg;
    const qint64 hit = reg.addRow(u"123, 76-5"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 miss = reg.addRow(u"7650"_s, u"Посредник"_s, u"Альфа"_s);
    const qint64 second = reg.addRow(u"555"_s, u"Посредник"_s, u"Гамма"_s);
    // Clearing sets the three rows present to "0". The row added next keeps its never-marked
    // value, so the test can tell whether a search touches rows that do not match.
    Statement(reg.db(), FixedStatement::ClearMarks).run();
    const qint64 unmarked = reg.addRow(u"1"_s, u"Посредник"_s, u"Дельта"_s); // added after clearing

    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(reg.db(), FixedStatement::SelectionQuery);
    selection.open();
    QVERIFY(selection.isEmpty());

    // "7 6-5" becomes "765", a whole entry of "123,765" but only the start of "7650".
    QCOMPARE(MarkPhoneMatches(u"7 6-5"_s, table, selection), SearchResult::Done);
    QCOMPARE(reg.mark(hit), u"1"_s);
    QCOMPARE(reg.mark(miss), u"0"_s);
    QCOMPARE(reg.mark(unmarked), reg.neverMarked());
    // The marks were written although the table is read-only to its user, and it must be so again
    // afterwards.
    QVERIFY(table.isReadOnly());
    QCOMPARE(table.field(u"Name"_s), u"Альфа"_s); // first row in name order
    // The selection was opened while empty and is not reopened here, so the search itself must
    // have refreshed it.
    QCOMPARE(selection.recordCount(), 1);
    QCOMPARE(selection.field(u"Name"_s), u"Бета"_s);

    // Without clearing in between, a second search adds its matches to the first.
    QCOMPARE(MarkPhoneMatches(u"555"_s, table, selection), SearchResult::Done);
    QCOMPARE(reg.mark(second), u"1"_s);
    QCOMPARE(selection.recordCount(), 2);

    Statement(reg.db(), FixedStatement::ClearMarks).run();
    QCOMPARE(reg.mark(hit), u"0"_s);
    // Clearing reaches every row, the never-marked one included.
    QCOMPARE(reg.mark(unmarked), u"0"_s);
}

void PhoneKeysTest::markEmptyInputRefuses()
{
    RegisterFixture reg;
    const qint64 row = reg.addRow(u"765"_s, u"Агенство"_s, u"А"_s);
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(reg.db(), FixedStatement::SelectionQuery);
    selection.open();
    // Empty input is refused before any row is touched, so the mark stays as it was.
    QCOMPARE(MarkPhoneMatches(QString(), table, selection), SearchResult::Refused);
    QCOMPARE(reg.mark(row), reg.neverMarked());
    // Spaces are not empty: the pass runs and marks nothing.
    QCOMPARE(MarkPhoneMatches(u"   "_s, table, selection), SearchResult::Done);
    QCOMPARE(reg.mark(row), reg.neverMarked());
    // Quotes and SQL in the input are only text.
    QCOMPARE(MarkPhoneMatches(u"' OR 1=1 --"_s, table, selection), SearchResult::Done);
    QVERIFY(selection.isEmpty());
}

void PhoneKeysTest::copyMarkedRows()
{
    RegisterFixture reg;
    const qint64 b = reg.addRow(u"1-1"_s, u"Агенство"_s, u"Бета"_s, u"адрес\r\nвторая"_s);
    const qint64 a = reg.addRow(u"2-2"_s, u"Посредник"_s, u"Альфа"_s);
    reg.addRow(u"3"_s, u"Посредник"_s, u"Вега"_s);
    // The third row stays unmarked and must not be copied.
    reg.setMarks({a, b});
    TableView table(reg.db(), u"Agenstvo"_s);
    table.setIndexName(u"NamePos"_s);
    table.setReadOnly(true);
    table.open();
    TableView scratch(reg.db(), u"TempSelect"_s);
    scratch.open();
    QVERIFY(CopyMarkedRows(table, scratch));
    QCOMPARE(scratch.recordCount(), 2);
    // The scratch view is read without a call to first(), so the copy must leave it on its first
    // row.
    QCOMPARE(scratch.field(u"Name2"_s), u"Альфа"_s); // in name order
    QCOMPARE(scratch.field(u"NumOld"_s), QString::number(a));
    scratch.next();
    // The copy keeps the line break in the address, carries the key "11" made from "1-1", and ends
    // with the number of the row it came from.
    QCOMPARE(scratch.currentValues(), (QStringList{u"1-1"_s, u"Агенство"_s, u"Бета"_s, u"адрес\r\nвторая"_s,
                                                   u"11"_s, u"1"_s, QString::number(b)}));
    // The scratch table is emptied first, so that finding it empty below says something about the
    // second copy alone.
    Statement(reg.db(), FixedStatement::EmptyScratch).run();
    reg.setMarks({});
    QVERIFY(!CopyMarkedRows(table, scratch));
    QVERIFY(scratch.isEmpty());
}

QTEST_GUILESS_MAIN(PhoneKeysTest)
#include "tst_phonekeys.moc"
