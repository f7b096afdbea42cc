/*
 * Drives the additional information window with simulated keys and clicks over a small register,
 * and checks which rows are shown, which row is current, which buttons are marked as default and
 * what is stored. Each test builds its own InfoWindow, whose constructor fills the register,
 * creates the window set and shows the form, so no test depends on the rows or filters of another.
 * Input goes through the form's widgets, while results are read from the form, its view Table2,
 * the register and the recorded messages. Tests with a partner ending in _data run once per row of
 * that table.
 */
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "report/ReportPreviewDialog.h"
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"
#include "support/WhenModal.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A small register whose statuses differ in letter case, share a prefix and hold quotes, and the window
// set over it with the additional information window shown.
struct InfoWindow
{
    // Declared before the window set because members are destroyed in reverse order: the windows
    // opened over this database go first, the database after them.
    RegisterFixture reg;
    qint64 staleKeyRow = 0;
    std::unique_ptr<WindowSet> windows;
    // Points to the form inside the window set; it is valid only as long as that set and is not
    // deleted here.
    TForm5 *form = nullptr;
    FakeMessages messages;

    // The eight rows go in before the window set exists, so the first show already counts 8. The
    // order of entry differs from name order, so a list in name order cannot come from entry order
    // alone.
    InfoWindow()
    {
        reg.addRow(u"111-11"_s, u"Агенство"_s, u"Борисов"_s, u"ул. Мира, 1"_s);
        reg.addRow(u"222"_s, u"Посредник"_s, u"Алексеев"_s);
        reg.addRow(u"333"_s, u"агенство"_s, u"Васильев"_s);
        reg.addRow(u"444"_s, u"Агенство-плюс"_s, u"Дмитриев"_s);
        reg.addRow(u"555"_s, u"Частник 'Ива'"_s, u"Егоров"_s);
        reg.addRow(u"556"_s, u"Частник \"Ива\""_s, u"Жуков"_s);
        // The stored search key does not fit the number "6-66". It shows whether leaving edit mode
        // has recomputed the key of this row, to "666".
        staleKeyRow = reg.addRow(u"6-66"_s, u"Посредник"_s, u"Бабушкин"_s, {}, u"старый"_s);
        reg.addRow(u"777"_s, u"Посредник"_s, u"Яковлев"_s);
        windows = std::make_unique<WindowSet>(reg.db());
        form = windows->Form5;
        // Watches the grid's model through the whole test and reports an inconsistent change as a
        // test failure. The form is its parent and deletes it.
        new QAbstractItemModelTester(form->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     form);
        show();
    }

    // Waits for activation because focus and key events need an active window. A failed QVERIFY
    // records the failure but returns only from this helper; the calling test runs on.
    void show()
    {
        form->showForm();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    // Every row of the shown view, in its order, as the grid would page through them.
    QStringList names() const
    {
        QStringList result;
        const int name = form->Table2->fieldIndex(u"Name"_s);
        for (const ViewRow &row : form->Table2->rowsFrom({}, 1000, true))
            result << row.values[name];
        return result;
    }

    QString current() const { return form->Table2->field(u"Name"_s); }

    // Clears the box first so that the typed text replaces an earlier filter. The text arrives as
    // key presses, so the box's change handling runs as it would for a user, and Button3 then
    // applies it.
    void filterByStatus(const QString &text)
    {
        form->Edit2->clear();
        Keyboard::typeText(form->Edit2, text);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
    }
};

// All eight names of the fixture in alphabetical order. Tests compare with it directly to prove
// name order, so a row added to the fixture has to be put in its place here too.
const QStringList allByName{u"Алексеев"_s, u"Бабушкин"_s, u"Борисов"_s, u"Васильев"_s,
                            u"Дмитриев"_s, u"Егоров"_s,   u"Жуков"_s,   u"Яковлев"_s};

// For comparing which rows are kept when the view is not in name order. It works on a copy, so the
// caller's list keeps its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data is not a test itself but
// supplies the rows for the slot it is named after.
class InfoWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void printingSavesTheRowBeingTyped();
    void statusFilter_data();
    void statusFilter();
    void prefixOfAWholeStatus_data();
    void prefixOfAWholeStatus();
    void emptyFilterBoxKeepsEveryRow();
    void nameFilterThenClearShowsAllInNameOrder();
    void typeAheadSearch();
    void typeAheadUnderFilterStaysInFilteredRows();
    void viewModeChecksOnlyFilteredRows();
    void closeGuardAndRefreshOfLookupView();
    void showingAgainSwitchesFilterOff();
    void countOnShowAndRecount();
    void defaultButtons_data();
    void defaultButtons();
    void enterClicksMostRecentlyMarked();
    void focusReturningToTheSameBoxIsNoEntry();
    void tabOrderSkipsNoTabControls();
    void popupMenuOnlyOverWindowSurface();
    void gridHeightFollowsWindow_data();
    void gridHeightFollowsWindow();
};

