/*
 * Runs the main window, which looks up agents by telephone number and moves between two states. In
 * the register state the controls show Table1 and a number can be typed; a search marks the
 * matches, binds the same controls to Query2 and locks the number field until the operator
 * returns. Whether Button2 is enabled tells which state holds, and navigation relies on it.
 * Numbers also come from outside through lookUpFromOutside; they are searched at once or held
 * until the windows are free, with the operator's own typed text put aside meanwhile.
 */
#include "forms/Unit1.h"

#include "forms/NavigationButtons.h"
#include "forms/ServiceMenu.h"
#include "store/register/RegisterOperations.h"
#include "store/views/ControlsHold.h"
#include "store/Database.h"
#include "store/views/QueryView.h"
#include "store/Statement.h"
#include "store/views/TableView.h"
#include "widgets/BusyCursor.h"
#include "widgets/DataSource.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/Guard.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"
#include "widgets/NamedColors.h"

#include <algorithm>
#include <initializer_list>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <utility>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// At the starting outer height of 398 this leaves 96 for the grid, the height createControls gives
// it.
constexpr int gridHeightAllowance = 302; // outer height of the window that is not the grid's

// Without a face the colour is invalid and the control keeps the background it has.
void setLook(QWidget *control, const QFont &font, const QColor &text, const QColor &face = {})
{
    control->setFont(font);
    Look::setTextColor(control, text);
    if (face.isValid())
        Look::setColor(control, face);
}

} // namespace

