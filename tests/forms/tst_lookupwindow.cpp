/*
 * Drives the lookup window with real key presses and clicks and checks its two states: the whole
 * register on show, or the selection a search has marked. Each test adds rows to its own
 * LookupWindow, calls show(), searches, and then compares the grid, the bound fields, the marks in
 * the database and the faked messages. Rows have to be added before show() when the test expects
 * them in the first view. Editing is checked through the scratch table TempSelect, which receives
 * copies of the marked rows.
 */
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/views/TableView.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"
#include "widgets/DataSource.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"

#include <memory>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The scratch table's copies in their order, every field as text; a null field reads as `null`.
QList<QStringList> scratchRows(Database &db, const QString &null)
{
    // The order of these seven columns is the order of the fields in the expected rows, and the
    // loop bound below has to match their number. Sorting by id gives the rows in the order they
    // were copied.
    QSqlQuery copies = db.prepare(
        u"SELECT Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2, NumOld FROM TempSelect ORDER BY id"_s);
    db.execPrepared(copies, {});
    QList<QStringList> rows;
    while (copies.next()) {
        QStringList row;
        for (int i = 0; i < 7; ++i)
            row << (copies.isNull(i) ? null : copies.value(i).toString());
        rows << row;
    }
    return rows;
}


// Positions of the columns in the grid's model. The enum is unscoped so that its values pass as
// the int that gridColumn() takes.
enum GridColumn { PhoneColumn, StatusColumn, NameColumn };

// The lookup window over a register built by the test, with the message service faked and the grid's
// model checked on every change.
struct LookupWindow
{
    RegisterFixture reg;
    FakeMessages messages;
    // Built only in show() and destroyed before the register it works on, since it is declared
    // after it. The form pointer below is borrowed from it and is null until show() has run.
    std::unique_ptr<WindowSet> windows;
    TForm1 *form = nullptr;

    // Kept apart from construction so that a test can fill the register first. Returns false if
    // the window is not exposed or does not become active in time; without activation there is no
    // focus widget for pressOnFocus().
    bool show()
    {
        windows = std::make_unique<WindowSet>(reg.db());
        form = windows->Form1;
        // The form is the tester's parent, so the tester lives as long as the form and needs no
        // other owner. A broken model rule is reported as a test failure.
        new QAbstractItemModelTester(form->DBGrid1->model(),
                                     QAbstractItemModelTester::FailureReportingMode::QtTest, form);
        form->showForm();
        return QTest::qWaitForWindowExposed(form) && QTest::qWaitForWindowActive(form);
    }

    // Every condition here is the reverse of the one in inRegisterState(), down to the data
    // source. A window that has switched only some of its controls satisfies neither, so a
    // half-finished change of state is caught.
    bool inSelectionState() const
    {
        return form->Button2->isEnabled() && !form->Button1->isEnabled() && form->Button8->isEnabled() &&
               !form->Edit2->isEnabled() && !form->N8->isEnabled() && form->N9->isEnabled() &&
               form->N10->isEnabled() && boundTo(form->DataSource2);
    }
    bool inRegisterState() const
    {
        return !form->Button2->isEnabled() && form->Button1->isEnabled() && !form->Button8->isEnabled() &&
               form->Edit2->isEnabled() && form->N8->isEnabled() && !form->N9->isEnabled() &&
               !form->N10->isEnabled() && boundTo(form->DataSource1);
    }
    // The grid, the three edits and the memo must share one source; otherwise the fields would
    // show a different row from the grid's current one.
    bool boundTo(DataSource *source) const
    {
        return form->DBGrid1->dataSource() == source && form->DBEdit1->dataSource() == source &&
               form->DBEdit2->dataSource() == source && form->DBEdit3->dataSource() == source &&
               form->DBMemo1->dataSource() == source;
    }

    // Reads the display text through the model, so it gives the rows in the order the grid shows
    // them, not the order of the table.
    QStringList gridColumn(int column) const
    {
        QAbstractItemModel *model = form->DBGrid1->model();
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, column).data().toString();
        return values;
    }

    // Types at the cursor without clearing the input first, so it expects an empty Edit2 and the
    // register state, in which the input and Button1 are enabled.
    void search(const QString &number)
    {
        QTest::keyClicks(form->Edit2, number);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    }
};

// Keys go where the operator's keys go: to the widget that has the focus.
void pressOnFocus(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its next
    // statements still run.
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

} // namespace

