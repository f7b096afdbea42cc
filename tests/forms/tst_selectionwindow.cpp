/*
 * Tests the window that edits copies of the register rows found by a search, from filling it to
 * writing the copies back. Session joins the parts: the search marks matching rows in the
 * register, the marked rows are copied to the scratch table TempSelect, and the selection window
 * edits those copies. Applying writes a copy over the row whose number it carries in NumOld;
 * closing by the other commands leaves the register as it was. The tests therefore compare
 * editors, scratch table and register, and check that the lookup window can search again
 * afterwards.
 */
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/WindowSet.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/Statement.h"
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"
#include "support/StatementValues.h"
#include "widgets/DBComboBox.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Focuses the control as Tab would, selects what it shows and types over it.
void replaceText(QWidget *control, const QString &text)
{
    // The focus reason counts: entering the memo by Tab selects its text, while coming back with
    // the window does not, see memoKeepsItsTextWhenTheWindowComesBack().
    control->setFocus(Qt::TabFocusReason);
    // End and then Shift+Home select a single line. A memo with several lines would keep the
    // others, so applyWritesEveryCopyOverItsSourceRow() clears its two-line address without this
    // helper.
    QTest::keyClick(control, Qt::Key_End);
    QTest::keyClick(control, Qt::Key_Home, Qt::ShiftModifier);
    // Typing an empty text sends no key, so the selection has to be deleted explicitly.
    if (text.isEmpty())
        QTest::keyClick(control, Qt::Key_Backspace);
    else
        Keyboard::typeText(control, text);
}

// A register, the window set over it, and the lookup window's search and copy steps driven on its views.
struct Session
{
    // Members are built from top to bottom: the windows take the database of reg, and the
    // references point into windows, so this order has to stay.
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows{reg.db()};
    TForm1 &form1 = *windows.Form1;
    TForm3 &form3 = *windows.Form3;

    Session()
    {
        // The window owns the tester and deletes it with itself. A broken model is reported as a
        // failure of the running test.
        new QAbstractItemModelTester(form3.DBGrid1->model(),
                                     QAbstractItemModelTester::FailureReportingMode::QtTest, &form3);
    }

    // Clears the marks, marks the rows holding the number, refills the scratch table and shows the window.
    bool searchAndEdit(const QString &phone)
    {
        // Marks of an earlier search are cleared first; otherwise their rows would be copied along
        // with the new matches.
        form1.Query3->run();
        MarkPhoneMatches(phone, *form1.Table1, *form1.Query2);
        // Empties the scratch table. This has to come before the copying, or old copies would stay
        // among the new ones.
        form1.Query1->run();
        CopyMarkedRows(*form1.Table1, *form1.Table2);
        return show();
    }

    // The operator in the lookup window: "Очистить/Обновить" when a search is shown, the number typed,
    // "Найти" and "Редактировать", which empties and refills the scratch table.
    bool lookUpAndEdit(const QString &phone)
    {
        // On a second call the window may already be up, and then the activation below is enough.
        if (!form1.isVisible()) {
            form1.showForm();
            if (!QTest::qWaitForWindowExposed(&form1))
                return false;
        }
        // The selection window may be the active one from an earlier round, so the lookup window
        // is activated before it gets any keys.
        QApplication::setActiveWindow(&form1);
        if (!QTest::qWaitForWindowActive(&form1))
            return false;
        if (form1.Button2->isEnabled())
            QTest::mouseClick(form1.Button2, Qt::LeftButton);
        QTest::keyClicks(form1.Edit2, phone);
        QTest::mouseClick(form1.Button1, Qt::LeftButton);
        QTest::mouseClick(form1.Button8, Qt::LeftButton);
        return show();
    }

    // Can be called on its own when the scratch table is already prepared. False means that the
    // window did not appear or become active in time.
    bool show()
    {
        form3.showForm();
        if (!QTest::qWaitForWindowExposed(&form3))
            return false;
        QApplication::setActiveWindow(&form3);
        return QTest::qWaitForWindowActive(&form3);
    }

