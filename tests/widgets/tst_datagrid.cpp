/*
 * Drives a DBGrid over a TableView with simulated keys, mouse, wheel and scroll bar, then checks
 * the window of visible rows, the current row, the row's editing state and what reached the
 * database. Each test builds a fresh GridWindow, so no rows, focus or counters carry over between
 * tests. Input goes to the grid's inner table view or to the cell editor holding the focus, and
 * results are read from three places: the grid's model, the table's pending row and a second
 * TableView that rereads the stored rows. Tests that depend on the focus call activate() first.
 * The last group grabs images and counts or compares pixels.
 */
#include "store/engine/sqlite/SqliteEngine.h"
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/RegisterFixture.h"
#include "widgets/DataSource.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridModel.h"
#include "widgets/Look.h"
#include "widgets/ModeLook.h"
#include "widgets/NamedColors.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int rowCount = 30;
// The values double as column indexes in the model, so they must keep the order of the
// setColumns() call in GridWindow.
enum Column { PhoneColumn, StatusColumn, NameColumn };

// Padding to two digits makes the text order equal the numeric order: "Имя 09" sorts before "Имя
// 10". From 100 rows on that would no longer hold and the comparisons by name order would break.
QString nameOf(int i)
{
    return u"Имя %1"_s.arg(i, 2, 10, QChar(u'0'));
}

// A register of 30 rows named "Имя 01" to "Имя 30" (added in reverse, so the name order is not the
// order of adding), shown in a grid a few lines high beside a line edit that can take the focus.
struct GridWindow
{
    // The declaration order matters: table takes the database of reg, and source takes the address
    // of table. Destruction runs backwards, so the window and its grid go before the source, table
    // and database they work on.
    RegisterFixture reg;
    TableView table{reg.db(), u"Agenstvo"_s};
    DataSource source{&table};
    QWidget window;
    // Both children belong to window, which deletes them; no other code here may delete them.
    DBGrid *grid = new DBGrid(&window);
    QLineEdit *other = new QLineEdit(&window);
    // Counts how often the grid asked for a deletion, so a test can tell "not asked" from "asked
    // and refused".
    int confirmations = 0;
    // What the delete question returns; a test sets it before pressing the key.
    bool answer = true;

    GridWindow()
    {
        // The index runs from 0, so the first row added is 1030 with "Имя 30" and the last is 1001
        // with "Имя 01". A grid that ignored the name index would show the rows the wrong way
        // round.
        reg.addRows(rowCount, [](int i) {
            return RegisterRow{QString::number(1000 + rowCount - i), u"Агенство"_s, nameOf(rowCount - i), {}};
        });
        table.setIndexName(u"NamePos"_s);
        table.open();
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->setColumns({{u"Teleph"_s, u"Телефоны"_s, 80, {}},
                          {u"Status"_s, u"Статус"_s, 90, {u"Агенство"_s, u"Посредник"_s}},
                          {u"Name"_s, u"Название агенства"_s, 120, {}}});
        // Stands in for a question to the operator: it records the call and answers at once, so no
        // test waits for a dialog.
        grid->setConfirmDelete([this] {
            ++confirmations;
            return answer;
        });
        grid->setDataSource(&source);
        // Checks the model's consistency whenever it signals a change and reports a breach as a
        // failure of the running test. It is a child of the grid and is deleted with it.
        new QAbstractItemModelTester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     grid);
        // The fixed height decides how many lines fit. Since that also depends on fonts and style,
        // the tests ask visibleRowCount() rather than assume a number.
        grid->setFixedSize(400, 140);
        window.show();
    }

    // Returns false if the window does not become active in time or if the focus given to the grid
    // does not land on its inner table view. Keys and cell editors depend on both, hence the
    // QVERIFY around the calls.
    bool activate()
    {
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        grid->setFocus();
        return grid->tableView()->hasFocus();
    }
    // The grid in the look of the edit mode or of the view mode.
    void setLook(bool editLook)
    {
        if (editLook)
            ModeLook::setEditMode(*grid);
        else
            ModeLook::setViewMode(*grid);
    }
    QWidget *keys() const { return grid->tableView(); }
    // The row is a line of the visible window, not a position in the table: 0 is the top line,
    // whichever record stands there.
    QString shownName(int row) const { return grid->model()->index(row, NameColumn).data().toString(); }
    QString marker(int row) const { return grid->model()->headerData(row, Qt::Vertical).toString(); }
    // Finds the current line from what the grid displays, as the first line with a text in its
    // indicator, or -1 if none has one. Comparing it with currentName() shows whether the grid and
    // the table agree.
    int markedRow() const
    {
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (!marker(row).isEmpty())
                return row;
        return -1;
    }
    QString currentName() const { return table.field(u"Name"_s); }
};

// Reads through a TableView of its own, so it returns what was saved and not the pending row of
// the window's table. With duplicate names the first in name order counts, and a missing name
// gives a text that shows up plainly in a failed comparison.
QString storedField(RegisterFixture &reg, const QString &name, const QString &field)
{
    TableView reread(reg.db(), u"Agenstvo"_s);
    reread.setIndexName(u"NamePos"_s);
    reread.open();
    for (reread.first(); !reread.eof(); reread.next())
        if (reread.field(u"Name"_s) == name)
            return reread.field(field);
    return u"<no row>"_s;
}