TForm1::TForm1(Windows &windows, Database &db, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Агенство недвижимости"_s);
    setMainForm(true);
    setColor(NamedColors::black);
    setOuterSize(529, 398);
    setOuterConstraints(529, 529, 398, 0);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setIndexName(u"NamePos"_s);
    Table1->setReadOnly(true);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Query2 = new QueryView(db, FixedStatement::SelectionQuery, this);
    Query2->setObjectName(u"Query2"_s);
    DataSource2 = new DataSource(Query2, this);
    DataSource2->setObjectName(u"DataSource2"_s);
    Table2 = new TableView(db, u"TempSelect"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Query3 = new Statement(db, FixedStatement::ClearMarks, this);
    Query3->setObjectName(u"Query3"_s);
    Query1 = new Statement(db, FixedStatement::EmptyScratch, this);
    Query1->setObjectName(u"Query1"_s);
    // The views are open before any control is bound to them; the order below matters too.
    // createMenu hands the buttons made by createControls to its commands, and connectHandlers and
    // setTabChain need those controls as well.
    Table1->open();
    Query2->open();
    Table2->open();

    createControls();
    createMenu();
    connectHandlers();
    setTabChain({Edit2, Button1, Button2, Button8, Button3, Button4, Button5, Button6, Button7, DBEdit1, DBEdit2,
                 DBEdit3, DBMemo1, DBGrid1, Button9});
    bindDataControls(DataSource1);
    Edit2->setFocus();
}

void TForm1::createControls()
{
    PageControl1 = new QTabWidget(client());
    PageControl1->setObjectName(u"PageControl1"_s);
    auto *fill = new QVBoxLayout(client());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(PageControl1);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(u"TabSheet1"_s);
    PageControl1->addTab(TabSheet1, u"Список посредников"_s);
    QWidget *page = TabSheet1;

    const QFont regular = Look::uiFont(11);
    const QFont bold = Look::uiFont(11, true);

    auto label = [&](const QString &name, const QRect &place, const QString &text, const QFont &font,
                     const QColor &color, const QColor &face = {}) {
        QLabel *control = addLabel(name, place, text, font, color, page);
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (face.isValid())
            Look::setColor(control, face);
        return control;
    };
    auto button = [&](const QString &name, const QRect &place, const QString &caption, const QFont &font) {
        return addButton(name, place, caption, font, page);
    };
    // The fields here only show the current row, so each is read-only; editing is done in other
    // windows.
    auto dataEdit = [&](const QString &name, const QRect &place, const QString &field) {
        auto *control = this->place(new DBEdit, name, place, page);
        control->setDataField(field);
        control->setReadOnly(true);
        setLook(control, bold, NamedColors::black, NamedColors::lime);
        return control;
    };

    Label1 = label(u"Label1"_s, {40, 8, 435, 20}, u"Информация о посредниках по номеру телефона."_s,
                   Look::uiFont(16, true, true), NamedColors::white, NamedColors::green);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Button3 = button(u"Button3"_s, {8, 36, 497, 25},
                     u"Просмотр и редактирование списка агенств/посредников."_s, Look::uiFont(13));
    Label2 = label(u"Label2"_s, {8, 64, 192, 16}, u"Введите номер телефона"_s, Look::uiFont(13, true),
                   NamedColors::lime);
    Label3 = label(u"Label3"_s, {232, 64, 219, 13}, u"Вводить можно только один номер. "_s, bold,
                   NamedColors::aqua, NamedColors::black);
    Label10 = label(u"Label10"_s, {232, 77, 234, 13}, u"Символы-разделители меджу цифрами"_s, bold,
                    NamedColors::aqua, NamedColors::black);
    Label11 = label(u"Label11"_s, {232, 90, 254, 13}, u"номера должны быть тире либо пробелы, "_s, bold,
                    NamedColors::aqua, NamedColors::black);
    Label4 = label(u"Label4"_s, {232, 104, 212, 13}, u"либо их вообще можно не вводить."_s, bold,
                   NamedColors::aqua, NamedColors::black);

    Edit2 = addEdit(u"Edit2"_s, {8, 84, 153, 21}, page);
    setLook(Edit2, bold, NamedColors::black, NamedColors::white);
    Button1 = button(u"Button1"_s, {168, 82, 57, 25}, u"Найти"_s, bold);
    setDefaultMarked(Button1, true);
    Button2 = button(u"Button2"_s, {8, 112, 105, 17}, u"Очистить/Обновить"_s, regular);
    Button8 = button(u"Button8"_s, {120, 112, 105, 17}, u"Редактировать"_s, bold);
    // Stays off until a search has been made, as it copies the rows that the search marked.
    Button8->setEnabled(false);

    Label9 = label(u"Label9"_s, {360, 120, 78, 13}, u"Др. Информ."_s, bold, NamedColors::lime);
    Label6 = label(u"Label6"_s, {8, 144, 62, 13}, u"Телефоны"_s, bold, NamedColors::lime);
    DBEdit1 = dataEdit(u"DBEdit1"_s, {104, 136, 249, 21}, u"Teleph"_s);
    DBMemo1 = place(new DBMemo, u"DBMemo1"_s, {360, 136, 145, 71}, page);
    DBMemo1->setDataField(u"Address"_s);
    DBMemo1->setReadOnly(true);
    DBMemo1->setTabChangesFocus(true);
    setLook(DBMemo1, bold, NamedColors::black);
    DBMemo1->setColor(NamedColors::lime);
    Label7 = label(u"Label7"_s, {8, 168, 41, 13}, u"Статус"_s, bold, NamedColors::lime);
    DBEdit2 = dataEdit(u"DBEdit2"_s, {104, 160, 161, 21}, u"Status"_s);
    Button9 = button(u"Button9"_s, {273, 163, 81, 17}, u"Доп. информ"_s, regular);
    Label8 = label(u"Label8"_s, {8, 192, 90, 13}, u"Имя/Название"_s, bold, NamedColors::lime);
    DBEdit3 = dataEdit(u"DBEdit3"_s, {104, 184, 249, 21}, u"Name"_s);

    DBGrid1 = place(new DBGrid, u"DBGrid1"_s, {48, 216, 457, 96}, page);
    DBGrid1->setColumns({{u"Teleph"_s, u"Телефоны"_s, 127, {}},
                         {u"Status"_s, u"Статус"_s, 104, {}},
                         {u"Name"_s, u"Имя/название"_s, 188, {}}});
    DBGrid1->setReadOnly(true);
    DBGrid1->setTabStop(false);
    DBGrid1->setColor(NamedColors::lime);
    DBGrid1->setCellFont(bold);
    DBGrid1->setCellFontColor(NamedColors::black);
    DBGrid1->setFixedColor(NamedColors::green);
    DBGrid1->setTitleFont(bold);
    DBGrid1->setTitleFontColor(NamedColors::white);

    // The order of the four is fixed by their click handlers: first, prior, next, last.
    std::tie(Button4, Button5, Button6, Button7) = addNavigationButtons(
        *this, {u"Button4"_s, u"Button5"_s, u"Button6"_s, u"Button7"_s}, {8, 224, 33, 17}, {0, 24}, bold, page);

    labelControl(Label2, Edit2);
    labelControl(Label6, DBEdit1);
    labelControl(Label7, DBEdit2);
    labelControl(Label8, DBEdit3);
    labelControl(Label9, DBMemo1);
    nameControl(PageControl1, PageControl1->tabText(0));
    nameControl(DBGrid1, PageControl1->tabText(0));
}

// Must follow createControls. Commands given a button have no handler of their own here, so menu
// and button cannot drift apart; those without one name their function directly. N11 does the same
// as Button9 but through its own handler.
void TForm1::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"MainMenu1"_s);
    N1 = addCommand(bar, u"N1"_s, u"Закрыть (Ctrl+Z)"_s, Qt::CTRL | Qt::Key_Z, [this] { N1Click(); });
    N3 = addSubmenu(bar, u"N3"_s, u"Функции"_s);
    ctrlF1 = addCommand(N3, u"ctrlF1"_s, u"Просмотр и редактирование списка агенств/посредников "_s,
                        Qt::CTRL | Qt::Key_F, Button3);
    N4 = addSubmenu(N3, u"N4"_s, u"Навигация по базе"_s);
    Ctrl11 = addCommand(N4, u"Ctrl11"_s, u"В начало "_s, Qt::CTRL | Qt::Key_F1, Button4);
    N5 = addCommand(N4, u"N5"_s, u"Назад"_s, Qt::CTRL | Qt::Key_F2, Button5);
    N6 = addCommand(N4, u"N6"_s, u"Вперед"_s, Qt::CTRL | Qt::Key_F3, Button6);
    N7 = addCommand(N4, u"N7"_s, u"В конец"_s, Qt::CTRL | Qt::Key_F4, Button7);
    N8 = addCommand(N3, u"N8"_s, u"Найти"_s, Qt::CTRL | Qt::Key_A, Button1);
    N9 = addCommand(N3, u"N9"_s, u"Очистить/Обновить"_s, Qt::CTRL | Qt::Key_S, Button2);
    N10 = addCommand(N3, u"N10"_s, u"Редактировать"_s, Qt::CTRL | Qt::Key_E, Button8);
    N11 = addCommand(N3, u"N11"_s, u"Дополнительная информация"_s, Qt::CTRL | Qt::Key_I,
                     [this] { N11Click(); });
    N2 = addCommand(bar, u"N2"_s, u"Помощь (F1)"_s, Qt::Key_F1, [this] { N2Click(); });
    // The busy test is a lambda that asks m_windows at each call, so the service commands see the
    // state of the moment and not that of start-up.
    auto *service = new ServiceMenu(Table1->database(), this, [this] { return m_windows.isBusy(); });
    service->addMenu(bar);
    // Serves both lists of the service menu, the shared numbers and the deleted rows: the row is
    // shown in the register window.
    connect(service, &ServiceMenu::registerRowRequested, this,
            [this](qint64 num) { guarded(this, [this, num] { m_windows.showRegisterRow(num); }); });
}