    // Puts a copy straight into the scratch table, past the search. The phone 000 is in no
    // register row of these tests, so it shows where a copy was written. The number is passed as
    // text because its exact spelling matters, see copiesFindTheirRowByExactNumText().
    void addCopy(const QString &numOld, const QString &name)
    {
        TableView &scratch = *form1.Table2;
        scratch.append();
        scratch.setField(u"Teleph2"_s, u"000"_s);
        scratch.setField(u"Status2"_s, u"Агенство"_s);
        scratch.setField(u"Name2"_s, name);
        scratch.setField(u"NumOld"_s, numOld);
        scratch.post();
    }

    // One column of the scratch table in the order of id, with null read as empty text. The field
    // goes into the SQL as it is, so it has to be a column name and not a value.
    QStringList scratch(const QString &field)
    {
        return columnValues(reg.db(), u"SELECT coalesce(%1, '') FROM TempSelect ORDER BY id"_s.arg(field));
    }

    // Walks the selection and so moves its current row. Sorting the names keeps the comparison
    // independent of the query's order.
    QStringList selectionNames()
    {
        QueryView &selection = *form1.Query2;
        QStringList names;
        for (selection.first(); !selection.eof(); selection.next())
            names.append(selection.field(u"Name"_s));
        names.sort();
        return names;
    }

    // What the lookup window has to be left with after a write-back: its register view open, and
    // read-only again.
    bool lookupReadyForSearch() const { return form1.Table1->isOpen() && form1.Table1->isReadOnly(); }
    bool noOpenTransaction() { return !reg.db().inTransaction(); }
};

} // namespace

// Each test builds its own Session, so marks, copies and refusals do not pass from one test to the
// next.
class SelectionWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void applyWritesEveryCopyOverItsSourceRow();
    void renameThatMovesARowDoesNotStopTheOthers();
    void copiesFindTheirRowByExactNumText();
    void incompleteCopyBlocksApplying();
    void applyingNoCopiesClosesTheWindow();
    void storeErrorDuringWriteBackLeavesLookupUsable();
    void applyingAgainAfterAFailureWritesEveryCopy();
    void deleteForGood_data();
    void deleteForGood();
    void deleteForGoodKeepsARowChangedSinceTheCopy();
    void deleteWithoutNumOldDeletesNothing();
    void editOfARefilledCopyIsWrittenNowhere_data();
    void editOfARefilledCopyIsWrittenNowhere();
    void closeCommandsWriteNothing_data();
    void closeCommandsWriteNothing();
    void gridAndCommandsMoveThroughCopies();
    void enterInMemoStartsANewLine();
    void memoKeepsItsTextWhenTheWindowComesBack();
    void growingTheWindowLaysOutGridAndButtons();
    void keysTypedAtSpeedReachEveryEditor_data();
    void keysTypedAtSpeedReachEveryEditor();
};

void SelectionWindowTest::applyWritesEveryCopyOverItsSourceRow()
{
    Session s;
    // Beta is added before alpha, yet the window opens on Альфа, because the copies follow the
    // name order of the register. This row matches 111 by the first of its two numbers.
    const qint64 beta = s.reg.addRow(u"111, 222"_s, u"Агенство"_s, u"Бета"_s, u"старый адрес"_s);
    const qint64 alpha = s.reg.addRow(u"111"_s, u"Посредник"_s, u"Альфа"_s, u"первая строка\r\nвторая"_s);
    const qint64 other = s.reg.addRow(u"333"_s, u"Агенство"_s, u"Гамма"_s, u"x"_s);
    QVERIFY(s.searchAndEdit(u"111"_s));
    QCOMPARE(s.form3.DBEdit2->text(), u"Альфа"_s);
    QCOMPARE(QApplication::focusWidget(), s.form3.DBEdit1);

    replaceText(s.form3.DBEdit1, u"8-900 12"_s);
    replaceText(s.form3.DBComboBox1, u"Частник"_s);
    s.form3.DBMemo1->setFocus(Qt::TabFocusReason); // entering the memo selects all of it
    QTest::keyClick(s.form3.DBMemo1, Qt::Key_Backspace);
    // Moving to the next copy keeps what was typed in the first; both reach the register when the
    // changes are applied.
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    QCOMPARE(s.form3.DBEdit2->text(), u"Бета"_s);
    replaceText(s.form3.DBEdit2, u"Бета-2"_s);
    // Enter in this editor applies the changes like Button1. In the memo it starts a new line
    // instead, see enterInMemoStartsANewLine().
    QTest::keyClick(s.form3.DBEdit2, Qt::Key_Return);

    QVERIFY(!s.form3.isVisible());
    QVERIFY(s.lookupReadyForSearch());
    QCOMPARE(s.form1.Table1->field(u"Name"_s), u"Альфа"_s); // back on its first row
    QCOMPARE(s.reg.stored(alpha, u"Teleph"_s), u"8-900 12"_s);
    // The key is rebuilt from the new phones: 8-900 12 gives 890012.
    QCOMPARE(s.reg.stored(alpha, u"TelNoSpase"_s), u"890012"_s);
    QCOMPARE(s.reg.stored(alpha, u"Status"_s), u"Частник"_s);
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Альфа"_s);
    QVERIFY(s.form1.Table1->locateId(QString::number(alpha)));
    QCOMPARE(s.form1.Table1->field(u"Address"_s), QString());
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета-2"_s);
    QCOMPARE(s.reg.stored(beta, u"Address"_s), u"старый адрес"_s);
    QCOMPARE(s.reg.stored(beta, u"TelNoSpase"_s), u"111,222"_s);
    // The marks survive the write-back although alpha's phone is no longer 111, so the selection
    // still lists both rows, with the new name of the second.
    for (qint64 num : {alpha, beta})
        QCOMPARE(s.reg.mark(num), u"1"_s);
    QCOMPARE(s.reg.stored(other, u"Name"_s), u"Гамма"_s);
    QCOMPARE(s.reg.mark(other), u"0"_s);

    QCOMPARE(s.selectionNames(), (QStringList{u"Альфа"_s, u"Бета-2"_s}));
    QVERIFY(s.noOpenTransaction());
    QVERIFY(s.messages.shown().isEmpty());
}