// Gives the middle of the drop-down arrow in the combo's own coordinates, as the current style
// lays it out. The option is filled by hand because QComboBox::initStyleOption() is protected;
// editable is set because a style may place the arrow differently for an editable combo.
QPoint arrowOf(QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo)
        .center();
}
} // namespace

// Qt Test runs the private slots in the order declared here. A slot named like a test with "_data"
// added supplies its rows, and the test then runs once for each of them, so the two names must be
// changed together.
class DataGridTest : public QObject
{
    Q_OBJECT
private slots:
    void showsOnlyTheLinesThatFit();
    void windowFollowsTheCurrentRow();
    void wheelAndScrollBarMoveTheCurrentRow();
    void prefixFilterScrollsToItsLastRow();
    void clickingALineMakesItCurrent();
    void readOnlyIgnoresEditingKeys_data();
    void readOnlyIgnoresEditingKeys();
    void insertTypeAndMovePostsARow();
    void untouchedNewRowIsDroppedOnFocusLoss_data();
    void untouchedNewRowIsDroppedOnFocusLoss();
    void openCellEditorIsSavedByAnyCommit();
    void downOnTheLastRowAppends();
    void ctrlDeleteAsksFirst_data();
    void ctrlDeleteAsksFirst();
    void pickListColumnOffersItsChoices();
    void pickListOpensAndAChoiceSetsTheCell_data();
    void pickListOpensAndAChoiceSetsTheCell();
    void typingOntoACellReplacesItsText_data();
    void typingOntoACellReplacesItsText();
    void keysTypedAtSpeedAllReachTheCell_data();
    void keysTypedAtSpeedAllReachTheCell();
    void openCellEditorKeepsWhatIsTypedWhenTheGridRedraws();
    void currentCellStaysReadableWithoutTheFocus_data();
    void currentCellStaysReadableWithoutTheFocus();
    void titlesAreDrawnInTheTitleFont_data();
    void titlesAreDrawnInTheTitleFont();
    void cornerCellHasTheFixedColour_data();
    void cornerCellHasTheFixedColour();
    void storeRefusalIsReportedNotThrown();
    void failedScrollReadIsReportedOnceLater();
};

void DataGridTest::showsOnlyTheLinesThatFit()
{
    GridWindow w;
    const int lines = w.grid->visibleRowCount();
    // Guards the checks that follow: with a single line, or with room for the whole register, they
    // would prove nothing about windowing.
    QVERIFY(lines > 1 && lines < rowCount);
    // The model holds just the visible lines, not the 30 records of the table.
    QCOMPARE(w.grid->model()->rowCount(), lines);
    QCOMPARE(w.shownName(0), nameOf(1));
    QCOMPARE(w.shownName(lines - 1), nameOf(lines));
    QCOMPARE(w.markedRow(), 0);
    QCOMPARE(w.grid->model()->headerData(NameColumn, Qt::Horizontal).toString(), u"Название агенства"_s);

    // Closing the table must empty the grid, and opening it again must fill the same number of
    // lines without the data source being set anew.
    w.table.close();
    QCOMPARE(w.grid->model()->rowCount(), 0);
    w.table.open();
    QCOMPARE(w.grid->model()->rowCount(), lines);
}