// The expected names stand in alphabetical order because the test sorts what the view returns.
// Letter case is ignored, and only a closing star turns the text into a prefix: "агенство" leaves
// out "Агенство-плюс", "агенс*" takes it in.
void InfoWindowTest::statusFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("small letters") << u"агенство"_s << QStringList{u"Борисов"_s, u"Васильев"_s};
    QTest::newRow("capitals") << u"ПОСРЕДНИК"_s << QStringList{u"Алексеев"_s, u"Бабушкин"_s, u"Яковлев"_s};
    QTest::newRow("prefix with star") << u"агенс*"_s
                                      << QStringList{u"Борисов"_s, u"Васильев"_s, u"Дмитриев"_s};
    QTest::newRow("single quote") << u"частник 'ива'"_s << QStringList{u"Егоров"_s};
    QTest::newRow("double quote") << u"Частник \"Ива\""_s << QStringList{u"Жуков"_s};
    // Without a star the text must equal the whole status, so this beginning of "Частник 'Ива'"
    // keeps nothing. The single unpaired quote must not raise a message either.
    QTest::newRow("nothing matches") << u"Частник '"_s << QStringList{};
}

void InfoWindowTest::statusFilter()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, kept);
    InfoWindow w;
    w.filterByStatus(typed);
    QVERIFY(w.form->Table2->isFiltered());
    // Applying the status filter also switches the view to status order, which is why the names
    // are sorted before comparing.
    QCOMPARE(w.form->Table2->indexName(), u"StatusPos"_s);
    QCOMPARE(sorted(w.names()), kept);
    QVERIFY(w.messages.shown().isEmpty());
    // The click hands the default mark from the button that applies the filter to the one that
    // removes it, so the next Enter undoes the filter.
    QVERIFY(w.form->isDefaultMarked(w.form->Button12));
    QVERIFY(!w.form->isDefaultMarked(w.form->Button3));
}

// A status prefix that is itself a whole status: the window's buttons walk its rows once each both ways,
// on to the statuses that go on from it, and the grid shows the rows of the end it stands at.
void InfoWindowTest::prefixOfAWholeStatus_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("kept"); // in status order
    // The order here is by status, not by name: "Агенство" and "агенство" count as equal and come
    // first, then "Агенство недвижимости", then "Агенство-плюс". That puts Зуев before Дмитриев.
    QTest::newRow("status and longer ones")
        << u"Агенство*"_s << QStringList{u"Борисов"_s, u"Васильев"_s, u"Зуев"_s, u"Дмитриев"_s};
    QTest::newRow("capitals") << u"ПОСРЕДНИК*"_s
                              << QStringList{u"Алексеев"_s, u"Бабушкин"_s, u"Яковлев"_s, u"Ильин"_s};
}