// A pass that walked the register in name order would meet a renamed row again, or step past others.
void SelectionWindowTest::renameThatMovesARowDoesNotStopTheOthers()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"555"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 beta = s.reg.addRow(u"555"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 gamma = s.reg.addRow(u"555"_s, u"Агенство"_s, u"Гамма"_s);
    QVERIFY(s.searchAndEdit(u"555"_s));
    // Яхта here and Юла below both sort after Гамма, so the two renamed rows jump past the row
    // still to be written.
    replaceText(s.form3.DBEdit2, u"Яхта"_s);
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    replaceText(s.form3.DBEdit2, u"Юла"_s);
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    replaceText(s.form3.DBEdit1, u"556"_s);
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);

    QVERIFY(!s.form3.isVisible());
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Яхта"_s);
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Юла"_s);
    QCOMPARE(s.reg.stored(gamma, u"Teleph"_s), u"556"_s);
    QCOMPARE(s.reg.stored(gamma, u"TelNoSpase"_s), u"556"_s);
}

void SelectionWindowTest::copiesFindTheirRowByExactNumText()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"7"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 beta = s.reg.addRow(u"7"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 gone = s.reg.addRow(u"8"_s, u"Агенство"_s, u"Удалённая"_s);
    // The row is gone but its number is still known, which the last copy added below makes use of.
    s.reg.db().exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {gone});
    // The steps of searchAndEdit() without showing the window, because more copies have to be in
    // the table before it opens.
    s.form1.Query3->run();
    MarkPhoneMatches(u"7"_s, *s.form1.Table1, *s.form1.Query2);
    s.form1.Query1->run();
    CopyMarkedRows(*s.form1.Table1, *s.form1.Table2);
    // After the two copies made by the search: a later copy of Альфа, and copies whose NumOld only
    // looks like Бета's number, or names a row that is gone.
    s.addCopy(QString::number(alpha), u"Поздняя"_s);
    const QString b = QString::number(beta);
    // For the number 2 these would be 2 with a space before it, 2 with a space after it, 02, +2
    // and 2.0. As numbers they all equal 2, as texts none does, so Бета has to stay unchanged.
    for (const QString &numOld : {u" "_s + b, b + u" "_s, u"0"_s + b, u"+"_s + b, b + u".0"_s})
        s.addCopy(numOld, u"Чужая"_s);
    s.addCopy(QString::number(gone), u"Ушедшая"_s);
    QVERIFY(s.show());
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);

    // The copy of the row another program deleted is named; the window stays with the copies.
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The error names the copy whose row is gone and leaves the five lookalikes unnamed.
    QVERIFY2(errors[0].contains(u"Ушедшая"_s) && !errors[0].contains(u"Чужая"_s), qPrintable(errors[0]));
    QVERIFY(s.form3.isVisible());
    // Two copies carry alpha's number, and the later one has the last word.
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Поздняя"_s);
    QCOMPARE(s.reg.stored(alpha, u"Teleph"_s), u"000"_s);
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета"_s);
    QCOMPARE(s.reg.stored(gone, u"Name"_s), u"<no row>"_s);
    // The two remaining rows and no more: a copy without a matching row is not inserted as a new
    // one.
    QCOMPARE(s.reg.count(u"Agenstvo"_s), 2);
}