void DataGridTest::windowFollowsTheCurrentRow()
{
    GridWindow w;
    QVERIFY(w.activate());
    const int lines = w.grid->visibleRowCount();

    // One press fewer than there are lines takes the current row from the top line to the bottom
    // one.
    for (int i = 1; i < lines; ++i)
        QTest::keyClick(w.keys(), Qt::Key_Down);
    QCOMPARE(w.currentName(), nameOf(lines));
    QCOMPARE(w.shownName(0), nameOf(1)); // still inside the window: no scrolling yet

    QTest::keyClick(w.keys(), Qt::Key_Down);
    QCOMPARE(w.currentName(), nameOf(lines + 1));
    QCOMPARE(w.markedRow(), lines - 1); // moving down past the bottom: one line, current at the bottom
    QCOMPARE(w.shownName(0), nameOf(2));

    // A page is as many rows as there are lines: with 5 lines the current row goes from 6 to 11.
    // The current row was at the bottom and has to stay there.
    QTest::keyClick(w.keys(), Qt::Key_PageDown);
    QCOMPARE(w.currentName(), nameOf(2 * lines + 1));
    QCOMPARE(w.markedRow(), lines - 1);

    QTest::keyClick(w.keys(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.currentName(), nameOf(rowCount));
    QCOMPARE(w.markedRow(), lines - 1);
    // The last page is full: with 5 lines it shows rows 26 to 30, so its top line is 30 - 5 + 1 =
    // 26.
    QCOMPARE(w.shownName(0), nameOf(rowCount - lines + 1));

    // All but the last of these presses stay inside the window; the last one scrolls it up by one.
    // With 5 lines the current row goes from 30 to 25, and 26 moves to the second line.
    for (int i = 0; i < lines; ++i)
        QTest::keyClick(w.keys(), Qt::Key_Up);
    QCOMPARE(w.currentName(), nameOf(rowCount - lines));
    QCOMPARE(w.markedRow(), 0); // moving up past the top: current at the top
    QCOMPARE(w.shownName(1), nameOf(rowCount - lines + 1));

    // A move made elsewhere (a navigation button) is followed as well.
    w.table.first();
    QCOMPARE(w.markedRow(), 0);
    QCOMPARE(w.shownName(0), nameOf(1));
    QCOMPARE(w.table.state(), ViewState::Browse);
}

void DataGridTest::wheelAndScrollBarMoveTheCurrentRow()
{
    GridWindow w;
    QWidget *viewport = w.grid->tableView()->viewport();
    const QPoint centre = viewport->rect().center();
    // Two notches towards the operator, hence the negative angle. Each notch moves the current row
    // by one, from "Имя 01" to "Имя 03"; the wheel does not merely shift the view.
    QWheelEvent down(centre, viewport->mapToGlobal(centre), {}, {0, -2 * QWheelEvent::DefaultDeltasPerStep},
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    QCOMPARE(w.currentName(), nameOf(3));

    QScrollBar *bar = w.grid->scrollBar();
    // The bar has three places rather than one for each record: 0 on the first row, 2 on the last
    // and 1 anywhere between.
    QCOMPARE(bar->value(), 1); // neither at the first nor at the last row
    // triggerAction() emits actionTriggered as a user's action on the bar does, which a plain
    // setValue() would not.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(w.currentName(), nameOf(rowCount));
    QCOMPARE(bar->value(), 2);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(w.currentName(), nameOf(rowCount - 1));
    QCOMPARE(bar->value(), 1);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(w.currentName(), nameOf(1));
    QCOMPARE(bar->value(), 0);
}

// A status prefix that is the whole status of most rows: the grid scrolls through them once and on to
// the rows whose status goes on from it, and knows the last row when it gets there.
void DataGridTest::prefixFilterScrollsToItsLastRow()
{
    GridWindow w;
    // These rows have a longer status beginning with the same word, so they pass the prefix filter
    // and follow the 30 plain ones in status order.
    w.reg.addRows(3, [](int i) {
        return RegisterRow{u"2000"_s, u"Агенство недвижимости"_s, u"Хвост %1"_s.arg(i + 1), {}};
    });
    // Has a different status and must stay out of the filtered rows; showing it would make the
    // visited list too long.
    w.reg.addRow(u"2001"_s, u"Посредник"_s, u"Другой"_s);
    w.table.setIndexName(u"StatusPos"_s);
    // The pattern is in capitals while the stored statuses are not, so the match must also ignore
    // case in Cyrillic.
    w.table.setFilterCondition(u"Status"_s, u"АГЕНСТВО*"_s);
    w.table.setFiltered(true);
    QVERIFY(w.activate());
    QStringList expected;
    for (int i = rowCount; i >= 1; --i) // one status: its rows in the order they were added
        expected.append(nameOf(i));
    expected << u"Хвост 1"_s << u"Хвост 2"_s << u"Хвост 3"_s;

    QScrollBar *bar = w.grid->scrollBar();
    QStringList visited{w.currentName()};
    // Walks down until the bar reports the last row. The limit on the size ends the loop if it
    // never does: the list then holds 34 names against the 33 expected, and the comparison fails
    // instead of the test hanging.
    while (bar->value() != 2 && visited.size() <= expected.size()) {
        QTest::keyClick(w.keys(), Qt::Key_Down);
        visited.append(w.currentName());
    }
    QCOMPARE(visited, expected);
    const int lines = w.grid->visibleRowCount();
    QCOMPARE(w.markedRow(), lines - 1);
    // The bottom of the window must match the tail of the list: with 5 lines, the names at indexes
    // 28 to 32.
    for (int row = 0; row < lines; ++row)
        QCOMPARE(w.shownName(row), expected.at(expected.size() - lines + row));

    QTest::keyClick(w.keys(), Qt::Key_PageUp);
    // Paging up from index 32 moves back by the number of lines. With 5 lines that is index 27,
    // just above the window that began at 28, so the row ends up on the top line.
    QCOMPARE(w.currentName(), expected.at(expected.size() - 1 - lines));
    QCOMPARE(w.shownName(0), expected.at(expected.size() - 1 - lines));
}

void DataGridTest::clickingALineMakesItCurrent()
{
    GridWindow w;
    QTableView *table = w.grid->tableView();
    const QRect cell = table->visualRect(w.grid->model()->index(2, NameColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w.currentName(), nameOf(3));
    QCOMPARE(w.markedRow(), 2);
    QCOMPARE(w.grid->currentColumn(), int(NameColumn));
    QCOMPARE(w.table.state(), ViewState::Browse);
}

void DataGridTest::readOnlyIgnoresEditingKeys_data()
{
    QTest::addColumn<bool>("viewReadOnly");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    // Each key is tried against both ways of forbidding changes, the grid's own flag and the
    // view's, which gives ten rows.
    for (bool viewReadOnly : {false, true}) {
        const char *by = viewReadOnly ? "read-only view" : "read-only grid";
        // The letter travels as text only; Key_unknown leaves no key code by which the grid could
        // recognise it.
        QTest::addRow("%s: typing", by)
            << viewReadOnly << int(Qt::Key_unknown) << Qt::KeyboardModifiers() << u"ж"_s;
        QTest::addRow("%s: Insert", by)
            << viewReadOnly << int(Qt::Key_Insert) << Qt::KeyboardModifiers() << QString();
        QTest::addRow("%s: Ctrl+Delete", by)
            << viewReadOnly << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier) << QString();
        QTest::addRow("%s: F2", by) << viewReadOnly << int(Qt::Key_F2) << Qt::KeyboardModifiers()
                                    << QString();
        QTest::addRow("%s: Down on the last row", by)
            << viewReadOnly << int(Qt::Key_Down) << Qt::KeyboardModifiers() << QString();
    }
}

void DataGridTest::readOnlyIgnoresEditingKeys()
{
    QFETCH(bool, viewReadOnly);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    GridWindow w;
    QVERIFY(w.activate());
    if (viewReadOnly) {
        // The view's flag is set while the table is closed and holds from the next opening.
        w.table.close();
        w.table.setReadOnly(true);
        w.table.open();
    } else {
        w.grid->setReadOnly(true);
    }
    // On the last row Down has nowhere to move and would append a row in a writable grid. The
    // other keys are tried from the same place.
    w.table.last();
    const int marked = w.markedRow();

    QTest::sendKeyEvent(QTest::Click, w.keys(), Qt::Key(key), text, modifiers);

    QCOMPARE(w.table.state(), ViewState::Browse);
    QCOMPARE(w.currentName(), nameOf(rowCount));
    QCOMPARE(w.markedRow(), marked);
    QCOMPARE(w.confirmations, 0);
    // An open cell editor would be a line edit below the grid. The window's own line edit is a
    // sibling of the grid, so it is not found here.
    QVERIFY(!w.grid->findChild<QLineEdit *>());
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount);
}

void DataGridTest::insertTypeAndMovePostsARow()
{
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_Down); // on "Имя 02"
    QTest::keyClick(w.keys(), Qt::Key_End);  // the name column
    QTest::keyClick(w.keys(), Qt::Key_Insert);
    QCOMPARE(w.table.state(), ViewState::Insert);
    // The new row takes a line of the window and pushes the rows below it down; the window does
    // not grow.
    QCOMPARE(w.grid->model()->rowCount(), w.grid->visibleRowCount());
    QCOMPARE(w.markedRow(), 1);
    QCOMPARE(w.marker(1), u"*"_s); // the new row stands before the row that was current
    QCOMPARE(w.shownName(1), QString());
    QCOMPARE(w.shownName(2), nameOf(2));

    Keyboard::typeText(w.keys(), u"Я"_s); // opens the cell editor with the key typed
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(editor));
    Keyboard::typeText(editor, u"ков"_s);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount); // nothing saved while typing

    // Leaving the row is what saves it: Up closes the editor, takes its text into the row and
    // posts the row before moving.
    QTest::keyClick(editor, Qt::Key_Up);
    QCOMPARE(w.table.state(), ViewState::Browse);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount + 1);
    TableView reread(w.reg.db(), u"Agenstvo"_s);
    reread.setIndexName(u"NamePos"_s);
    reread.open();
    // "Яков" sorts after the "Имя" rows, so the saved row is the last one in name order.
    reread.last();
    QCOMPARE(reread.field(u"Name"_s), u"Яков"_s);
    // With the editor closed the focus must return to the grid, or the next key would be lost to
    // the operator.
    QVERIFY(w.grid->tableView()->hasFocus());
}