void InfoWindowTest::prefixOfAWholeStatus()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, kept);
    InfoWindow w;
    // These two statuses continue a whole status with a space and with an apostrophe, so the walk
    // has to pass from the equal statuses to the longer ones without repeating or losing a row.
    w.reg.addRow(u"888"_s, u"Агенство недвижимости"_s, u"Зуев"_s);
    w.reg.addRow(u"999"_s, u"Посредник's"_s, u"Ильин"_s);
    w.filterByStatus(typed);
    const qsizetype steps = kept.size() + 3; // a view that goes round again stops here and fails

    // The filter leaves the first kept row current, so it is noted before any click. With four
    // kept rows, three clicks add the other three names and the fourth click sets eof, which ends
    // the loop without adding the last name again.
    QStringList forwards{w.current()};
    for (QTest::mouseClick(w.form->Button17, Qt::LeftButton);
         !w.form->Table2->eof() && forwards.size() < steps;
         QTest::mouseClick(w.form->Button17, Qt::LeftButton))
        forwards.append(w.current());
    QCOMPARE(forwards, kept);
    QStringList shown;
    // Column 2 of the grid's model holds the name.
    for (int row = 0; row < w.form->DBGrid1->model()->rowCount(); ++row)
        shown.append(w.form->DBGrid1->model()->index(row, 2).data().toString());
    // The grid may hold fewer rows than the filter keeps, and then they must be the last ones:
    // with three of four shown, the comparison starts at the second kept name.
    QCOMPARE(shown, kept.mid(kept.size() - shown.size()));

    // The walk back starts from a jump to the last row made by Button18, not from the place where
    // the forward walk ran out.
    QTest::mouseClick(w.form->Button14, Qt::LeftButton);
    QTest::mouseClick(w.form->Button18, Qt::LeftButton);
    QStringList backwards{w.current()};
    // Names are put in front as the walk goes back, so the finished list reads in forward order
    // and can be compared with the same expected list.
    for (QTest::mouseClick(w.form->Button15, Qt::LeftButton);
         !w.form->Table2->bof() && backwards.size() < steps;
         QTest::mouseClick(w.form->Button15, Qt::LeftButton))
        backwards.prepend(w.current());
    QCOMPARE(backwards, kept);
    QCOMPARE(w.names(), kept);
}

// A filter applied from an empty box remains switched on but lets all eight rows through. That
// differs from clearing, after which isFiltered() is false.
void InfoWindowTest::emptyFilterBoxKeepsEveryRow()
{
    InfoWindow w;
    w.filterByStatus(u"Посредник"_s);
    QTest::mouseClick(w.form->Button4, Qt::LeftButton); // the name box is empty: that condition replaces the status one
    QVERIFY(w.form->Table2->isFiltered());
    QCOMPARE(w.names(), allByName);
}

void InfoWindowTest::nameFilterThenClearShowsAllInNameOrder()
{
    InfoWindow w;
    QTest::mouseClick(w.form->Button9, Qt::LeftButton); // status order first, so that the clear has to restore it
    w.form->Edit3->setFocus();
    Keyboard::typeText(w.form->Edit3, u"борисов"_s);
    // Typing in Edit3 has marked Button4 as default, and that is how Enter reaches it. The small
    // letters typed still find "Борисов".
    QTest::keyClick(w.form->Edit3, Qt::Key_Return); // Enter clicks "OK" of the name filter
    QCOMPARE(w.names(), QStringList{u"Борисов"_s});
    QVERIFY(w.form->isDefaultMarked(w.form->Button13));

    QTest::mouseClick(w.form->Button13, Qt::LeftButton);
    QVERIFY(!w.form->Table2->isFiltered());
    QCOMPARE(w.form->Edit3->text(), QString());
    QCOMPARE(w.names(), allByName);
    QCOMPARE(w.current(), u"Алексеев"_s);
    // Emptying a box that held text is itself a change, and a change in Edit3 marks Button4. In
    // the Button13 row of defaultButtons_data the box is already empty, so there Button4 stays as
    // it was.
    QVERIFY(w.form->isDefaultMarked(w.form->Button4));
    QVERIFY(!w.form->isDefaultMarked(w.form->Button13));
}