// Holds no members: each test function, and each data row, makes its own LookupWindow and so
// starts from an empty register.
class LookupWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void enterSearchesAndSecondEnterClears();
    void emptySearchIsRefused();
    void clearShowsRowsRenamedElsewhereInNameOrder();
    void searchMarkingNothingShowsEmptySelection();
    void disabledCommandKeysDoNothing_data();
    void disabledCommandKeysDoNothing();
    void enabledCommandKeysAct();
    void navigationFollowsTheState();
    void editCopiesEveryMarkedRow();
    void editCopiesEmptyFieldsAsNull();
    void failedSearchKeepsRegisterState();
    void gridHeightFollowsWindow_data();
    void gridHeightFollowsWindow();
};

void LookupWindowTest::enterSearchesAndSecondEnterClears()
{
    LookupWindow w;
    // The rows go in out of name order, so the sorted list expected after clearing cannot come
    // from insertion order.
    w.reg.addRow(u"777"_s, u"Посредник"_s, u"Гамма"_s);
    w.reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s);
    // Matches through its second entry: without spaces and hyphens both that entry and the search
    // text read 1112233. The next row reads 5111223 34 without the gap, which holds those digits
    // but is not equal to them.
    w.reg.addRow(u"444 55 66, 111 22 33"_s, u"Посредник"_s, u"Бета"_s);
    w.reg.addRow(u"5111-22-334"_s, u"Агенство"_s, u"Дельта"_s); // holds the number only inside an entry
    QVERIFY(w.show());
    QCOMPARE(QApplication::focusWidget(), w.form->Edit2);
    QVERIFY(w.inRegisterState());

    QTest::keyClicks(w.form->Edit2, u"111-22-33"_s);
    pressOnFocus(Qt::Key_Return);
    QVERIFY(w.inSelectionState());
    QCOMPARE(w.form->Edit2->text(), u"111-22-33"_s);
    // The focus has moved to Button2, which is why the same Enter key that searched now clears.
    QCOMPARE(QApplication::focusWidget(), w.form->Button2);
    QCOMPARE(w.gridColumn(NameColumn), (QStringList{u"Альфа"_s, u"Бета"_s}));
    QCOMPARE(w.form->DBEdit3->text(), u"Альфа"_s);

    pressOnFocus(Qt::Key_Return);
    QVERIFY(w.inRegisterState());
    QCOMPARE(w.form->Edit2->text(), QString());
    QCOMPARE(QApplication::focusWidget(), w.form->Edit2);
    QCOMPARE(w.gridColumn(NameColumn), (QStringList{u"Альфа"_s, u"Бета"_s, u"Гамма"_s, u"Дельта"_s}));
    // The four rows have the numbers 1 to 4 in the order they were added. Clearing must reset the
    // marks in the database as well as the view.
    for (qint64 num = 1; num <= 4; ++num)
        QCOMPARE(w.reg.mark(num), u"0"_s);
    QVERIFY(w.messages.shown().isEmpty());
}

// Another program renaming a row while the window is open: «Очистить/Обновить» shows the register in the
// order of the names the rows now hold.
void LookupWindowTest::clearShowsRowsRenamedElsewhereInNameOrder()
{
    LookupWindow w;
    const qint64 alpha = w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"222"_s, u"Посредник"_s, u"Бета"_s);
    w.reg.addRow(u"333"_s, u"Посредник"_s, u"Вега"_s);
    QVERIFY(w.show());
    QCOMPARE(w.gridColumn(NameColumn), (QStringList{u"Альфа"_s, u"Бета"_s, u"Вега"_s}));
    // Changes the name behind the window's back. The number is untouched, so the search below
    // still finds the row, while its place moves from first to last.
    w.reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = 'Юрта' WHERE Num = %1"_s.arg(alpha));

    w.search(u"111"_s);
    QVERIFY(w.inSelectionState());
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    QVERIFY(w.inRegisterState());
    QCOMPARE(w.gridColumn(NameColumn), (QStringList{u"Бета"_s, u"Вега"_s, u"Юрта"_s}));
    // The current row is the first of the new order, not the renamed row that was selected before.
    QCOMPARE(w.form->DBEdit3->text(), u"Бета"_s);
    QVERIFY(w.messages.shown().isEmpty());
}

void LookupWindowTest::emptySearchIsRefused()
{
    LookupWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    pressOnFocus(Qt::Key_Return);
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Information), QStringList{u"Введите номер телефона."_s});
    QVERIFY(w.inRegisterState());
    QCOMPARE(QApplication::focusWidget(), w.form->Edit2);

    // The refusal leaves nothing behind: the next search runs.
    w.search(u"111"_s);
    QVERIFY(w.inSelectionState());
    QCOMPARE(w.gridColumn(NameColumn), QStringList{u"Альфа"_s});
}