void DataGridTest::untouchedNewRowIsDroppedOnFocusLoss_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<ViewState>("stateAfter");
    QTest::newRow("untouched: dropped") << QString() << ViewState::Browse;
    QTest::newRow("typed into: kept pending") << u"Новый"_s << ViewState::Insert;
}

void DataGridTest::untouchedNewRowIsDroppedOnFocusLoss()
{
    QFETCH(QString, typed);
    QFETCH(ViewState, stateAfter);
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_Insert);
    if (!typed.isEmpty()) {
        // The first letter goes to the grid, which opens the editor; from then on the editor has
        // the focus and takes the rest.
        Keyboard::typeText(w.keys(), typed.left(1));
        Keyboard::typeText(QApplication::focusWidget(), typed.mid(1));
    }
    w.other->setFocus();
    QVERIFY(w.other->hasFocus());
    QCOMPARE(w.table.state(), stateAfter);
    // A pending new row keeps its star, while a dropped one leaves the ordinary current-row sign
    // on the line that takes over.
    QCOMPARE(w.marker(w.markedRow()), stateAfter == ViewState::Insert ? u"*"_s : u"\u25B6"_s);
    // The count is the same in both cases, since a row kept pending has not been saved yet.
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount);
    // No column was chosen, so the text went into the first one, the phones. Reading it from the
    // table shows that losing the focus moved the editor's text into the pending row.
    if (!typed.isEmpty())
        QCOMPARE(w.table.field(u"Teleph"_s), typed);
}