// The search goes to the first name that is not before the typed text and follows each key press:
// "Б" gives Бабушкин, "Бо" gives Борисов, and an emptied box gives the first row again.
void InfoWindowTest::typeAheadSearch()
{
    InfoWindow w;
    // Starts from the last row, so that landing on Бабушкин proves a move.
    QTest::mouseClick(w.form->Button18, Qt::LeftButton);
    w.form->Edit4->setFocus();
    Keyboard::typeText(w.form->Edit4, u"Б"_s);
    QCOMPARE(w.current(), u"Бабушкин"_s);
    Keyboard::typeText(w.form->Edit4, u"о"_s);
    QCOMPARE(w.current(), u"Борисов"_s);
    QTest::keyClick(w.form->Edit4, Qt::Key_Backspace);
    QTest::keyClick(w.form->Edit4, Qt::Key_Backspace);
    QCOMPARE(w.current(), u"Алексеев"_s);

    Keyboard::typeText(w.form->Edit4, u"в"_s);
    QCOMPARE(w.current(), u"Васильев"_s);
    QVERIFY(w.form->isDefaultMarked(w.form->Button5));
    // Button5 ends the search: it empties the box, returns to the first row in name order and
    // takes the default mark off itself.
    QTest::mouseClick(w.form->Button5, Qt::LeftButton);
    QCOMPARE(w.form->Edit4->text(), QString());
    QVERIFY(!w.form->isDefaultMarked(w.form->Button5));
    QCOMPARE(w.form->Table2->indexName(), u"NamePos"_s);
    QCOMPARE(w.current(), u"Алексеев"_s);

    // The status search orders by status: "П" lands on the first "Посредник" row.
    Keyboard::typeText(w.form->Edit5, u"п"_s);
    QCOMPARE(w.form->Table2->field(u"Status"_s), u"Посредник"_s);
    QVERIFY(w.form->isDefaultMarked(w.form->Button6));
}

// A search under a filter sees only the kept rows, here Алексеев, Бабушкин and Яковлев, and
// emptying the search box goes back to the first of them without switching the filter off.
void InfoWindowTest::typeAheadUnderFilterStaysInFilteredRows()
{
    InfoWindow w;
    w.filterByStatus(u"Посредник"_s);
    Keyboard::typeText(w.form->Edit4, u"В"_s); // Васильев is an agency: the next intermediary after "В"
    QCOMPARE(w.current(), u"Яковлев"_s);
    QTest::keyClick(w.form->Edit4, Qt::Key_Backspace);
    QCOMPARE(w.current(), u"Алексеев"_s);
    QVERIFY(w.form->Table2->isFiltered());
}

