#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/Statement.h"
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/FakeMessages.h"
#include "support/ShownForm.h"
#include "support/RegisterFixture.h"
#include "support/StatementValues.h"
#include "widgets/DBComboBox.h"
#include "widgets/DBEdit.h"
#include "widgets/DBMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString secondLine = u"вторая строка"_s;

enum class Megabyte { Left, Included };

// Texts people paste or type by mistake, and texts that break programs that paste input into SQL or
// LIKE patterns. None holds ',' or '.', so each is one entry of a phone list. The megabyte goes only
// where a window shows no stored copy of it before the test types it: a grid row of a megabyte takes
// seconds to paint.
void addHostileTexts(Megabyte megabyte)
{
    QTest::addColumn<QString>("text");
    // The megabyte goes only into single-line boxes; multi-line boxes and lists get an ordinary text.
    QTest::addColumn<bool>("lineEditsOnly");

    const auto row = [](const char *name, const QString &text, bool lineEditsOnly = false) {
        QTest::newRow(name) << text << lineEditsOnly;
    };
    row("single quote", u"О'Нил"_s);
    row("quote alone", u"'"_s);
    row("double quotes", u"\"Дом\""_s);
    row("backtick", u"`id`"_s);
    row("sql", u"'); DELETE FROM Agenstvo; --"_s);
    row("percent", u"%"_s);
    row("underscore", u"_"_s);
    row("star", u"*"_s);
    row("wildcards mixed", u"a%b_c*d"_s);
    row("wildcards then star", u"%_*"_s);
    row("nul inside", u"12"_s + QChar(0) + u"34"_s);
    row("control characters", u"a\tb"_s + QChar(0x01) + u"c"_s + QChar(0x1b) + u"d"_s);
    row("right to left", u"שלום مرحبا"_s);
    row("right to left marks", u"abc"_s + QChar(0x202e) + u"שלום"_s + QChar(0x200f) + u"x"_s);
    row("astral", u"😀\U0001F600𠀀"_s);
    row("yo", u"Ёлкин ёж"_s);
    QString long100k;
    while (long100k.size() < 100000)
        long100k += u"Длинный-текст 123 ёЁ 😀 "_s;
    long100k.truncate(100000);
    row("100000 characters", long100k);
    if (megabyte == Megabyte::Included)
        row("megabyte", QString(1 << 20, u'Ж'), true);
}

// What a keyboard produces: printable characters, astral ones included, in a text short enough to type.
bool typeable(const QString &text)
{
    if (text.size() > 2000)
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isPrint(c))
            return false;
    }
    return true;
}