void DataGridTest::openCellEditorIsSavedByAnyCommit()
{
    // A menu command or the window closing commits the row while the operator is still in a cell.
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_End); // the name column of "Имя 01"
    Keyboard::typeText(w.keys(), u"Н"_s); // opens the cell editor with the key typed
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(editor));
    Keyboard::typeText(editor, u"овое"_s);
    auto *line = qobject_cast<QLineEdit *>(editor);
    const QString longTail(40000, u'ж'); // past a line edit's default limit of 32,767 characters
    line->insert(longTail);
    // The commit comes from the table and not from a key, so the text still in the open editor
    // must be fetched into the row before it is saved.
    w.table.commitPending();
    QCOMPARE(w.table.state(), ViewState::Browse);
    TableView reread(w.reg.db(), u"Agenstvo"_s);
    reread.setIndexName(u"NamePos"_s);
    reread.open();
    // "Новое" sorts after "Имя", so the renamed row is now the last one. The count below shows
    // that it was changed and not added.
    reread.last();
    QCOMPARE(reread.field(u"Name"_s), u"Новое"_s + longTail);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount);
}

void DataGridTest::downOnTheLastRowAppends()
{
    GridWindow w;
    QVERIFY(w.activate());
    const int lines = w.grid->visibleRowCount();
    QTest::keyClick(w.keys(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(w.keys(), Qt::Key_Down);
    QCOMPARE(w.table.state(), ViewState::Insert);
    QCOMPARE(w.markedRow(), lines - 1); // after the last row
    // The appended row takes the bottom line, so the former last row moves up by one.
    QCOMPARE(w.shownName(lines - 2), nameOf(rowCount));

    QTest::keyClick(w.keys(), Qt::Key_Down); // an untouched new row does not append another
    QCOMPARE(w.table.state(), ViewState::Insert);
    QCOMPARE(w.markedRow(), lines - 1);

    // Escape gives up the untouched new row; the last record is current again and back on the
    // bottom line.
    QTest::keyClick(w.keys(), Qt::Key_Escape);
    QCOMPARE(w.table.state(), ViewState::Browse);
    QCOMPARE(w.currentName(), nameOf(rowCount));
    QCOMPARE(w.shownName(lines - 1), nameOf(rowCount));
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount);
}

void DataGridTest::ctrlDeleteAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("currentAfter");
    QTest::addColumn<qint64>("rowsAfter");
    QTest::addColumn<bool>("fromCellEditor");
    // Deleting "Имя 03" makes the row after it current, and 29 rows remain.
    QTest::newRow("OK deletes") << true << nameOf(4) << qint64(rowCount - 1) << false;
    QTest::newRow("Cancel keeps") << false << nameOf(3) << qint64(rowCount) << false;
    // Inside a cell being typed the key still asks about the row; it never edits the cell's text.
    QTest::newRow("OK from a cell editor") << true << nameOf(4) << qint64(rowCount - 1) << true;
    QTest::newRow("Cancel from a cell editor") << false << nameOf(3) << qint64(rowCount) << true;
}

void DataGridTest::ctrlDeleteAsksFirst()
{
    QFETCH(bool, answer);
    QFETCH(QString, currentAfter);
    QFETCH(qint64, rowsAfter);
    QFETCH(bool, fromCellEditor);
    GridWindow w;
    QVERIFY(w.activate());
    w.answer = answer;
    // Moves through the table from "Имя 01" to "Имя 03", the third line.
    w.table.moveBy(2);
    QWidget *target = w.keys();
    if (fromCellEditor) {
        QTest::keyClick(w.keys(), Qt::Key_End); // the name column
        QTest::keyClick(w.keys(), Qt::Key_F2);
        target = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit *>(target));
        // Puts the cursor before the text, so that a line edit handling Ctrl+Delete itself would
        // have a word to remove and the damage would show.
        QTest::keyClick(target, Qt::Key_Home);
    }
    QTest::keyClick(target, Qt::Key_Delete, Qt::ControlModifier);
    // Taken only if the focus is still in an editor, so that a text altered there would be stored
    // and found by the check of the names below.
    if (QWidget *editor = QApplication::focusWidget(); fromCellEditor && editor != w.keys())
        QTest::keyClick(editor, Qt::Key_Up); // leaving the cell saves whatever it holds
    QCOMPARE(w.confirmations, 1);
    {
        TableView reread(w.reg.db(), u"Agenstvo"_s);
        reread.setIndexName(u"NamePos"_s);
        reread.open();
        QStringList names;
        for (reread.first(); !reread.eof(); reread.next())
            names.append(reread.field(u"Name"_s));
        // Both answers in one comparison: after Cancel the name must be present, after OK it must
        // be absent. A name cut short by the key would fail the Cancel case.
        QCOMPARE(names.contains(nameOf(3)), !answer); // the name of the row asked about is intact or gone
    }
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowsAfter);
    QCOMPARE(w.currentName(), currentAfter);
    QCOMPARE(w.shownName(w.markedRow()), currentAfter);
    // Whichever row is current afterwards, it stands on the same line as the row asked about: the
    // next row moves up into the gap.
    QCOMPARE(w.shownName(2), currentAfter);
}