// Leaving edit mode checks the rows of the current view: it recomputes their search keys and
// refuses to leave while a name is missing. Rows hidden by the filter neither block it nor get
// changed.
void InfoWindowTest::viewModeChecksOnlyFilteredRows()
{
    InfoWindow w;
    w.reg.addRow(u"888"_s, u"Агенство"_s, QString());
    // Both added rows are agencies and fall outside the filter used next. One would block leaving
    // edit mode by its empty name; the other would have its stored key replaced if it were
    // checked.
    const qint64 outside = w.reg.addRow(u"12-34"_s, u"Агенство"_s, u"Зотов"_s, {}, u"старый"_s);
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    w.filterByStatus(u"Посредник"_s);

    QTest::mouseClick(w.form->Button7, Qt::LeftButton);
    QVERIFY(w.form->DBGrid1->acceptsTyping());
    QVERIFY(w.form->Button8->isEnabled());
    QVERIFY(!w.form->Button7->isEnabled());
    // Moves off the first row, so that finding Алексеев current afterwards shows that leaving edit
    // mode returns to the start.
    QTest::mouseClick(w.form->Button17, Qt::LeftButton);
    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QVERIFY(w.messages.shown().isEmpty());
    // The filtered row "6-66" now has the key "666", while the hidden row "12-34" keeps its old
    // text.
    QCOMPARE(w.reg.stored(w.staleKeyRow, u"TelNoSpase"_s), u"666"_s);
    QCOMPARE(w.reg.stored(outside, u"TelNoSpase"_s), u"старый"_s);
    QVERIFY(!w.form->DBGrid1->acceptsTyping());
    QVERIFY(w.form->Button7->isEnabled());
    QVERIFY(!w.form->Button8->isEnabled());
    QCOMPARE(w.current(), u"Алексеев"_s);

    // Without the filter the nameless agency row is checked and keeps edit mode.
    QTest::mouseClick(w.form->Button12, Qt::LeftButton);
    QTest::mouseClick(w.form->Button7, Qt::LeftButton);
    // Goes to the last row, far from the nameless one, so that ending on the nameless row shows
    // the check moved there.
    QTest::mouseClick(w.form->Button18, Qt::LeftButton);
    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QCOMPARE(w.messages.texts(), QStringList{u"Заполните все поля таблицы."_s});
    QVERIFY(w.form->Button8->isEnabled());
    QVERIFY(w.form->DBGrid1->acceptsTyping());
    QCOMPARE(w.current(), QString()); // the first row in name order is the nameless one
}

// The main window's lookup view keeps showing the values it has read until this window really
// closes. A refused close must leave it unrefreshed, an accepted one must refresh it.
void InfoWindowTest::closeGuardAndRefreshOfLookupView()
{
    InfoWindow w;
    TableView *lookup = w.windows->Form1->Table1;
    lookup->first();
    QCOMPARE(lookup->field(u"Name"_s), u"Алексеев"_s);
    {
        // A second view over the same table writes behind the lookup view's back. It is not moved
        // after opening in name order, so the edited row is Алексеев; the block ends the view
        // before the window is used.
        TableView elsewhere(w.reg.db(), u"Agenstvo"_s);
        elsewhere.setIndexName(u"NamePos"_s);
        elsewhere.open();
        elsewhere.edit();
        elsewhere.setField(u"Teleph"_s, u"999"_s);
        elsewhere.post();
    }
    // The stored number is 999 by now, but the lookup view still holds 222. Without this
    // difference the later checks could not tell a refresh from none.
    QCOMPARE(lookup->field(u"Teleph"_s), u"222"_s);

    QTest::mouseClick(w.form->Button7, Qt::LeftButton);
    w.form->Edit2->setFocus();
    QTest::keyClick(w.form->Edit2, Qt::Key_Z, Qt::ControlModifier); // the menu's Ctrl+Z, not the box's undo
    QCOMPARE(w.messages.texts(), QStringList{u"Необходимо выйти из режима редактирования базы данных."_s});
    QVERIFY(w.form->isVisible());
    QCOMPARE(lookup->field(u"Teleph"_s), u"222"_s);

    // Edit mode has to end before Button2 can close the window; closing then refreshes the lookup
    // view and leaves it on the same row.
    QTest::mouseClick(w.form->Button8, Qt::LeftButton);
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    QVERIFY(!w.form->isVisible());
    QCOMPARE(lookup->field(u"Name"_s), u"Алексеев"_s);
    QCOMPARE(lookup->field(u"Teleph"_s), u"999"_s);
}

// Hiding the window does not destroy the form, so its state lives on between shows. Showing it
// again drops the filter but keeps the typed text and the status order, hence the sorting on both
// sides.
void InfoWindowTest::showingAgainSwitchesFilterOff()
{
    InfoWindow w;
    w.filterByStatus(u"Посредник"_s);
    QCOMPARE(w.names().size(), 3);
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    QVERIFY(!w.form->isVisible());
    w.show();
    QVERIFY(!w.form->Table2->isFiltered());
    QCOMPARE(sorted(w.names()), sorted(allByName));
    QCOMPARE(w.form->Edit2->text(), u"Посредник"_s);
    QCOMPARE(w.form->Table2->indexName(), u"StatusPos"_s);
}