void SelectionWindowTest::incompleteCopyBlocksApplying()
{
    Session s;
    // Stored keys lacking the first number, so that a rebuilt key shows.
    const qint64 alpha = s.reg.addRow(u"1-1, 77"_s, u"Агенство"_s, u"Альфа"_s, {}, u"77"_s);
    const qint64 beta = s.reg.addRow(u"2 2, 77"_s, u"Агенство"_s, u"Бета"_s, {}, u"77"_s);
    const qint64 gamma = s.reg.addRow(u"3-3, 77"_s, u"Агенство"_s, u"Гамма"_s, {}, u"77"_s);
    QVERIFY(s.searchAndEdit(u"77"_s));
    // The second copy loses its name and the third gets a new one, so the blocked pass has an
    // incomplete copy and a changed one to hold back.
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    replaceText(s.form3.DBEdit2, QString());
    QTest::mouseClick(s.form3.Button6, Qt::LeftButton);
    replaceText(s.form3.DBEdit2, u"Гамма-2"_s);
    // Ctrl+A applies the changes even inside an editor, where the key would otherwise select the
    // text.
    QTest::keyClick(s.form3.DBEdit2, Qt::Key_A, Qt::ControlModifier);

    QCOMPARE(s.messages.texts(FakeMessages::Kind::Information),
             QStringList{u"Заполните все поля таблицы."_s});
    QVERIFY(s.form3.isVisible());
    // The window goes back to the first copy, not to the incomplete one.
    QCOMPARE(s.form3.DBEdit2->text(), u"Альфа"_s);
    // The complete copies get new keys in the scratch table, 1-1, 77 giving 11,77, while the
    // incomplete one keeps its 77. The register keys below are all still 77, so nothing was
    // written back.
    QCOMPARE(s.scratch(u"TelNoSpase2"_s), (QStringList{u"11,77"_s, u"77"_s, u"33,77"_s}));
    QCOMPARE(s.scratch(u"Name2"_s), (QStringList{u"Альфа"_s, QString(), u"Гамма-2"_s}));
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета"_s);
    QCOMPARE(s.reg.stored(gamma, u"Name"_s), u"Гамма"_s);
    for (qint64 num : {alpha, beta, gamma})
        QCOMPARE(s.reg.stored(num, u"TelNoSpase"_s), u"77"_s);
    QVERIFY(s.lookupReadyForSearch());
}

void SelectionWindowTest::applyingNoCopiesClosesTheWindow()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"1"_s, u"Агенство"_s, u"Альфа"_s);
    // No row holds 999, so there are no copies. With none of them incomplete and none to write,
    // applying just closes the window.
    QVERIFY(s.searchAndEdit(u"999"_s));
    QVERIFY(s.form3.Table1->isEmpty());
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);

    QVERIFY(!s.form3.isVisible());
    QVERIFY(s.messages.shown().isEmpty());
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Альфа"_s);
    QVERIFY(s.lookupReadyForSearch());
    QVERIFY(s.form1.Query2->isOpen());
}