// Ctrl+V from the clipboard, as the operator pastes text no keyboard can type.
void pasteText(QWidget *box, const QString &text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// Types the text where a keyboard can, pastes it otherwise; replaces whatever the box had selected.
void enter(QWidget *box, const QString &text)
{
    if (typeable(text))
        Keyboard::typeText(box, text);
    else
        pasteText(box, text);
}

// The text and a second line after Enter, in a multi-line box.
void enterTwoLines(QWidget *box, const QString &text)
{
    if (typeable(text)) {
        Keyboard::typeText(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        Keyboard::typeText(box, secondLine);
    } else {
        pasteText(box, text + u'\n' + secondLine);
    }
}

// Focuses the box as Tab would and selects all it shows, so that what is entered next replaces it.
void selectAllIn(QWidget *box)
{
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
}

QString withoutDigitSeparators(QString text)
{
    text.remove(u'-');
    text.remove(u' ');
    return text;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Names of test rows stand in for texts that are too long for a failure message.
QString shortly(const QString &text)
{
    return text.size() <= 40 ? text : text.left(20) + u"… (%1 characters)"_s.arg(text.size());
}

// Equal ignoring letter case in every alphabet: what the filters of the information window keep.
bool equalIgnoringCase(const QString &a, const QString &b)
{
    return a.toCaseFolded() == b.toCaseFolded();
}

// Russian alphabetical order ignoring case puts "ё" with "е".
QString russianOrderKey(const QString &text)
{
    return text.toCaseFolded().replace(u'ё', u'е');
}

bool filterKeeps(const QString &value, const QString &filterText)
{
    if (filterText.size() >= 2 && filterText.endsWith(u'*'))
        return value.toCaseFolded().startsWith(filterText.chopped(1).toCaseFolded());
    return equalIgnoringCase(value, filterText);
}

// Stored values that the text is near to: other letter case, ё spelt е, longer, shorter, and texts
// that a LIKE pattern built from the text would match.
QStringList neighbours(const QString &text)
{
    QString plainE = text;
    plainE.replace(u'ё', u'е').replace(u'Ё', u'Е');
    const char32_t first = text.toUcs4().value(0);
    const QString firstCharacter = QString::fromUcs4(&first, 1);
    QStringList values{text,           text.toUpper(), text.toLower(), plainE,  text + u'x', u'x' + text,
                       firstCharacter, u"a"_s,         u"%%"_s,        u"_x"_s, u"*a"_s,     u"%_zz"_s};
    values.removeDuplicates();
    values.removeAll(QString());
    return values;
}

} // namespace

// Hostile texts typed and pasted into every text box of the windows: nothing fails, and every text is
// stored, searched and filtered exactly as it was entered.
class BadInputTest : public QObject
{
    Q_OBJECT
private slots:
    void registerWindowAddsTheRowAsTyped_data() { addHostileTexts(Megabyte::Included); }
    void registerWindowAddsTheRowAsTyped();
    void selectionWindowWritesTheTextsBack_data() { addHostileTexts(Megabyte::Left); }
    void selectionWindowWritesTheTextsBack();
    void lookupFindsExactlyTheRowWithTheText_data() { addHostileTexts(Megabyte::Included); }
    void lookupFindsExactlyTheRowWithTheText();
    void infoWindowFiltersAndSearchesTheText_data() { addHostileTexts(Megabyte::Left); }
    void infoWindowFiltersAndSearchesTheText();
};

void BadInputTest::registerWindowAddsTheRowAsTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, lineEditsOnly);
    const QString status = lineEditsOnly ? u"Частник"_s : text;
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows(reg.db());
    TForm2 &form = *windows.Form2;
    const QStringList statusesBefore = columnValues(reg.db(), u"SELECT Status FROM stat"_s);
    QVERIFY(showAndActivate(form));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(form.Button4->isEnabled());
    QCOMPARE(QApplication::focusWidget(), form.Edit2);
    enter(form.Edit2, text);
    form.ComboBox1->setFocus(Qt::TabFocusReason);
    enter(form.ComboBox1, status);
    form.Edit3->setFocus(Qt::TabFocusReason);
    enter(form.Edit3, text);
    form.Memo1->setFocus(Qt::TabFocusReason);
    if (lineEditsOnly)
        enter(form.Memo1, secondLine);
    else
        enterTwoLines(form.Memo1, text);
    QVERIFY2(form.Edit2->text() == text, qPrintable(shortly(form.Edit2->text())));
    QVERIFY2(form.ComboBox1->currentText() == status, qPrintable(shortly(form.ComboBox1->currentText())));
    QVERIFY2(form.Edit3->text() == text, qPrintable(shortly(form.Edit3->text())));
    QTest::mouseClick(form.Button4, Qt::LeftButton);

    QCOMPARE(messages.texts(), QStringList());
    QVERIFY(!form.Button4->isEnabled());
    QSqlQuery row = reg.db().prepare(u"SELECT Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo"_s);
    reg.db().execPrepared(row, {});
    QVERIFY(row.next());
    QVERIFY2(row.value(0).toString() == text, qPrintable(shortly(row.value(0).toString())));
    QVERIFY2(row.value(1).toString() == status, qPrintable(shortly(row.value(1).toString())));
    QVERIFY2(row.value(2).toString() == text, qPrintable(shortly(row.value(2).toString())));
    const QString address = lineEditsOnly ? secondLine : text + u"\r\n"_s + secondLine;
    QVERIFY2(row.value(3).toString() == address, qPrintable(shortly(row.value(3).toString())));
    QVERIFY2(row.value(4).toString() == withoutDigitSeparators(text),
             qPrintable(shortly(row.value(4).toString())));
    QVERIFY(!row.next());
    QVERIFY(sorted(columnValues(reg.db(), u"SELECT Status FROM stat"_s)) ==
            sorted(statusesBefore + QStringList{status}));
}

void BadInputTest::selectionWindowWritesTheTextsBack()
{
    QFETCH(QString, text);
    QFETCH(bool, lineEditsOnly);
    const QString status = lineEditsOnly ? u"Частник"_s : text;
    FakeMessages messages;
    RegisterFixture reg;
    const qint64 marked = reg.addRow(u"555"_s, u"Агенство"_s, u"Исходное"_s, u"старый адрес"_s);
    const qint64 other = reg.addRow(u"777"_s, u"Посредник"_s, u"Другое"_s, u"другой адрес"_s);
    WindowSet windows(reg.db());
    TForm1 &form1 = *windows.Form1;
    TForm3 &form3 = *windows.Form3;
    form1.Query3->run();
    MarkPhoneMatches(u"555"_s, *form1.Table1, *form1.Query2);
    form1.Query1->run();
    QVERIFY(CopyMarkedRows(*form1.Table1, *form1.Table2));
    QVERIFY(showAndActivate(form3));

    selectAllIn(form3.DBEdit1);
    enter(form3.DBEdit1, text);
    selectAllIn(form3.DBComboBox1);
    enter(form3.DBComboBox1, status);
    selectAllIn(form3.DBEdit2);
    enter(form3.DBEdit2, text);
    form3.DBMemo1->setFocus(Qt::TabFocusReason); // entering the memo selects all of it
    if (lineEditsOnly)
        enter(form3.DBMemo1, secondLine);
    else
        enterTwoLines(form3.DBMemo1, text);
    QVERIFY2(form3.DBEdit1->text() == text, qPrintable(shortly(form3.DBEdit1->text())));
    QVERIFY2(form3.DBComboBox1->currentText() == status,
             qPrintable(shortly(form3.DBComboBox1->currentText())));
    QVERIFY2(form3.DBEdit2->text() == text, qPrintable(shortly(form3.DBEdit2->text())));
    QTest::mouseClick(form3.Button1, Qt::LeftButton);

    QCOMPARE(messages.texts(), QStringList());
    QVERIFY(!form3.isVisible());
    const auto stored = [&](const QString &field) { return reg.stored(marked, field); };
    QVERIFY2(stored(u"Teleph"_s) == text, qPrintable(shortly(stored(u"Teleph"_s))));
    QVERIFY2(stored(u"Status"_s) == status, qPrintable(shortly(stored(u"Status"_s))));
    QVERIFY2(stored(u"Name"_s) == text, qPrintable(shortly(stored(u"Name"_s))));
    const QString address = lineEditsOnly ? secondLine : text + u"\r\n"_s + secondLine;
    QVERIFY2(stored(u"Address"_s) == address, qPrintable(shortly(stored(u"Address"_s))));
    QVERIFY2(stored(u"TelNoSpase"_s) == withoutDigitSeparators(text),
             qPrintable(shortly(stored(u"TelNoSpase"_s))));
    QCOMPARE(reg.stored(other, u"Name"_s), u"Другое"_s);
    QCOMPARE(reg.stored(other, u"Address"_s), u"другой адрес"_s);
    QCOMPARE(reg.count(u"Agenstvo"_s), 2);
}