// The count box is refreshed by showing the window and by Button1, not by a row being added
// elsewhere: it stays at 8 after the ninth row until the click.
void InfoWindowTest::countOnShowAndRecount()
{
    InfoWindow w;
    QCOMPARE(w.form->Edit1->text(), u"8"_s);
    w.reg.addRow(u"900"_s, u"Посредник"_s, u"Зайцев"_s);
    QCOMPARE(w.form->Edit1->text(), u"8"_s);
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    QCOMPARE(w.form->Edit1->text(), u"9"_s);

    // The count is of the whole register, whatever the shown view filters.
    w.filterByStatus(u"Посредник"_s);
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    // The filter keeps four rows at this point, the three from the fixture and Зайцев, so 9 can
    // only be the count of the whole register.
    QCOMPARE(w.form->Edit1->text(), u"9"_s);
    w.reg.addRow(u"901"_s, u"Агенство"_s, u"Иванов"_s);
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    w.show();
    QCOMPARE(w.form->Edit1->text(), u"10"_s);
}

// The marks of Button3, Button4, Button5, Button6, Button12, Button13 after one event: "on", "off" or "-"
// (left as it was). Every row runs from all six cleared and from all six marked.
void InfoWindowTest::defaultButtons_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("marks");
    const QString edit2 = u"on off off off off off"_s;
    const QString edit3 = u"off on off off off off"_s;
    const QString edit4 = u"off off on off off off"_s;
    const QString edit5 = u"off off off on off off"_s;
    // Entering, clicking and changing a box have the same effect: they mark the buttons that
    // belong to it and clear the other candidates. Edit4 marks both Button5 and nothing else, as
    // the third word of its row says.
    for (const QString &event : {u"enter"_s, u"click"_s, u"change"_s}) {
        QTest::addRow("Edit2 %s", qPrintable(event)) << u"Edit2"_s << event << edit2;
        QTest::addRow("Edit3 %s", qPrintable(event)) << u"Edit3"_s << event << edit3;
        QTest::addRow("Edit4 %s", qPrintable(event)) << u"Edit4"_s << event << edit4;
        QTest::addRow("Edit5 %s", qPrintable(event)) << u"Edit5"_s << event << edit5;
    }
    // A button's click touches only its own mark and, for the two filter buttons, that of the
    // button that removes the filter. Marks of other buttons survive, so several can be set at
    // once.
    QTest::newRow("Button3") << u"Button3"_s << u"click"_s << u"off - - - on -"_s;
    QTest::newRow("Button4") << u"Button4"_s << u"click"_s << u"- off - - - on"_s;
    QTest::newRow("Button5") << u"Button5"_s << u"click"_s << u"- - off - - -"_s;
    QTest::newRow("Button6") << u"Button6"_s << u"click"_s << u"- - - off - -"_s;
    QTest::newRow("Button12") << u"Button12"_s << u"click"_s << u"- - - - off -"_s;
    QTest::newRow("Button13") << u"Button13"_s << u"click"_s << u"- - - - - off"_s;
}