void SelectionWindowTest::storeErrorDuringWriteBackLeavesLookupUsable()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"9"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 beta = s.reg.addRow(u"9"_s, u"Агенство"_s, u"Бета"_s);
    // The store refuses an update to this one name, so the pass fails at the second copy, after
    // the first has been written.
    s.reg.refuse(u"refuse"_s, u"Agenstvo"_s, u"UPDATE"_s, u"NEW.Name = 'Отказ'"_s, u"строка занята"_s);
    QVERIFY(s.searchAndEdit(u"9"_s));
    replaceText(s.form3.DBEdit2, u"Альфа-2"_s);
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    replaceText(s.form3.DBEdit2, u"Отказ"_s);
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);

    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    QVERIFY2(errors.size() == 1, qPrintable(errors.join(u"\n"_s)));
    QVERIFY2(errors.first().contains(u"строка занята"_s), qPrintable(errors.first()));
    QVERIFY(s.form3.isVisible());
    // The file keeps the copies written before the refused one; a server's transaction, ended by the
    // refusal, keeps none of the pass.
    const QString alphaName = s.reg.onServer() ? u"Альфа"_s : u"Альфа-2"_s;
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), alphaName);
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета"_s);
    // Whichever rows were kept, no transaction may stay open, and the register view has to be open
    // and read-only again.
    QVERIFY(s.noOpenTransaction());
    QVERIFY(s.lookupReadyForSearch());

    // With the refusal lifted, a new search through the same views has to work and to list the
    // first row under the name the store kept.
    s.reg.dropRefusal(u"refuse"_s, u"Agenstvo"_s);
    s.form1.Query3->run();
    QCOMPARE(MarkPhoneMatches(u"9"_s, *s.form1.Table1, *s.form1.Query2), SearchResult::Done);
    QCOMPARE(s.selectionNames(), (QStringList{alphaName, u"Бета"_s}));
}

// What the failed apply saved is the operator's own: applying again is refused nothing.
void SelectionWindowTest::applyingAgainAfterAFailureWritesEveryCopy()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"9"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 beta = s.reg.addRow(u"9"_s, u"Агенство"_s, u"Бета"_s);
    s.reg.refuse(u"refuse"_s, u"Agenstvo"_s, u"UPDATE"_s, u"NEW.Name = 'Бета-2'"_s, u"строка занята"_s);
    QVERIFY(s.searchAndEdit(u"9"_s));
    replaceText(s.form3.DBEdit2, u"Альфа-2"_s);
    QTest::mouseClick(s.form3.Button5, Qt::LeftButton);
    replaceText(s.form3.DBEdit2, u"Бета-2"_s);
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);
    QCOMPARE(s.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(s.form3.isVisible());

    s.reg.dropRefusal(u"refuse"_s, u"Agenstvo"_s);
    // On a file store the first pass has already written Альфа-2, so the register row differs from
    // the one first copied. The second pass must not take that for a change by another program.
    QTest::mouseClick(s.form3.Button1, Qt::LeftButton);
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    // This is still the one error of the first pass.
    QVERIFY2(errors.size() == 1, qPrintable(errors.join(u"\n"_s)));
    QVERIFY(!s.form3.isVisible());
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Альфа-2"_s);
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета-2"_s);
    QCOMPARE(s.selectionNames(), (QStringList{u"Альфа-2"_s, u"Бета-2"_s}));
}

void SelectionWindowTest::deleteForGood_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no") << QMessageBox::No << false;
    QTest::newRow("yes") << QMessageBox::Yes << true;
}

void SelectionWindowTest::deleteForGood()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, deleted);
    Session s;
    // Added first, but the first copy by name is Альфа, and that is the one the command deletes.
    const qint64 beta = s.reg.addRow(u"5"_s, u"Агенство"_s, u"Бета"_s);
    const qint64 alpha = s.reg.addRow(u"5"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"5"_s));
    // Queued before the key, as the question is raised while the key is being handled.
    s.messages.answerNext(answer);
    QTest::keySequence(s.form3.DBEdit1, QKeySequence(Qt::CTRL | Qt::Key_D));

    QCOMPARE(s.messages.shown().size(), 1);
    const FakeMessages::Shown &asked = s.messages.shown().first();
    QCOMPARE(asked.kind, FakeMessages::Kind::Question);
    QCOMPARE(asked.text, u"Эта запись удалится навсегда. Вы хотите этого?"_s);
    QCOMPARE(asked.title, u"Удаление данных"_s);
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes removes the register row together with its copy and shows the next copy. No leaves the
    // register, the scratch table and the editors as they were.
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), deleted ? u"<no row>"_s : u"Альфа"_s);
    QCOMPARE(s.reg.stored(beta, u"Name"_s), u"Бета"_s);
    QCOMPARE(s.scratch(u"Name2"_s), deleted ? QStringList{u"Бета"_s} : (QStringList{u"Альфа"_s, u"Бета"_s}));
    QCOMPARE(s.form3.DBEdit2->text(), deleted ? u"Бета"_s : u"Альфа"_s);
}