void DataGridTest::pickListColumnOffersItsChoices()
{
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_Tab); // to the status column
    QCOMPARE(w.grid->currentColumn(), int(StatusColumn));
    QTest::keyClick(w.keys(), Qt::Key_F2);
    auto *combo = w.grid->findChild<QComboBox *>();
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), u"Агенство"_s);
    combo->setCurrentIndex(1);
    // Return ends the editing of the cell, not of the row: the choice is in the row, which stays
    // in the Edit state and unsaved.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w.table.state(), ViewState::Edit);
    QCOMPARE(w.table.field(u"Status"_s), u"Посредник"_s);
    QCOMPARE(w.marker(0), u"I"_s);
    // Escape on the grid undoes the pending change, so the cell shows the stored status again.
    QTest::keyClick(w.keys(), Qt::Key_Escape);
    QCOMPARE(w.table.state(), ViewState::Browse);
    QCOMPARE(w.grid->model()->index(0, StatusColumn).data().toString(), u"Агенство"_s);
}

void DataGridTest::pickListOpensAndAChoiceSetsTheCell_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("Alt+Down") << false;
    QTest::newRow("click on the arrow") << true;
}

void DataGridTest::pickListOpensAndAChoiceSetsTheCell()
{
    QFETCH(bool, byMouse);
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_Tab); // the status column of "Имя 01"
    QTest::keyClick(w.keys(), Qt::Key_F2);
    // The view deletes an editor it closes, for instance when opening the list takes the focus
    // away. The QPointer then turns null, and the QVERIFY checks below fail cleanly instead of
    // using a dead combo.
    QPointer<QComboBox> combo = w.grid->findChild<QComboBox *>();
    QVERIFY(combo);
    if (byMouse)
        QTest::mouseClick(combo, Qt::LeftButton, {}, arrowOf(combo));
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(combo);
    // The list belongs to the combo, so this plain pointer is good only while the combo lives;
    // that is why combo is checked again before list is used after the choice.
    QAbstractItemView *list = combo->view();
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);

    QCOMPARE(list->currentIndex().row(), 0); // the list opens on the cell's text
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(combo);
    QVERIFY(!list->isVisible());
    QCOMPARE(combo->currentText(), u"Посредник"_s);
    QCOMPARE(w.table.state(), ViewState::Edit); // the choice is in the row at once
    QCOMPARE(w.table.field(u"Status"_s), u"Посредник"_s);
    QCOMPARE(w.marker(0), u"I"_s);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // leaving the row saves it
    QCOMPARE(w.table.state(), ViewState::Browse);
    QCOMPARE(storedField(w.reg, nameOf(1), u"Status"_s), u"Посредник"_s);
}

void DataGridTest::typingOntoACellReplacesItsText_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::newRow("phones") << int(PhoneColumn) << u"Teleph"_s << u"555-12"_s;
    QTest::newRow("status, a pick list") << int(StatusColumn) << u"Status"_s << u"Посредник"_s;
    // A status outside the pick list must be stored too: the list offers choices but does not
    // limit the text.
    QTest::newRow("status, a text of its own") << int(StatusColumn) << u"Status"_s << u"Частник"_s;
    QTest::newRow("name") << int(NameColumn) << u"Name"_s << u"Новое"_s;
}

// A key typed onto a cell that is not yet being edited starts the editor and takes the cell's place.
void DataGridTest::typingOntoACellReplacesItsText()
{
    QFETCH(int, column);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_Down); // "Имя 02"
    w.grid->setCurrentColumn(column);
    Keyboard::typeText(w.keys(), typed.left(1));
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor != w.keys());
    Keyboard::typeText(editor, typed.mid(1));
    QTest::keyClick(editor, Qt::Key_Up);
    QCOMPARE(w.table.state(), ViewState::Browse);
    // When the name itself was changed, the row can only be found under its new name; for the
    // other columns it is still "Имя 02".
    const QString row = field == u"Name"_s ? typed : nameOf(2);
    QCOMPARE(storedField(w.reg, row, field), typed);
}

void DataGridTest::keysTypedAtSpeedAllReachTheCell_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("delivery");
    for (const auto &[column, name] : {std::pair{int(PhoneColumn), "phones"}, {int(StatusColumn), "status"}}) {
        QTest::addRow("%s: key clicks to the grid", name) << column << u"clicks"_s;
        QTest::addRow("%s: a burst queued for the grid", name) << column << u"grid"_s;
        QTest::addRow("%s: a burst queued for the window", name) << column << u"window"_s;
    }
}