void InfoWindowTest::defaultButtons()
{
    QFETCH(QString, control);
    QFETCH(QString, event);
    QFETCH(QString, marks);
    InfoWindow w;
    TForm5 *f = w.form;
    const QList<QPushButton *> candidates{f->Button3, f->Button4, f->Button5, f->Button6, f->Button12, f->Button13};
    const QStringList expected = marks.split(u' ');
    QWidget *target = f->findChild<QWidget *>(control);
    QVERIFY(target);

    // Both starting states are needed: from cleared marks "off" and "left as it was" look the
    // same, and from set marks "on" and "left as it was" do.
    for (const bool startMarked : {false, true}) {
        // Parks the focus on a button outside the six, so that moving to the box afterwards is a
        // real entry.
        f->Button2->setFocus(Qt::TabFocusReason);
        // For a click or a change the box gets the focus beforehand. Its entry event then happens
        // before the marks are set, and only the event under test can alter them.
        if (event != u"enter"_s && qobject_cast<QLineEdit *>(target))
            target->setFocus(Qt::TabFocusReason);
        // Lets pending focus events run now; arriving later, they could overwrite the starting
        // marks.
        QApplication::processEvents();
        for (QPushButton *button : candidates)
            f->setDefaultMarked(button, startMarked);

        if (event == u"enter"_s)
            target->setFocus(Qt::TabFocusReason);
        else if (event == u"change"_s)
            Keyboard::typeText(target, u"а"_s);
        else
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));

        for (int i = 0; i < candidates.size(); ++i) {
            const bool want = expected[i] == u"-"_s ? startMarked : expected[i] == u"on"_s;
            QVERIFY2(f->isDefaultMarked(candidates[i]) == want,
                     qPrintable(u"%1 from %2"_s.arg(candidates[i]->objectName(), startMarked ? u"all marked"_s
                                                                                              : u"none marked"_s)));
        }
        // The second pass must start with an empty box as well. Marks altered by this clearing do
        // not matter, since each pass sets all six again.
        if (auto *box = qobject_cast<QLineEdit *>(target))
            box->clear();
    }
}

// Two marks can stand side by side because clicking Button3 leaves the mark of Button5 alone.
// Enter then clicks just one of them, the one marked last.
void InfoWindowTest::enterClicksMostRecentlyMarked()
{
    InfoWindow w;
    w.form->Edit4->setFocus();
    Keyboard::typeText(w.form->Edit4, u"Б"_s);              // Button5 marked
    QTest::mouseClick(w.form->Button3, Qt::LeftButton);  // Button12 marked as well
    QVERIFY(w.form->isDefaultMarked(w.form->Button5));
    QVERIFY(w.form->isDefaultMarked(w.form->Button12));
    QVERIFY(w.form->Table2->isFiltered());

    QTest::mouseClick(w.form->Edit1, Qt::LeftButton);    // the count box: no default-button event
    QTest::keyClick(w.form->Edit1, Qt::Key_Return);
    QVERIFY(!w.form->Table2->isFiltered());               // Button12 ran...
    QCOMPARE(w.form->Edit4->text(), u"Б"_s);              // ...and Button5 did not
    QVERIFY(w.form->isDefaultMarked(w.form->Button5));
    QVERIFY(!w.form->isDefaultMarked(w.form->Button12));
}

// Entry means coming from another control of this window. Getting the focus back when the window
// is activated again must not reset the marks.
void InfoWindowTest::focusReturningToTheSameBoxIsNoEntry()
{
    InfoWindow w;
    w.form->Edit3->setFocus(Qt::TabFocusReason);
    QVERIFY(w.form->isDefaultMarked(w.form->Button4));
    // Set by hand as a witness: a real entry into Edit3 would clear it.
    w.form->setDefaultMarked(w.form->Button12, true);

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form));
    QCOMPARE(QApplication::focusWidget(), w.form->Edit3);
    QVERIFY(w.form->isDefaultMarked(w.form->Button12));

    // Going through another box of the same window does count as entry, and the witness mark is
    // cleared.
    w.form->Edit2->setFocus(Qt::TabFocusReason);
    w.form->Edit3->setFocus(Qt::TabFocusReason);
    QVERIFY(!w.form->isDefaultMarked(w.form->Button12));
}

