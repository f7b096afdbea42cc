/*
 * Browses, searches, filters and edits the Agenstvo table through two views of it. Table2 feeds
 * the grid and the memo and carries the index, the filter and the current row, while Table1 only
 * supplies the record count. Edit2 and Edit3 filter when their button is clicked; Edit4 and Edit5
 * search as the user types. Using a box marks the button that Enter will click, which mark and
 * markOnly keep in order. The enabled state of Button8 stands for edit mode, and the window
 * refuses to close until that mode is left.
 */
#include "forms/Unit5.h"

#include "forms/NavigationButtons.h"
#include "forms/PhoneKeysComplete.h"
#include "forms/RowHistoryDialog.h"
#include "forms/ServiceMenu.h"
#include "report/ReportPreview.h"
#include "store/views/TableView.h"
#include "widgets/DataSource.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/Guard.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"
#include "widgets/ModeLook.h"
#include "widgets/NamedColors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString NamePos = u"NamePos"_s;
constexpr int gridHeightAllowance = 285; // outer height of the window that is not the grid's

// Tab skips it; a click still gives it the focus.
template <typename Control>
Control *noTab(Control *control)
{
    control->setFocusPolicy(Qt::ClickFocus);
    return control;
}

} // namespace

// The lookup view is kept as a reference and refreshed on closing, so it must outlive this window.
TForm5::TForm5(TableView &lookup, Database &db, QWidget *parent) : Form(parent), m_lookup(lookup)
{
    setObjectName(u"Form5"_s);
    setWindowTitle(u"Дополнительная информация"_s);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setDesignedPosition({216, 114});
    setColor(NamedColors::black);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table2 = new TableView(db, u"Agenstvo"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setIndexName(NamePos);
    DataSource1 = new DataSource(Table2, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Table1->open();
    Table2->open();

    // Controls come first, because the menu takes Button16 and connectHandlers uses the buttons
    // and boxes. The size is set after them, when the grid is there to be fitted.
    createControls();
    createMenus();
    connectHandlers();
    setOuterSize(535, 430);
    setOuterConstraints(535, 535, 430, 0);
    Edit2->setFocus();
}

void TForm5::createControls()
{
    const QFont regular = Look::uiFont(11);
    const QFont bold = Look::uiFont(11, true);
    Button2 = addButton(u"Button2"_s, {8, 3, 129, 30}, u"Закрыть"_s, Look::uiFont(16, true));
    Label1 = addLabel(u"Label1"_s, {208, 8, 94, 13}, u"Кол-во записей"_s, bold, NamedColors::lime);
    Edit1 = noTab(addEdit(u"Edit1"_s, {308, 5, 57, 21}));
    Edit1->setReadOnly(true);
    Button1 = addButton(u"Button1"_s, {372, 5, 76, 21}, u"Пересчитать"_s);
    Button16 = addButton(u"Button16"_s, {456, 5, 65, 49}, u"Печать"_s, bold);
    Label3 = addLabel(u"Label3"_s, {8, 40, 58, 13}, u"Фильтр по "_s, regular, NamedColors::lime);
    Label7 = addLabel(u"Label7"_s, {67, 40, 46, 13}, u"статусу"_s, bold, NamedColors::lime);
    Label6 = addLabel(u"Label6"_s, {176, 40, 32, 13}, u"Поиск"_s, regular, NamedColors::lime);
    Button6 = noTab(addButton(u"Button6"_s, {224, 34, 65, 17}, u"Очистить"_s));
    Label2 = addLabel(u"Label2"_s, {296, 32, 117, 13}, u"Дополнит. информ."_s, bold, NamedColors::lime);
    Edit2 = addEdit(u"Edit2"_s, {8, 56, 161, 21});
    Edit5 = addEdit(u"Edit5"_s, {176, 56, 113, 21});
    DBMemo1 = noTab(place(new DBMemo, u"DBMemo1"_s, {296, 48, 153, 137}));
    DBMemo1->setTabChangesFocus(true);
    DBMemo1->setDataSource(DataSource1);
    DBMemo1->setDataField(u"Address"_s);
    Button3 = noTab(addButton(u"Button3"_s, {8, 80, 33, 25}, u"OK"_s));
    Button12 = noTab(addButton(u"Button12"_s, {48, 80, 75, 25}, u"Очистить"_s));
    Label4 = addLabel(u"Label4"_s, {7, 117, 58, 13}, u"Фильтр по "_s, regular, NamedColors::lime);
    Label8 = addLabel(u"Label8"_s, {67, 117, 102, 13}, u"имени/названию"_s, bold, NamedColors::lime);
    Label5 = addLabel(u"Label5"_s, {176, 117, 32, 13}, u"Поиск"_s, regular, NamedColors::lime);
    Button5 = noTab(addButton(u"Button5"_s, {224, 114, 65, 17}, u"Очистить"_s));
    Edit3 = addEdit(u"Edit3"_s, {8, 136, 161, 21});
    Edit4 = addEdit(u"Edit4"_s, {176, 136, 113, 21});
    Button4 = noTab(addButton(u"Button4"_s, {8, 160, 33, 25}, u"OK"_s));
    Button13 = noTab(addButton(u"Button13"_s, {48, 160, 75, 25}, u"Очистить"_s));
    Button10 = addButton(u"Button10"_s, {8, 200, 137, 17}, u"Индекс телефонов"_s);
    Button9 = addButton(u"Button9"_s, {160, 200, 137, 17}, u"Индекс статусов"_s);
    Button11 = addButton(u"Button11"_s, {312, 200, 137, 17}, u"Индекс именя/названия"_s);

    DBGrid1 = place(new DBGrid, u"DBGrid1"_s, {8, 224, 441, 145});
    DBGrid1->setColumns({{u"Teleph"_s, u"Телефон"_s, 130, {}},
                         {u"Status"_s, u"Статус"_s, 105, {}},
                         {u"Name"_s, u"Имя/название"_s, 170, {}}});
    DBGrid1->setCellFont(regular);
    DBGrid1->setCellFontColor(NamedColors::black);
    DBGrid1->setTitleFont(bold);
    DBGrid1->setTabStop(false);
    DBGrid1->setDataSource(DataSource1);
    ModeLook::setViewMode(*DBGrid1);
    ModeLook::setViewMode(*DBMemo1);

    Button7 = addButton(u"Button7"_s, {456, 224, 67, 25}, u"Редакт."_s);
    Button8 = addButton(u"Button8"_s, {456, 248, 67, 25}, u"Просм."_s);
    // The window starts in view mode. FormClose and isInEditMode read the mode from this button,
    // so its state must change together with that of the grid and the memo.
    Button8->setEnabled(false);
    // The four buttons continue the column of Button7 and Button8, each 24 pixels below the last:
    // 272, 296, 320 and 344.
    std::tie(Button14, Button15, Button17, Button18) = addNavigationButtons(
        *this, {u"Button14"_s, u"Button15"_s, u"Button17"_s, u"Button18"_s}, {456, 272, 67, 25}, {0, 24}, bold);

    labelControl(Label1, Edit1);
    labelControl(Label7, Edit2);
    labelControl(Label6, Edit5);
    labelControl(Label8, Edit3);
    labelControl(Label5, Edit4);
    labelControl(Label2, DBMemo1);
    // Two filters of two fields each: every box and button says which one it serves.
    const QString byStatus = u"по статусу"_s;
    const QString byName = u"по имени/названию"_s;
    nameControl(Edit2, u"Фильтр %1"_s.arg(byStatus));
    nameControl(Edit5, u"Поиск %1"_s.arg(byStatus));
    nameControl(Edit3, u"Фильтр %1"_s.arg(byName));
    nameControl(Edit4, u"Поиск %1"_s.arg(byName));
    nameControl(Button3, u"Фильтр %1: OK"_s.arg(byStatus));
    nameControl(Button12, u"Фильтр %1: очистить"_s.arg(byStatus));
    nameControl(Button6, u"Поиск %1: очистить"_s.arg(byStatus));
    nameControl(Button4, u"Фильтр %1: OK"_s.arg(byName));
    nameControl(Button13, u"Фильтр %1: очистить"_s.arg(byName));
    nameControl(Button5, u"Поиск %1: очистить"_s.arg(byName));
    nameControl(DBGrid1, u"Записи"_s);

    // Controls passed through noTab are left out: the filter and search buttons are reached from
    // their boxes with Enter, or by a click.
    setTabChain({Edit2, Edit5, Edit3, Edit4, Button2, Button1, Button10, Button9, Button11, Button7, Button8,
                 Button14, Button15, Button17, Button18, Button16});

    // These are the buttons that mark and markOnly look through. A further button meant to take
    // Enter from a box has to be listed here, or markOnly will not unmark it.
    m_defaultCandidates = {Button3, Button4, Button5, Button6, Button12, Button13};
    for (QWidget *box : {Edit2, Edit3, Edit4, Edit5})
        box->installEventFilter(this);
    // Catches clicks on the bare background of the window for the popup menu.
    client()->installEventFilter(this);
    // Remembers the last control focused in this window and ignores focus going elsewhere. Qt
    // emits this signal after delivering the focus events, so during FocusIn the eventFilter still
    // sees the previous control here.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this)
            m_lastFocused = now;
    });
}