// Every key belongs to the cell, also those that reach the grid before its editor has the focus.
void DataGridTest::keysTypedAtSpeedAllReachTheCell()
{
    QFETCH(int, column);
    QFETCH(QString, delivery);
    GridWindow w;
    QVERIFY(w.activate());
    w.grid->setCurrentColumn(column);
    const QString typed = u"8-916-555"_s;
    // The three ways differ in where the keys arrive: sent straight to the grid even after its
    // editor has opened, queued for the grid, or queued for the native window, from which Qt
    // passes them to the focus widget.
    if (delivery == u"clicks"_s)
        QTest::keyClicks(w.keys(), typed);
    else if (delivery == u"grid"_s)
        Keyboard::postKeys(w.keys(), typed);
    else
        Keyboard::postKeys(w.window.windowHandle(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(w.table.state(), ViewState::Browse);
    // The whole number is compared, so a key that is lost, doubled or out of order fails the test.
    QCOMPARE(storedField(w.reg, nameOf(1), column == PhoneColumn ? u"Teleph"_s : u"Status"_s), typed);
}

void DataGridTest::openCellEditorKeepsWhatIsTypedWhenTheGridRedraws()
{
    GridWindow w;
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_End); // the name column of "Имя 01"
    Keyboard::typeText(w.keys(), u"Н"_s);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(editor));
    Keyboard::typeText(editor, u"ов"_s);
    // The new height changes how many lines fit, so the model changes while "Нов" is still only in
    // the editor.
    w.grid->setFixedSize(400, 170); // the window grows under the operator's hands: the grid re-reads
    w.grid->setCellFont(w.grid->cellFont());
    // The same editor object must still have the focus; one closed and opened again would have
    // lost the unsaved text.
    QVERIFY(editor == QApplication::focusWidget());
    Keyboard::typeText(editor, u"ое"_s);
    QTest::keyClick(editor, Qt::Key_Up);
    // If the text was cut or restored to the old one, no row has this name and the lookup returns
    // "<no row>".
    QCOMPARE(storedField(w.reg, u"Новое"_s, u"Name"_s), u"Новое"_s);
}

void DataGridTest::currentCellStaysReadableWithoutTheFocus_data()
{
    QTest::addColumn<bool>("editLook");
    QTest::addColumn<QColor>("textColor"); // invalid: the window-text colour
    QTest::newRow("edit look, window-text cells") << true << QColor();
    QTest::newRow("view look, window-text cells") << false << QColor();
    QTest::newRow("view look, black cells") << false << QColor(NamedColors::black);
}

// Without the focus the current cell is drawn as the cells around it: its text in the cells' colour on
// the cells' background.
void DataGridTest::currentCellStaysReadableWithoutTheFocus()
{
    QFETCH(bool, editLook);
    QFETCH(QColor, textColor);
    GridWindow w;
    w.setLook(editLook);
    // Set after the look, so that colours the look brings cannot replace the one under test.
    if (textColor.isValid())
        w.grid->setCellFontColor(textColor);
    // Bold strokes are thick enough to leave pixels in the pure text colour; the smoothed edges of
    // thin ones might not match it exactly.
    w.grid->setCellFont(Look::uiFont(11, true));
    QVERIFY(w.activate());
    QTest::keyClick(w.keys(), Qt::Key_End); // the name column of "Имя 01"
    w.other->setFocus();
    QVERIFY(!w.grid->tableView()->hasFocus());

    QTableView *table = w.grid->tableView();
    const QColor background = editLook ? NamedColors::white : NamedColors::lime;
    const QColor text = textColor.isValid() ? textColor : w.grid->palette().color(QPalette::WindowText);
    const QImage shot = table->viewport()->grab().toImage();
    // One pixel is cut off on each side to keep the grid lines out of the picture.
    const QImage cell = shot.copy(table->visualRect(w.grid->model()->index(0, NameColumn)).adjusted(1, 1, -1, -1));
    // Near the right edge at half height the short name leaves the cell empty, so this pixel shows
    // the background.
    QCOMPARE(cell.pixelColor(cell.width() - 3, cell.height() / 2), background);
    int ink = 0;
    for (int x = 0; x < cell.width(); ++x)
        for (int y = 0; y < cell.height(); ++y)
            ink += cell.pixelColor(x, y) == text;
    // More than a few stray pixels are required, so the text must really be drawn in this colour
    // and not in one meant for a selection.
    QVERIFY2(ink > 10, qPrintable(u"%1 pixels of the text colour"_s.arg(ink)));
}

void DataGridTest::titlesAreDrawnInTheTitleFont_data()
{
    QTest::addColumn<bool>("lookFirst");
    // Both orders are tried because applying a look must not undo a title font set before it.
    QTest::newRow("title font, then the look") << false;
    QTest::newRow("the look, then the title font") << true;
}