void BadInputTest::lookupFindsExactlyTheRowWithTheText()
{
    QFETCH(QString, text);
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows(reg.db());
    TForm1 &form = *windows.Form1;
    QVERIFY(showAndActivate(form));
    // Rows written by another window after this one was shown: the search re-reads the register.
    reg.addRow(text, u"Агенство"_s, u"Тот самый"_s);
    reg.addRow(text + u'9', u"Агенство"_s, u"Длиннее"_s);
    reg.addRow(u'9' + text, u"Агенство"_s, u"Сдвинут"_s);
    reg.addRow(u"555"_s, u"Посредник"_s, u"Другой"_s);

    QCOMPARE(QApplication::focusWidget(), form.Edit2);
    enter(form.Edit2, text);
    QVERIFY2(form.Edit2->text() == text, qPrintable(shortly(form.Edit2->text())));
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(messages.texts(), QStringList());
    QVERIFY(form.Button2->isEnabled());
    QCOMPARE(columnValues(reg.db(), u"SELECT Name FROM Agenstvo WHERE Sel = '1'"_s), QStringList{u"Тот самый"_s});
    QueryView &selection = *form.Query2;
    selection.first();
    QCOMPARE(selection.field(u"Name"_s), u"Тот самый"_s);
    selection.next();
    QVERIFY(selection.eof());
}

void BadInputTest::infoWindowFiltersAndSearchesTheText()
{
    QFETCH(QString, text);
    FakeMessages messages;
    RegisterFixture reg;
    const QStringList values = neighbours(text);
    for (const QString &value : values)
        reg.addRow(u"1"_s, value, value);
    QStringList kept;
    for (const QString &value : values) {
        if (filterKeeps(value, text))
            kept << value;
    }
    QVERIFY(kept.contains(text));
    WindowSet windows(reg.db());
    TForm5 &form = *windows.Form5;
    QVERIFY(showAndActivate(form));
    const auto shown = [&form](const QString &field) {
        const int at = form.Table2->fieldIndex(field);
        QStringList result;
        for (const ViewRow &row : form.Table2->rowsFrom({}, 1000, true))
            result << row.values[at];
        return sorted(result);
    };

    struct Filter
    {
        QLineEdit *box;
        QPushButton *ok;
        QPushButton *clear;
        QString field;
    };
    for (const Filter &filter : {Filter{form.Edit2, form.Button3, form.Button12, u"Status"_s},
                                 Filter{form.Edit3, form.Button4, form.Button13, u"Name"_s}}) {
        QTest::mouseClick(filter.box, Qt::LeftButton);
        enter(filter.box, text);
        QVERIFY2(filter.box->text() == text, qPrintable(shortly(filter.box->text())));
        QTest::mouseClick(filter.ok, Qt::LeftButton);
        QCOMPARE(messages.texts(), QStringList());
        QVERIFY2(shown(filter.field) == sorted(kept), qPrintable(filter.field));
        QTest::mouseClick(filter.clear, Qt::LeftButton);
        QCOMPARE(shown(filter.field).size(), values.size());
    }

    for (const auto &[box, field] : {std::pair{form.Edit4, u"Name"_s}, std::pair{form.Edit5, u"Status"_s}}) {
        QTest::mouseClick(box, Qt::LeftButton);
        enter(box, text);
        QCOMPARE(messages.texts(), QStringList());
        QVERIFY2(box->text() == text, qPrintable(shortly(box->text())));
        const QString current = form.Table2->field(field);
        QVERIFY2(russianOrderKey(current) == russianOrderKey(text), qPrintable(shortly(current)));
    }
}

QTEST_MAIN(BadInputTest)
#include "tst_badinput.moc"