void TForm5::createMenus()
{
    menuBar()->setObjectName(u"MainMenu1"_s);
    N2 = addCommand(menuBar(), u"N2"_s, u"Выход (Ctrl + Z)"_s, Qt::CTRL | Qt::Key_Z, [this] { N2Click(); });
    N3 = addCommand(menuBar(), u"N3"_s, u"Печать (Ctrl + P)"_s, Qt::CTRL | Qt::Key_P, Button16);
    // Has no place in the menu bar; FormMouseUp opens it on a right click. Its export and history
    // commands work on Table2, the view behind the grid.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    N1 = addCommand(PopupMenu1, u"N1"_s, u"Выход"_s, {}, [this] { N1Click(); });
    addCommand(PopupMenu1, u"ExportCommand"_s, u"Экспорт в файл…"_s, {},
               [this] { ServiceMenu::exportView(this, *Table2); });
    addCommand(PopupMenu1, u"HistoryCommand"_s, u"История записи…"_s, {},
               [this] { RowHistoryDialog::openFor(this, *Table2); });
}

void TForm5::connectHandlers()
{
    onClicked(this, {
        {Button1, &TForm5::Button1Click},   {Button2, &TForm5::Button2Click},   {Button3, &TForm5::Button3Click},
        {Button4, &TForm5::Button4Click},   {Button5, &TForm5::Button5Click},   {Button6, &TForm5::Button6Click},
        {Button7, &TForm5::Button7Click},   {Button8, &TForm5::Button8Click},   {Button9, &TForm5::Button9Click},
        {Button10, &TForm5::Button10Click}, {Button11, &TForm5::Button11Click}, {Button12, &TForm5::Button12Click},
        {Button13, &TForm5::Button13Click}, {Button14, &TForm5::Button14Click}, {Button15, &TForm5::Button15Click},
        {Button16, &TForm5::Button16Click}, {Button17, &TForm5::Button17Click}, {Button18, &TForm5::Button18Click},
    });

    // textChanged is also emitted when the program changes the text, so clear() in the button
    // handlers runs these too. The handlers rely on that order.
    handle(Edit2, &QLineEdit::textChanged, [this] { Edit2Change(); });
    handle(Edit3, &QLineEdit::textChanged, [this] { Edit3Change(); });
    handle(Edit4, &QLineEdit::textChanged, [this] { Edit4Change(); });
    handle(Edit5, &QLineEdit::textChanged, [this] { Edit5Change(); });

    reportStoreFailures(DBGrid1, DBMemo1);
}