void TForm1::connectHandlers()
{
    onClicked(this, {
        {Button1, &TForm1::Button1Click}, {Button2, &TForm1::Button2Click}, {Button3, &TForm1::Button3Click},
        {Button4, &TForm1::Button4Click}, {Button5, &TForm1::Button5Click}, {Button6, &TForm1::Button6Click},
        {Button7, &TForm1::Button7Click}, {Button8, &TForm1::Button8Click}, {Button9, &TForm1::Button9Click},
    });
    reportStoreFailures(DBEdit1, DBEdit2, DBEdit3, DBMemo1, DBGrid1);
}

// All five controls change source together, so the grid and the fields beside it show the same
// view's current row.
void TForm1::bindDataControls(DataSource *source)
{
    DBGrid1->setDataSource(source);
    DBEdit1->setDataSource(source);
    DBEdit2->setDataSource(source);
    DBEdit3->setDataSource(source);
    DBMemo1->setDataSource(source);
}

DataView &TForm1::navigatedView() const
{
    // Button2 is enabled by a search and disabled by enterRegisterState, so it doubles as the
    // state flag. Enabling it elsewhere would send the navigation buttons to the wrong view.
    if (Button2->isEnabled())
        return *Query2;
    return *Table1;
}

// Returns the window to the register state; it runs on each show and from Button2. The number
// field is filled first, then the table is bound and read again, and last the buttons and their
// menu commands are switched together.
void TForm1::enterRegisterState()
{
    Edit2->setEnabled(true);
    Edit2->clear();
    // A number that waited for the field goes before text set aside. That text then stays in
    // m_setAside for a later return. The exchange empties what it takes, so neither is put back
    // twice.
    if (!m_waitingNumber.isEmpty()) {
        Edit2->setText(std::exchange(m_waitingNumber, {}));
    } else if (!m_setAside.isEmpty()) {
        Edit2->setText(std::exchange(m_setAside, {}));
        // setText clears the modified mark. It is set again because this is the operator's own
        // text, which putNumber must set aside once more if another number arrives.
        Edit2->setModified(true);
    }
    {
        BusyCursor busy;
        {
            // Spans the binding, the reading and the move to the first row, and ends before the
            // busy cursor does.
            const ControlsHold hold{Table1};
            bindDataControls(DataSource1);
            // Rows another program changed meanwhile sort by what they now hold.
            Table1->database().fillKeysLeftStale();
            // Comes after the stale keys are filled, so that the rows are read in their new order.
            Table1->refresh();
            Table1->first();
            Query3->run();
        }
    }
    // With Button2 off, navigatedView gives Table1 again. N8, N9 and N10 mirror Button1, Button2
    // and Button8 and must change with them.
    Button2->setEnabled(false);
    Button1->setEnabled(true);
    Button8->setEnabled(false);
    N8->setEnabled(true);
    N9->setEnabled(false);
    N10->setEnabled(false);
}