// Another program's change of the row since the copy was made is not deleted with it: the operator is told.
void SelectionWindowTest::deleteForGoodKeepsARowChangedSinceTheCopy()
{
    Session s;
    const qint64 alpha = s.reg.addRow(u"5"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"5"_s));
    // The change comes after the copying, so the row no longer matches what the operator sees when
    // confirming.
    s.reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Address = 'чужой адрес' WHERE Num = %1"_s.arg(alpha));
    s.messages.answerNext(QMessageBox::Yes);
    QTest::mouseClick(s.form3.Button8, Qt::LeftButton);

    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    // The message has to identify the row by its phones and name, joined as 5 — Альфа.
    QVERIFY2(errors.size() == 1 && errors[0].contains(u"не удалена"_s) && errors[0].contains(u"5 — Альфа"_s),
             qPrintable(errors.join(u"\n"_s)));
    QCOMPARE(s.reg.stored(alpha, u"Address"_s), u"чужой адрес"_s);
    QCOMPARE(s.scratch(u"Name2"_s), QStringList{u"Альфа"_s});
    QCOMPARE(s.form3.DBEdit2->text(), u"Альфа"_s);
    QVERIFY(s.noOpenTransaction());
}

void SelectionWindowTest::deleteWithoutNumOldDeletesNothing()
{
    Session s;
    s.reg.addRow(u"5"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"404"_s));
    // No phone matches 404, so the window opens without copies, and typing into the editor begins
    // one that has no NumOld.
    replaceText(s.form3.DBEdit1, u"123"_s); // starts a copy of no register row
    s.messages.answerNext(QMessageBox::Yes);
    QTest::mouseClick(s.form3.Button8, Qt::LeftButton);

    // The question is asked before the missing source row is noticed, hence one question and then
    // one error.
    QCOMPARE(s.messages.texts(FakeMessages::Kind::Question).size(), 1);
    QCOMPARE(s.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QCOMPARE(s.reg.count(u"Agenstvo"_s), 1);
    QCOMPARE(s.form3.DBEdit1->text(), u"123"_s);
}

void SelectionWindowTest::editOfARefilledCopyIsWrittenNowhere_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Обновить") << QKeySequence(Qt::CTRL | Qt::Key_F5);
    QTest::newRow("Применить изменения") << QKeySequence(Qt::CTRL | Qt::Key_A);
}

// A pending edit stays with the copy it was typed on: once "Редактировать" has replaced that copy, the
// new copies and the register rows behind them keep what they hold.
void SelectionWindowTest::editOfARefilledCopyIsWrittenNowhere()
{
    QFETCH(QKeySequence, key);
    Session s;
    const qint64 alpha = s.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const qint64 beta = s.reg.addRow(u"222"_s, u"Посредник"_s, u"Бета"_s);
    const qint64 gamma = s.reg.addRow(u"222"_s, u"Агенство"_s, u"Гамма"_s);
    QVERIFY(s.lookUpAndEdit(u"111"_s));
    QCOMPARE(s.form3.DBEdit2->text(), u"Альфа"_s);
    replaceText(s.form3.DBEdit1, u"999"_s); // and the operator stays in the editor
    // The second search replaces the copies while 999 is still pending on the first one.
    QVERIFY(s.lookUpAndEdit(u"222"_s));
    QCOMPARE(QApplication::focusWidget(), s.form3.DBEdit1);
    QTest::keySequence(s.form3.DBEdit1, key);

    QVERIFY(s.messages.shown().isEmpty());
    // Had the edit been written by position, the first of the new copies, Бета, would now hold
    // 999.
    QCOMPARE(s.scratch(u"Teleph2"_s), (QStringList{u"222"_s, u"222"_s}));
    QCOMPARE(s.scratch(u"Name2"_s), (QStringList{u"Бета"_s, u"Гамма"_s}));
    for (qint64 num : {beta, gamma})
        QCOMPARE(s.reg.stored(num, u"Teleph"_s), u"222"_s);
    QCOMPARE(s.reg.stored(alpha, u"Teleph"_s), u"111"_s);
    // The editor can be compared just when the key has left the window open, which applying does
    // not.
    if (s.form3.isVisible())
        QCOMPARE(s.form3.DBEdit1->text(), u"222"_s);
}