// Handles two kinds of watched object: the window's background, for the popup menu, and the four
// boxes, for marking their buttons. The base class gets every event afterwards.
bool TForm5::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == client()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // childAt finds nothing only where no control lies under the mouse, so a release over
            // a child control does not open the form's menu.
            if (!client()->childAt(mouse->position().toPoint()))
                guarded(this, [this, mouse] { FormMouseUp(mouse->button(), mouse->globalPosition().toPoint()); });
        }
        return Form::eventFilter(watched, event);
    }
    // Pairs each box with its enter and click handlers. The click one is needed because a box that
    // already has the focus gets no FocusIn when clicked, yet its button must be marked again.
    const std::pair<QLineEdit *, std::pair<void (TForm5::*)(), void (TForm5::*)()>> boxes[] = {
        {Edit2, {&TForm5::Edit2Enter, &TForm5::Edit2Click}},
        {Edit3, {&TForm5::Edit3Enter, &TForm5::Edit3Click}},
        {Edit4, {&TForm5::Edit4Enter, &TForm5::Edit4Click}},
        {Edit5, {&TForm5::Edit5Enter, &TForm5::Edit5Click}},
    };
    for (const auto &[box, handlers] : boxes) {
        if (watched != box)
            continue;
        // Focus coming back to the box it left (the window activated again, a menu or box closed) is no entry.
        if (event->type() == QEvent::FocusIn && m_lastFocused != box)
            guarded(this, [this, enter = handlers.first] { (this->*enter)(); });
        else if (event->type() == QEvent::MouseButtonPress &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            guarded(this, [this, click = handlers.second] { (this->*click)(); });
    }
    return Form::eventFilter(watched, event);
}