// Takes a number from outside the window and answers at once whether it is being searched or has
// to wait. The timer's lambda copies the number, since the caller's reference may be gone when it
// runs.
TForm1::OutsideLookup TForm1::lookUpFromOutside(const QString &number)
{
    m_windows.bringToFront();
    if (m_windows.isBusy()) {
        holdNumber(number);
        return OutsideLookup::Waiting;
    }
    // Run once the requesting start has its answer: a search may open a message box.
    QTimer::singleShot(0, this, [this, number] { guarded(this, [this, &number] { searchFromOutside(number); }); });
    return OutsideLookup::Searching;
}

void TForm1::searchFromOutside(const QString &number)
{
    // Asked again, because a window may have entered an edit mode between the request and this
    // call.
    if (m_windows.isBusy()) {
        holdNumber(number);
        return;
    }
    // The click runs enterRegisterState, which enables Edit2 and Button1; a click on a disabled
    // Button1 would do nothing. If it also puts typed text back into the field, putNumber below
    // sets it aside again.
    if (Button2->isEnabled())
        Button2->click(); // back to the register state, as the operator would go
    putNumber(number);
    Button1->click();
}

// Edit2 is enabled only in the register state, so there the number goes straight into the field.
// After a search it waits in m_waitingNumber until enterRegisterState picks it up; a later number
// replaces one still waiting. Nothing is searched here: the operator presses the button when
// ready.
void TForm1::holdNumber(const QString &number)
{
    if (Edit2->isEnabled())
        putNumber(number);
    else
        m_waitingNumber = number;
    m_outsideNumber = number;
}