// Sixteen steps cover the fifteen tab stops and the return to the first. The name is noted before
// each Tab, so the list both starts and ends with Edit2.
void InfoWindowTest::tabOrderSkipsNoTabControls()
{
    InfoWindow w;
    w.form->Edit2->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < 16; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Button8 is disabled in view mode.
    const QStringList expected{u"Edit2"_s,    u"Edit5"_s,    u"Edit3"_s,    u"Edit4"_s,   u"Button2"_s,  u"Button1"_s,
                               u"Button10"_s, u"Button9"_s,  u"Button11"_s, u"Button7"_s, u"Button14"_s, u"Button15"_s,
                               u"Button17"_s, u"Button18"_s, u"Button16"_s, u"Edit2"_s};
    QCOMPARE(visited, expected);
}

void InfoWindowTest::popupMenuOnlyOverWindowSurface()
{
    InfoWindow w;
    QWidget *surface = w.form->client();
    const QPoint bare(170, 20);
    // Makes sure the point lies on the bare surface; a control moved there would otherwise receive
    // the clicks meant for the window.
    QVERIFY(!surface->childAt(bare));

    // The cases that must not open the menu come first, while no popup is open to catch the mouse.
    QTest::mouseClick(surface, Qt::LeftButton, {}, bare);
    QVERIFY(!w.form->PopupMenu1->isVisible());
    QTest::mouseClick(w.form->Label1, Qt::RightButton, {}, QPoint(5, 5));
    QVERIFY(!w.form->PopupMenu1->isVisible());

    QTest::mouseClick(surface, Qt::RightButton, {}, bare);
    QTRY_VERIFY(w.form->PopupMenu1->isVisible());
    QCOMPARE(w.form->PopupMenu1->pos(), surface->mapToGlobal(bare));
    QCOMPARE(w.form->PopupMenu1->actions().value(0)->text(), u"Выход"_s);
    // Runs the menu entry directly, and the window must close just as it does with Button2.
    w.form->PopupMenu1->actions().value(0)->trigger();
    QVERIFY(!w.form->isVisible());
}

void InfoWindowTest::gridHeightFollowsWindow_data()
{
    QTest::addColumn<int>("outerHeight");
    QTest::newRow("designed") << 430;
    QTest::newRow("taller") << 611;
}

// The grid takes up the change in height while its top left corner stays put: 430 - 285 gives 145,
// 611 - 285 gives 326.
void InfoWindowTest::gridHeightFollowsWindow()
{
    QFETCH(int, outerHeight);
    InfoWindow w;
    w.form->setOuterSize(535, outerHeight);
    // The window system may apply a new size with a delay, so the height is awaited before the
    // grid is measured.
    QTRY_COMPARE(w.form->outerHeight(), outerHeight);
    QCOMPARE(w.form->DBGrid1->height(), outerHeight - 285);
    QCOMPARE(w.form->DBGrid1->geometry().topLeft(), QPoint(8, 224));
}

// The printout reads the stored rows, so a row being typed in edit mode is saved before the preview.
void InfoWindowTest::printingSavesTheRowBeingTyped()
{
    InfoWindow w;
    w.form->Button7->click(); // edit mode
    w.form->DBMemo1->setFocus();
    w.form->DBMemo1->moveCursor(QTextCursor::End);
    Keyboard::typeText(w.form->DBMemo1, u"!"_s);
    QVERIFY(w.form->Table2->isEditing());
    bool previewed = false;
    // Set up before the click because the preview is modal and holds up the click until it is
    // closed. The handler rejects the preview, and previewed tells that it really appeared.
    whenModal(
        w.form, u"ReportPreview"_s,
        [](QWidget &preview) { qobject_cast<ReportPreviewDialog *>(&preview)->reject(); }, previewed);
    w.form->Button16->click();
    QVERIFY(previewed);
    QVERIFY(!w.form->Table2->isEditing());
    // Алексеев, the current row, was added without an address, so the single typed character is
    // the whole stored value.
    QCOMPARE(w.reg.stored(w.form->Table2->field(u"Num"_s).toLongLong(), u"Address"_s), u"!"_s);
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(InfoWindowTest)
#include "tst_infowindow.moc"