// Counts through Table1, so a filter set on Table2 does not change the number shown.
void TForm5::count()
{
    Edit1->setText(QString::number(Table1->recordCount()));
}

void TForm5::FormShow()
{
    count();
    // Only switches the filter off; the texts in the filter boxes are not touched.
    Table2->setFiltered(false);
}

void TForm5::FormClose(bool &allow)
{
    // Edit mode has to end through Button8Click, which checks the phone keys, so closing is
    // refused until then. The lookup view is not refreshed in that case.
    if (Button8->isEnabled()) {
        MessageService::current().information(this, u"Необходимо выйти из режима редактирования базы данных."_s);
        allow = false;
        return;
    }
    // Lets the lookup window show what was changed here.
    m_lookup.refresh();
}

void TForm5::FormResize()
{
    // At the smallest height, 430, the grid gets 430 - 285 = 145, its designed height. The limit
    // of 0 prevents a negative height, and the null test covers a resize before the grid exists.
    if (DBGrid1)
        DBGrid1->resize(DBGrid1->width(), std::max(0, outerHeight() - gridHeightAllowance));
}

void TForm5::FormMouseUp(Qt::MouseButton button, const QPoint &globalPos)
{
    if (button == Qt::RightButton)
        PopupMenu1->popup(globalPos);
}


// Marks or unmarks one button while keeping the others in order, newest first. With Button3
// marked, mark(Button12, true) gives Button12, Button3, so Enter clicks Button12; mark(Button12,
// false) then leaves Button3 to take Enter.
void TForm5::mark(QPushButton *button, bool on)
{
    // The order of marking is kept here; whether a button is marked is the form's own record.
    QList<QPushButton *> order;
    if (on)
        order.append(button);
    // Earlier marks keep their order, but a button that has lost its mark by another way is
    // dropped.
    for (QPushButton *marked : std::as_const(m_markOrder)) {
        if (marked != button && isDefaultMarked(marked))
            order.append(marked);
    }
    // Picks up candidates that are marked but missing from the kept order, and puts them last.
    for (QPushButton *candidate : std::as_const(m_defaultCandidates)) {
        if (candidate != button && isDefaultMarked(candidate) && !order.contains(candidate))
            order.append(candidate);
    }
    m_markOrder = order;
    // Needed when marking is off: the button is then not in the new order, so the loops below
    // would leave its mark in place.
    setDefaultMarked(button, false);
    // Enter clicks the first marked button in the form's list: lay the list out again, newest first.
    for (QPushButton *marked : std::as_const(order))
        setDefaultMarked(marked, false);
    for (QPushButton *marked : std::as_const(order))
        setDefaultMarked(marked, true);
}

// Makes the given button the only marked candidate. After a filter has been applied, for example,
// typing in Edit4 unmarks Button12 and leaves Enter to Button5.
void TForm5::markOnly(QPushButton *button)
{
    for (QPushButton *candidate : std::as_const(m_defaultCandidates)) {
        if (candidate != button)
            mark(candidate, false);
    }
    mark(button, true);
}

// Edit2 and Edit3 only choose the button for Enter; their text has no effect on the rows until
// Button3 or Button4 is clicked.
void TForm5::Edit2Enter() { markOnly(Button3); }
void TForm5::Edit2Click() { markOnly(Button3); }
void TForm5::Edit2Change() { markOnly(Button3); }
void TForm5::Edit3Enter() { markOnly(Button4); }
void TForm5::Edit3Click() { markOnly(Button4); }
void TForm5::Edit3Change() { markOnly(Button4); }
void TForm5::Edit4Enter() { markOnly(Button5); }
void TForm5::Edit4Click() { markOnly(Button5); }
void TForm5::Edit5Enter() { markOnly(Button6); }
void TForm5::Edit5Click() { markOnly(Button6); }


// Searches on every change of the text. The view is ordered by Name first, because the nearest
// match is looked up in the current order.
void TForm5::Edit4Change()
{
    Table2->setIndexFieldNames(u"Name"_s);
    Table2->findNearest(Edit4->text());
    markOnly(Button5);
}