// The ink of the titles in white on green: a bold title font must show as more of it than a regular one.
void DataGridTest::titlesAreDrawnInTheTitleFont()
{
    QFETCH(bool, lookFirst);
    // Builds a new window for each measurement, so the regular and bold counts differ only by the
    // title font. The cell font stays bold in both, which would hide the difference if the titles
    // took it over.
    const auto titleInk = [lookFirst](bool bold) {
        GridWindow w;
        if (lookFirst)
            ModeLook::setViewMode(*w.grid);
        w.grid->setTitleFont(Look::uiFont(11, bold));
        w.grid->setCellFont(Look::uiFont(11, true));
        if (!lookFirst)
            ModeLook::setViewMode(*w.grid);
        QHeaderView *titles = w.grid->tableView()->horizontalHeader();
        const QImage shot = titles->viewport()->grab().toImage();
        int ink = 0;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                ink += qGray(shot.pixel(x, y)) > 160; // white, or nearer to it than to green
        return ink;
    };
    const int regular = titleInk(false);
    const int bold = titleInk(true);
    // Ensures that titles were drawn at all; with no ink the comparison of the two would mean
    // nothing.
    QVERIFY2(regular > 20, qPrintable(QString::number(regular)));
    // Bold must show over a quarter more ink: for 100 regular pixels the limit is 125, so 126
    // pass. Multiplying before dividing keeps the integer rounding small.
    QVERIFY2(bold > regular * 5 / 4, qPrintable(u"bold %1, regular %2"_s.arg(bold).arg(regular)));
}

void DataGridTest::cornerCellHasTheFixedColour_data()
{
    QTest::addColumn<bool>("editLook");
    QTest::addColumn<QColor>("fixed");
    QTest::newRow("view look: green") << false << QColor(NamedColors::green);
    QTest::newRow("edit look: silver") << true << QColor(NamedColors::silver);
}

// The cell above the indicator column and left of the titles is one of the fixed cells.
void DataGridTest::cornerCellHasTheFixedColour()
{
    QFETCH(bool, editLook);
    QFETCH(QColor, fixed);
    GridWindow w;
    w.setLook(editLook);
    // Being shown is enough here, since the colours do not depend on the focus.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTableView *table = w.grid->tableView();
    const QImage shot = table->grab().toImage();
    const QPoint corner(table->verticalHeader()->width() / 2, table->horizontalHeader()->height() / 2);
    // The headers lie inside the table's frame, so the frame width is added to reach the middle of
    // the corner cell in the picture.
    QCOMPARE(shot.pixelColor(corner + QPoint(table->frameWidth(), table->frameWidth())), fixed);
    // Two pixels into the first title, at the same height: the corner must match its neighbour as
    // well as the named colour.
    const QPoint title(table->verticalHeader()->width() + table->frameWidth() + 2, corner.y());
    QCOMPARE(shot.pixelColor(title), fixed);
}

void DataGridTest::storeRefusalIsReportedNotThrown()
{
    GridWindow w;
    QVERIFY(w.activate());
    // Makes the database refuse an insert into this table with the given text, which the grid's
    // report must then carry.
    w.reg.refuse(u"refuse"_s, u"Agenstvo"_s, u"INSERT"_s, u"TRUE"_s, u"refused"_s);
    QSignalSpy failed(w.grid, &DBGrid::storeFailed);
    QTest::keyClick(w.keys(), Qt::Key_Insert);
    Keyboard::typeText(w.keys(), u"1"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // the move saves the row, which is refused

    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.first().first().toString().contains(u"refused"_s),
             qPrintable(failed.first().first().toString()));
    // A refused row is not lost: it stays pending with its star, and the operator can correct it
    // or give it up.
    QCOMPARE(w.table.state(), ViewState::Insert);
    QCOMPARE(w.marker(w.markedRow()), u"*"_s);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowCount);
}

namespace {

// Every read of a table fails from here on, as with a register file taken away underneath.
void denyReads(Database &db)
{
    sqlite3_set_authorizer(
        SqliteEngine::handle(db),
        [](void *, int action, const char *, const char *, const char *, const char *) {
            return action == SQLITE_READ ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
}

} // namespace

// The scroll bar's place is read after a move; its failure is reported once the event loop runs, and
// repainting the grid afterwards brings no further box.
void DataGridTest::failedScrollReadIsReportedOnceLater()
{
    GridWindow w;
    if (w.reg.onServer())
        QSKIP("reads are refused through SQLite's authorizer");
    // The grid must be open and filled before reads are denied, so that the failures come from the
    // move below and not from the setup.
    QVERIFY(w.activate());
    QSignalSpy failed(w.grid, &DBGrid::storeFailed);
    denyReads(w.reg.db());

    w.grid->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // How many reports the move itself makes is not fixed here; the count serves as the base for
    // the single later one.
    const qsizetype atOnce = failed.count();
    QVERIFY(atOnce > 0); // the refused move itself, reported at once
    // Runs the event loop once, which is when the postponed report about the scroll bar's place is
    // delivered.
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), atOnce + 1);
    QVERIFY2(failed.last().first().toString().contains(u"Agenstvo"_s), qPrintable(failed.last().first().toString()));

    // repaint() draws at once, and the events after it give another postponed report its chance to
    // appear. The count must not move.
    w.grid->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), atOnce + 1);
}

// Supplies main() with an application object and the test run. The include after it is needed
// because the class with Q_OBJECT is defined in a source file, so its moc output has to be
// compiled here.
QTEST_MAIN(DataGridTest)
#include "tst_datagrid.moc"