void LookupWindowTest::searchMarkingNothingShowsEmptySelection()
{
    LookupWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s, u"Адрес"_s);
    // A leftover from earlier editing. The edit command has to empty the scratch table even when
    // nothing is marked, so the count below is 0 and not 1.
    w.reg.db().exec(u"INSERT INTO TempSelect (Name2, NumOld) VALUES ('остаток', '1')"_s);
    QVERIFY(w.show());
    // Checked before the search, so that the empty fields afterwards show that the old row was
    // cleared from them.
    QCOMPARE(w.form->DBEdit3->text(), u"Альфа"_s);

    w.search(u"999"_s);
    // A search without a match still enters the selection state, with no rows in it.
    QVERIFY(w.inSelectionState());
    QCOMPARE(w.form->DBGrid1->model()->rowCount(), 0);
    QCOMPARE(w.form->DBEdit1->text(), QString());
    QCOMPARE(w.form->DBEdit3->text(), QString());
    QCOMPARE(w.form->DBMemo1->toPlainText(), QString());

    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Information),
             QStringList{u"Не выбрано ни одного значения."_s});
    QCOMPARE(w.reg.count(u"TempSelect"_s), 0);
    QVERIFY(!w.windows->Form3->isVisible());
    QVERIFY(w.inSelectionState());
}

void LookupWindowTest::disabledCommandKeysDoNothing_data()
{
    QTest::addColumn<bool>("selectionState");
    QTest::addColumn<int>("key");
    // Ctrl+A searches and Ctrl+S clears, as enabledCommandKeysAct() shows; here they are pressed
    // in the state where those commands are disabled.
    QTest::newRow("Ctrl+A in the selection state") << true << int(Qt::Key_A);
    QTest::newRow("Ctrl+S in the register state") << false << int(Qt::Key_S);
    QTest::newRow("Ctrl+E in the register state") << false << int(Qt::Key_E);
}

void LookupWindowTest::disabledCommandKeysDoNothing()
{
    QFETCH(bool, selectionState);
    QFETCH(int, key);
    LookupWindow w;
    w.reg.addRow(u"12-34"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"56-78"_s, u"Агенство"_s, u"Бета"_s);
    QVERIFY(w.show());
    QTest::keyClicks(w.form->Edit2, u"12-34"_s);
    if (selectionState) {
        QTest::mouseClick(w.form->Button1, Qt::LeftButton);
        QVERIFY(w.inSelectionState());
    } else {
        // Typing leaves the cursor at 5, the end of the text. At 1, a key that the input took for
        // itself as "go to end of line" would visibly move it.
        w.form->Edit2->setCursorPosition(1);
    }
    const int cursor = w.form->Edit2->cursorPosition();
    const QStringList shownNames = w.gridColumn(NameColumn);

    pressOnFocus(key, Qt::ControlModifier);
    QCOMPARE(w.form->Edit2->text(), u"12-34"_s);
    QCOMPARE(w.form->Edit2->cursorPosition(), cursor);
    // An input that handled Ctrl+A itself would select its whole text, so an empty selection shows
    // that the key was not passed on to it.
    QCOMPARE(w.form->Edit2->selectedText(), QString());
    QCOMPARE(selectionState ? w.inSelectionState() : w.inRegisterState(), true);
    QCOMPARE(w.gridColumn(NameColumn), shownNames);
    // The mark stays as the setup left it: 1 if the search ran, 0 if the number was only typed.
    QCOMPARE(w.reg.mark(1), selectionState ? u"1"_s : u"0"_s);
    QVERIFY(!w.windows->Form3->isVisible());
    QVERIFY(w.messages.shown().isEmpty());
}