void TForm1::putNumber(const QString &number)
{
    // Only text the operator typed is modified. Suppose "12-34" is typed and a number arrives:
    // "12-34" is kept and the field shows the arrival, unmodified. A second arrival then replaces
    // the first without overwriting the kept text.
    if (Edit2->isModified() && !Edit2->text().isEmpty())
        m_setAside = Edit2->text();
    Edit2->setText(number);
    m_outsideNumber = number;
}

void TForm1::FormShow()
{
    enterRegisterState();
}

void TForm1::FormResize()
{
    // A resize can come before createControls has made the grid. The height stops at 0 where the
    // window is lower than the allowance.
    if (DBGrid1)
        DBGrid1->resize(DBGrid1->width(), std::max(0, outerHeight() - gridHeightAllowance));
}

// Searches the typed or delivered number and, unless it is refused, switches the window to the
// results. The result is kept outside the block so that the message opens after the hold and the
// busy cursor have ended.
void TForm1::Button1Click()
{
    SearchResult result = SearchResult::Refused;
    {
        BusyCursor busy;
        {
            const ControlsHold hold{Table1, Query2};
            // A call comes as the telephone network writes it: its number is searched in any form.
            const bool anyForm = ServiceMenu::searchesAnyForm() ||
                                 (!m_outsideNumber.isEmpty() && Edit2->text() == m_outsideNumber);
            result = MarkPhoneMatches(Edit2->text(), *Table1, *Query2,
                                      anyForm ? NumberMatching::AnyForm : NumberMatching::TypedKey);
        }
    }
    // A refusal leaves the window in the register state, with bindings and buttons as they were.
    // Any other result goes on to the search state.
    if (result == SearchResult::Refused) {
        MessageService::current().information(this, u"Введите номер телефона."_s);
        Edit2->setFocus();
        return;
    }
    // The same controls now follow Query2, and enabling Button2 next turns the navigation to it as
    // well.
    bindDataControls(DataSource2);
    Button2->setEnabled(true);
    Button1->setEnabled(false);
    Button8->setEnabled(true);
    // Button2 has to be enabled by now, as a disabled button cannot take the focus. Moving the
    // focus before Edit2 is disabled keeps it from passing to some other control.
    Button2->setFocus();
    Edit2->setEnabled(false);
    N8->setEnabled(false);
    N9->setEnabled(true);
    N10->setEnabled(true);
}

void TForm1::Button2Click()
{
    enterRegisterState();
    // Possible only after enterRegisterState, which enables the field again.
    Edit2->setFocus();
}

void TForm1::Button8Click()
{
    bool copied = false;
    {
        BusyCursor busy;
        {
            const ControlsHold hold{Table1, Table2};
            // Runs before the copy: Query1 is the EmptyScratch statement, and running it later
            // would act on the rows just copied.
            Query1->run();
            copied = CopyMarkedRows(*Table1, *Table2);
        }
    }
    // Decided after the hold and the busy cursor have ended, so the selection window or the
    // message opens without them. With no row copied the selection window is not opened.
    if (copied)
        m_windows.show(Windows::Window::Selection);
    else
        MessageService::current().information(this, u"Не выбрано ни одного значения."_s);
}

void TForm1::Button3Click()
{
    m_windows.show(Windows::Window::Register);
}

// This and the next three handlers move within the view that the controls show, found anew at each
// click: Query2 after a search, Table1 otherwise.
void TForm1::Button4Click()
{
    navigatedView().first();
}

void TForm1::Button5Click()
{
    navigatedView().prior();
}

void TForm1::Button6Click()
{
    navigatedView().next();
}

void TForm1::Button7Click()
{
    navigatedView().last();
}

void TForm1::Button9Click()
{
    m_windows.show(Windows::Window::Information);
}

void TForm1::N11Click()
{
    m_windows.show(Windows::Window::Information);
}

void TForm1::N1Click()
{
    close();
}

void TForm1::N2Click()
{
    m_windows.show(Windows::Window::Help);
}