void SelectionWindowTest::closeCommandsWriteNothing_data()
{
    QTest::addColumn<QKeySequence>("key");
    // Ctrl+Z closes the window even from inside an editor, where the key is usually undo.
    QTest::newRow("Ctrl+Z") << QKeySequence(Qt::CTRL | Qt::Key_Z);
    QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
}

void SelectionWindowTest::closeCommandsWriteNothing()
{
    QFETCH(QKeySequence, key);
    Session s;
    const qint64 alpha = s.reg.addRow(u"3"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"3"_s));
    replaceText(s.form3.DBEdit2, u"Новое"_s);
    QTest::keySequence(s.form3.DBEdit2, key);

    QVERIFY(!s.form3.isVisible());
    // The typed name is stored in the copy but goes no further, since the changes were not
    // applied.
    QCOMPARE(s.reg.stored(alpha, u"Name"_s), u"Альфа"_s);
    QCOMPARE(s.scratch(u"Name2"_s), QStringList{u"Новое"_s}); // the copy keeps what was typed
    QVERIFY(s.messages.shown().isEmpty());
}

void SelectionWindowTest::gridAndCommandsMoveThroughCopies()
{
    Session s;
    for (const QString &name : {u"Альфа"_s, u"Бета"_s, u"Гамма"_s})
        s.reg.addRow(u"4"_s, u"Агенство"_s, name);
    QVERIFY(s.searchAndEdit(u"4"_s));
    DBGrid *grid = s.form3.DBGrid1;
    // Copies are changed in the editors, so the grid takes no typing and Tab passes it by; a click
    // still selects a copy.
    QVERIFY(grid->isReadOnly());
    QCOMPARE(grid->focusPolicy() & Qt::TabFocus, 0);
    // The model counts from 0, so row 2 is the third copy.
    const QRect line = grid->tableView()->visualRect(grid->model()->index(2, 2));
    QTest::mouseClick(grid->tableView()->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(s.form3.DBEdit2->text(), u"Гамма"_s);
    QTest::keyClicks(grid->tableView(), u"xyz"_s);
    QCOMPARE(s.form3.Table1->state(), ViewState::Browse);

    // The walk starts on Гамма and goes first, next, last, previous. Each step expects another
    // name than the one before it, so a command that did nothing would show.
    const QList<std::pair<QKeySequence, QString>> steps = {
        {QKeySequence(Qt::CTRL | Qt::Key_F1), u"Альфа"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_F3), u"Бета"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_F4), u"Гамма"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_F2), u"Бета"_s},
    };
    for (const auto &[key, name] : steps) {
        QTest::keySequence(s.form3.DBEdit1, key);
        QCOMPARE(s.form3.DBEdit2->text(), name);
    }

    // Copies made while the window is open appear on "Обновить".
    s.addCopy(u"1"_s, u"Дельта"_s);
    // The copies are re-read first and then the last one is chosen; without the re-read the move
    // would end on Гамма.
    QTest::keySequence(s.form3.DBEdit1, QKeySequence(Qt::CTRL | Qt::Key_F5));
    QTest::keySequence(s.form3.DBEdit1, QKeySequence(Qt::CTRL | Qt::Key_F4));
    QCOMPARE(s.form3.DBEdit2->text(), u"Дельта"_s);
}

void SelectionWindowTest::enterInMemoStartsANewLine()
{
    Session s;
    s.reg.addRow(u"6"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"6"_s));
    replaceText(s.form3.DBMemo1, u"а"_s);
    QTest::keyClick(s.form3.DBMemo1, Qt::Key_Return);
    Keyboard::typeText(s.form3.DBMemo1, u"б"_s);

    // Had Enter applied the changes, the window would be closed by now.
    QVERIFY(s.form3.isVisible());
    QCOMPARE(s.form3.DBMemo1->toPlainText(), u"а\nб"_s);
}