// Does for Status what Edit4Change does for Name, and leaves the view ordered by that field.
void TForm5::Edit5Change()
{
    Table2->setIndexFieldNames(u"Status"_s);
    Table2->findNearest(Edit5->text());
    markOnly(Button6);
}

// Clearing comes first because it runs Edit4Change, which reorders the view and marks Button5
// again. The lines after it undo both and return to the first row; in another order they would be
// overridden.
void TForm5::Button5Click()
{
    Edit4->clear();
    mark(Button5, false);
    Table2->setIndexName(NamePos);
    Table2->first();
}

// The order matters as in Button5Click: clear() runs Edit5Change, which sorts by Status and marks
// Button6.
void TForm5::Button6Click()
{
    Edit5->clear();
    mark(Button6, false);
    Table2->setIndexName(NamePos);
    Table2->first();
}


// An empty box sets no condition: the filter is on and keeps every row.
void TForm5::filterOn(const QString &indexName, const QString &field, const QString &text)
{
    Table2->setIndexName(indexName);
    if (text.isEmpty())
        Table2->clearFilterCondition();
    else
        Table2->setFilterCondition(field, text);
    // Switched on last, when the new condition is already set.
    Table2->setFiltered(true);
}

// Clearing the box runs its Change handler, which marks the button that applies the filter. The
// callers only have to unmark their own button afterwards.
void TForm5::filterOff(QLineEdit *box, const QString &indexName)
{
    Table2->setFiltered(false);
    Table2->clearFilterCondition();
    box->clear();
    Table2->setIndexName(indexName);
}

// Passes Enter on from applying to clearing: with Edit2 still focused, the first Enter filters and
// the next one clicks Button12.
void TForm5::Button3Click()
{
    filterOn(u"StatusPos"_s, u"Status"_s, Edit2->text());
    mark(Button3, false);
    mark(Button12, true);
}

// Works as Button3Click does, with Button13 as the button that takes Enter next.
void TForm5::Button4Click()
{
    filterOn(u"namePos"_s, u"Name"_s, Edit3->text());
    mark(Button4, false);
    mark(Button13, true);
}

// If Edit2 held text, clearing it has already marked Button3, so Enter is ready to apply a new
// filter. If it was empty, only the mark of Button12 goes.
void TForm5::Button12Click()
{
    filterOff(Edit2, NamePos);
    mark(Button12, false);
}

void TForm5::Button13Click()
{
    filterOff(Edit3, u"namePos"_s);
    mark(Button13, false);
}


void TForm5::Button1Click()
{
    // Table1 is a separate view, so it is refreshed before counting to take in changes made
    // through Table2.
    Table1->refresh();
    count();
}

// The three index buttons change only the order of the rows; filter and boxes stay as they are.
void TForm5::Button9Click() { Table2->setIndexName(u"StatusPos"_s); }
void TForm5::Button10Click() { Table2->setIndexName(u"TelephPos"_s); }
void TForm5::Button11Click() { Table2->setIndexName(NamePos); }
void TForm5::Button14Click() { Table2->first(); }
void TForm5::Button15Click() { Table2->prior(); }
void TForm5::Button17Click() { Table2->next(); }
void TForm5::Button18Click() { Table2->last(); }


// Grid and memo change mode together, and the two buttons swap their enabled state. From here on
// FormClose refuses to close.
void TForm5::Button7Click()
{
    ModeLook::setEditMode(*DBGrid1);
    ModeLook::setEditMode(*DBMemo1);
    Button8->setEnabled(true);
    Button7->setEnabled(false);
}

void TForm5::Button8Click()
{
    // A false result keeps the window in edit mode: nothing below runs, and Button8 stays enabled.
    if (!PhoneKeysComplete(this, *Table2, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s))
        return;
    ModeLook::setViewMode(*DBGrid1);
    ModeLook::setViewMode(*DBMemo1);
    Table2->first();
    Button7->setEnabled(true);
    Button8->setEnabled(false);
}


// All three go through close(), so the edit mode check in FormClose applies to the button and to
// both menus.
void TForm5::Button2Click() { close(); }
void TForm5::N1Click() { close(); }
void TForm5::N2Click() { close(); }

void TForm5::Button16Click()
{
    // The report reads what is stored: a row being typed is saved first, as a move would save it.
    Table2->commitPending();
    // Receives the view behind the grid, not Table1, which only serves the count.
    ReportPreview::exec(*Table2, this);
}

bool TForm5::isInEditMode() const
{
    return Button8->isEnabled() || Form::isInEditMode();
}