void LookupWindowTest::enabledCommandKeysAct()
{
    LookupWindow w;
    w.reg.addRow(u"12-34"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"56-78"_s, u"Агенство"_s, u"Бета"_s);
    QVERIFY(w.show());
    // Typed without the hyphen, yet it finds 56-78, because punctuation does not count in the
    // comparison.
    QTest::keyClicks(w.form->Edit2, u"5678"_s);
    pressOnFocus(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(w.inSelectionState());
    QCOMPARE(w.gridColumn(NameColumn), QStringList{u"Бета"_s});
    pressOnFocus(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(w.inRegisterState());
    QCOMPARE(w.reg.mark(2), u"0"_s);
}

void LookupWindowTest::navigationFollowsTheState()
{
    LookupWindow w;
    // Marked rows are Яков and Борис; in NamePos order the register runs Анна .. Яков.
    w.reg.addRow(u"500"_s, u"Посредник"_s, u"Яков"_s);
    w.reg.addRow(u"600"_s, u"Агенство"_s, u"Анна"_s);
    // Marked through its second number, so the search for 500 selects rows 1 and 3.
    w.reg.addRow(u"700, 500"_s, u"Агенство"_s, u"Борис"_s);
    w.reg.addRow(u"800"_s, u"Агенство"_s, u"Вера"_s);
    QVERIFY(w.show());
    auto shown = [&] { return w.form->DBEdit3->text(); };
    auto click = [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); };

    w.search(u"500"_s);
    QVERIFY(w.inSelectionState());
    // The selection runs in the order the rows were added, so Яков comes before Борис; by name it
    // would be the other way round.
    QCOMPARE(shown(), u"Яков"_s);
    click(w.form->Button6);
    QCOMPARE(shown(), u"Борис"_s);
    // Already on the last row: another step forward stays there and does not wrap round.
    click(w.form->Button6);
    QCOMPARE(shown(), u"Борис"_s);
    click(w.form->Button4);
    QCOMPARE(shown(), u"Яков"_s);
    pressOnFocus(Qt::Key_F4, Qt::ControlModifier); // В конец
    QCOMPARE(shown(), u"Борис"_s);
    click(w.form->Button5);
    QCOMPARE(shown(), u"Яков"_s);

    click(w.form->Button2);
    QVERIFY(w.inRegisterState());
    // Clearing goes to the first row of the register and does not keep the row that was shown in
    // the selection.
    QCOMPARE(shown(), u"Анна"_s);
    click(w.form->Button6);
    QCOMPARE(shown(), u"Борис"_s);
    click(w.form->Button6);
    QCOMPARE(shown(), u"Вера"_s);
    click(w.form->Button7);
    QCOMPARE(shown(), u"Яков"_s);
    click(w.form->Button5);
    QCOMPARE(shown(), u"Вера"_s);
    pressOnFocus(Qt::Key_F1, Qt::ControlModifier); // В начало
    QCOMPARE(shown(), u"Анна"_s);
    // The phone field moved together with the name: 600 is the number in Анна's row.
    QCOMPARE(w.form->DBEdit1->text(), u"600"_s);
}

void LookupWindowTest::editCopiesEveryMarkedRow()
{
    LookupWindow w;
    // Added first but last by name, so the copies' order can be told from the order of adding.
    const qint64 marked2 =
        w.reg.addRow(u"33-44, 11-22"_s, u"Свой статус"_s, u"Юг"_s, u"Строка 1\r\nСтрока 2"_s);
    // Reads 11223 without the hyphen, which only begins with the 1122 searched for, so it must be
    // missing from the copies.
    w.reg.addRow(u"11-223"_s, u"Агенство"_s, u"Не тот"_s, u"Адрес"_s);
    const qint64 marked1 = w.reg.addRow(u"11 22"_s, u"Посредник"_s, u"Альфа"_s, QString());
    QVERIFY(w.show());
    w.search(u"1122"_s);
    QVERIFY(w.inSelectionState());

    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QVERIFY(w.messages.shown().isEmpty());
    QVERIFY(w.windows->Form3->isVisible());
    QVERIFY(w.inSelectionState());

    // A null QString equals an empty one, so this comparison does not tell null from empty text.
    // editCopiesEmptyFieldsAsNull() does that with a visible placeholder.
    const QList<QStringList> rows = scratchRows(w.reg.db(), QString());
    // In NamePos order, each with the number of its source row.
    const QList<QStringList> expected{
        {u"11 22"_s, u"Посредник"_s, u"Альфа"_s, QString(), u"1122"_s, u"1"_s, QString::number(marked1)},
        {u"33-44, 11-22"_s, u"Свой статус"_s, u"Юг"_s, u"Строка 1\r\nСтрока 2"_s, u"3344,1122"_s, u"1"_s,
         QString::number(marked2)},
    };
    // The fifth field is the phone text without spaces and hyphens; the comma between numbers
    // stays, so "33-44, 11-22" becomes "3344,1122". The last field leads back to the register row.
    QCOMPARE(rows, expected);
}

// A field that holds nothing is null in the copies as everywhere else, also when another tool left an
// empty text in the register row.
void LookupWindowTest::editCopiesEmptyFieldsAsNull()
{
    LookupWindow w;
    const qint64 alpha = w.reg.addRow(u"55"_s, u"Агенство"_s, u"Альфа"_s);
    // Both rows hold the number 55, so one search marks both and the copies can be compared side
    // by side.
    const qint64 blank = w.reg.addRow(u"55"_s, u"Посредник"_s, u"Бета"_s, u"адрес"_s);
    // Written by a direct statement, so the row holds empty texts and not nulls when it is copied.
    w.reg.db().exec(u"UPDATE Agenstvo SET Status = '', Name = '', Address = '' WHERE Num = ?"_s, {blank});
    QVERIFY(w.show());
    w.search(u"55"_s);
    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QVERIFY(w.windows->Form3->isVisible());

    // The placeholder differs from empty text, so a field copied as '' would fail the comparison.
    const QList<QStringList> rows = scratchRows(w.reg.db(), u"<null>"_s);
    // The row whose name another tool emptied sorts first by name: its key was emptied with it.
    const QList<QStringList> expected{
        {u"55"_s, u"<null>"_s, u"<null>"_s, u"<null>"_s, u"55"_s, u"1"_s, QString::number(blank)},
        {u"55"_s, u"Агенство"_s, u"Альфа"_s, u"<null>"_s, u"55"_s, u"1"_s, QString::number(alpha)},
    };
    QCOMPARE(rows, expected);
}

void LookupWindowTest::failedSearchKeepsRegisterState()
{
    LookupWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    QVERIFY(w.show());
    // The marks are the rows' Sel, or on a server the session's own table of them.
    const QString marks = w.reg.onServer() ? u"pg_temp.SessionMarks"_s : u"Agenstvo"_s;
    // Without a server only setting a mark to 1 is refused; writing 0 still works, so resetting
    // marks is not blocked. The refusal's text is looked for in the message shown to the operator.
    w.reg.refuse(u"RefuseMark"_s, marks, w.reg.onServer() ? u"INSERT"_s : u"UPDATE OF Sel"_s,
                 w.reg.onServer() ? u"TRUE"_s : u"NEW.Sel = '1'"_s, u"запись запрещена"_s);

    w.search(u"111"_s);
    QCOMPARE(w.messages.shown().size(), 1);
    QCOMPARE(w.messages.shown().constFirst().kind, FakeMessages::Kind::Error);
    QVERIFY2(w.messages.shown().constFirst().text.contains(u"запись запрещена"_s),
             qPrintable(w.messages.shown().constFirst().text));
    QVERIFY(w.inRegisterState());
    // The failure must leave the register table usable: open, read-only and showing all its rows.
    QVERIFY(w.form->Table1->isOpen());
    QVERIFY(w.form->Table1->isReadOnly());
    QCOMPARE(w.gridColumn(NameColumn), (QStringList{u"Альфа"_s, u"Бета"_s}));

    w.reg.dropRefusal(u"RefuseMark"_s, marks);
    // The number is still in the input, so a click on Button1 repeats the search. Calling search()
    // would type it again and look for 111111.
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    QVERIFY(w.inSelectionState());
    QCOMPARE(w.gridColumn(NameColumn), QStringList{u"Альфа"_s});
    // Still the one message from the failed attempt; the repeated search added none.
    QCOMPARE(w.messages.shown().size(), 1);
}

void LookupWindowTest::gridHeightFollowsWindow_data()
{
    QTest::addColumn<int>("outerHeight");
    QTest::addColumn<int>("gridHeight");
    // The grid is 302 lower than the window: 398 - 302 = 96 and 600 - 302 = 298. For 300 the
    // difference would be negative, so the least grid height of 96 holds.
    QTest::newRow("least height") << 398 << 96;
    QTest::newRow("taller") << 600 << 298;
    QTest::newRow("below the least") << 300 << 96;
}

void LookupWindowTest::gridHeightFollowsWindow()
{
    QFETCH(int, outerHeight);
    QFETCH(int, gridHeight);
    LookupWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    w.form->setOuterSize(529, 700); // start away from the sizes under test
    // 700 - 302 = 398. Waiting for this height first means that a later 96 comes from the resize
    // under test and not from the size at opening. The comparison is retried because a resize may
    // take effect only after events are processed.
    QTRY_COMPARE(w.form->DBGrid1->height(), 398);

    w.form->setOuterSize(529, outerHeight);
    QTRY_COMPARE(w.form->DBGrid1->height(), gridHeight);
    // Only the height follows the window; the grid's corner and width stay fixed at every size
    // tried.
    QCOMPARE(w.form->DBGrid1->geometry().topLeft(), QPoint(48, 216));
    QCOMPARE(w.form->DBGrid1->width(), 457);
}

// Supplies main() with a QApplication, which the widgets need. The include after it is required
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(LookupWindowTest)
#include "tst_lookupwindow.moc"