// Coming back to the window is not entering the memo anew: what was typed is not selected and replaced.
void SelectionWindowTest::memoKeepsItsTextWhenTheWindowComesBack()
{
    Session s;
    s.reg.addRow(u"6"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(s.searchAndEdit(u"6"_s));
    replaceText(s.form3.DBMemo1, u"заметка"_s);
    // The events go straight to the memo with the reason that switching windows gives, so no other
    // window has to take the focus.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(s.form3.DBMemo1, &away);
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(s.form3.DBMemo1, &back);
    // If the note were selected, this sign would replace it and stand alone.
    Keyboard::typeText(s.form3.DBMemo1, u"!"_s);
    QCOMPARE(s.form3.DBMemo1->toPlainText(), u"заметка!"_s);

    // Tab leaves the memo for the next control instead of typing a tab.
    QTest::keyClick(s.form3.DBMemo1, Qt::Key_Tab);
    QCOMPARE(s.form3.DBMemo1->toPlainText(), u"заметка!"_s);
    QCOMPARE(QApplication::focusWidget(), s.form3.Button1);
}

void SelectionWindowTest::growingTheWindowLaysOutGridAndButtons()
{
    Session s;
    QVERIFY(s.show());
    QCOMPARE(s.form3.DBGrid1->geometry(), QRect(8, 160, 521, 105));
    QCOMPARE(s.form3.Button1->y(), 275);

    // The added 100 go to the grid, from 105 to 205, and push the buttons down from 275 to 375.
    // The width stays at 544 although 700 is asked for.
    s.form3.setOuterSize(700, s.form3.outerHeight() + 100);
    QTRY_COMPARE(s.form3.outerHeight(), 475);
    QCOMPARE(s.form3.outerWidth(), 544);
    QCOMPARE(s.form3.DBGrid1->geometry(), QRect(8, 160, 521, 205));
    QCOMPARE(s.form3.Button1->geometry(), QRect(56, 375, 185, 33));
    QCOMPARE(s.form3.Button2->geometry(), QRect(288, 375, 185, 33));
}

void SelectionWindowTest::keysTypedAtSpeedReachEveryEditor_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("delivery");
    // Pairs the object name of an editor with the scratch column it writes. Four editors and three
    // deliveries give twelve rows.
    const std::pair<const char *, const char *> editors[] = {
        {"DBEdit1", "Teleph2"}, {"DBComboBox1", "Status2"}, {"DBEdit2", "Name2"}, {"DBMemo1", "AddressMemo2"}};
    for (const auto &[editor, field] : editors) {
        for (const char *delivery : {"clicks", "focus", "window"})
            QTest::addRow("%s: %s", editor, delivery)
                << QString::fromLatin1(editor) << QString::fromLatin1(field) << QString::fromLatin1(delivery);
    }
}

// Keys typed onto an editor entered with Tab replace its text, however fast they come: the first key,
// which puts the copy into editing, loses none of those behind it.
void SelectionWindowTest::keysTypedAtSpeedReachEveryEditor()
{
    QFETCH(QString, editor);
    QFETCH(QString, field);
    QFETCH(QString, delivery);
    Session s;
    s.reg.addRow(u"111"_s, u"Посредник"_s, u"Альфа"_s, u"заметка"_s);
    QVERIFY(s.searchAndEdit(u"111"_s));
    auto *control = s.form3.findChild<QWidget *>(editor);
    QVERIFY(control);
    s.form3.Button7->setFocus(); // the window opens in DBEdit1: come to every editor from elsewhere
    control->setFocus(Qt::TabFocusReason);
    // The focus may be held by a child of the control, such as the line edit of a combo box, so
    // the keys go to the widget that really has it.
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target == control || control->isAncestorOf(target));

    const QString typed = u"8-916 555.12"_s;
    // Single clicks are handled one by one, while the two bursts are already waiting when the
    // first key puts the copy into editing. A burst for the window also depends on where the focus
    // is when it is delivered.
    if (delivery == u"clicks"_s)
        QTest::keyClicks(target, typed);
    else if (delivery == u"focus"_s)
        Keyboard::postKeys(target, typed);
    else
        Keyboard::postKeys(s.form3.windowHandle(), typed);
    // Saves the pending edit, so that the scratch table can be read. One matching row means one
    // copy, hence a list with a single text.
    s.form3.Table1->commitPending();
    QCOMPARE(s.scratch(field), QStringList{typed});
}

// Supplies main() with the application object the windows need; the moc output for the class above
// follows it.
QTEST_MAIN(SelectionWindowTest)
#include "tst_selectionwindow.moc"
