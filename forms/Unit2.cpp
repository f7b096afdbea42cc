/*
 * Builds the register window and runs its three modes over two tables: Table1 with the register
 * rows and Table2 with the statuses offered while adding. No mode variable exists: showMode
 * enables and disables the buttons, and inAddMode and inEditMode read the mode back from Button4
 * and Button11, so those buttons must be switched through showMode. A new row travels from the
 * entry fields through Button4Click to AddRegisterRow, after which both tables are read again.
 * Leaving the window is refused in add and edit mode; an allowed close also rereads the lookup
 * window's table.
 */
#include "forms/Unit2.h"

#include "forms/BackupsDialog.h"
#include "forms/NavigationButtons.h"
#include "forms/PhoneKeysComplete.h"
#include "forms/RowHistoryDialog.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/views/TableView.h"
#include "widgets/DataSource.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/LineEnds.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"
#include "widgets/ModeLook.h"
#include "widgets/NamedColors.h"

#include <limits>
#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSize>

using namespace Qt::StringLiterals;

namespace {

const QString fillRequired = u"Заполните все обязательные поля \"*\""_s;
const QString leaveEditing = u"Необходимо выйти из режима редактирования базы данных."_s;
// At the starting outer height of 484 this leaves 484 - 243 = 241, the height DBGrid1 is created
// with. Moving the grid or the controls above it means changing this number too.
constexpr int gridHeightAllowance = 243; // outer height of the window that is not the grid's

QFont bold(int pixelHeight = 11)
{
    return Look::uiFont(pixelHeight, true);
}

QFont boldUnderlined()
{
    return Look::uiFont(11, true, false, true);
}

} // namespace

// The order of the steps matters. The tables exist before the data controls that are bound to
// them, createMenu passes on the buttons made by createControls, and showMode touches both buttons
// and menu items, so it comes after all of them.
TForm2::TForm2(TableView &lookup, Database &db, QWidget *parent) : Form(parent), m_lookup(lookup)
{
    setObjectName(u"Form2"_s);
    // Set before createControls, which reads windowTitle() to name the grid.
    setWindowTitle(u"Список агенств/посредников"_s);
    setWindowIcon(QIcon(u":/data/icon.png"_s));
    setOuterSize(579, 484);
    setOuterConstraints(579, 579, 484, 0);
    setColor(NamedColors::black);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setIndexName(u"NamePos"_s);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Table2 = new TableView(db, u"stat"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setIndexName(u"st"_s);
    Query1 = new Statement(db, FixedStatement::EmptyStatusList, this);
    Query1->setObjectName(u"Query1"_s);
    Table1->open();
    Table2->open();

    createControls();
    createMenu();
    createGridMenu();
    // DBGrid1 is left out here and also has its tab stop switched off, so Tab moves through the
    // entry fields and buttons only.
    setTabChain({Button3, Edit2, ComboBox1, Edit3, Memo1, Button4, Button1, Button2, Button10, Button11, Button8,
                 Button7, Button6, Button9, Button5, DBMemo1, Button12});
    connectHandlers();
    showMode(Mode::View);
    Button3->setFocus();
}

void TForm2::createControls()
{
    Button5 = addButton(u"Button5"_s, {0, 8, 75, 33}, u"Выход"_s, bold(16));
    Button3 = addButton(u"Button3"_s, {80, 8, 73, 25}, u"Добавить"_s, boldUnderlined());
    Button4 = addButton(u"Button4"_s, {160, 8, 75, 25}, u"Применить"_s, boldUnderlined());
    Button1 = addButton(u"Button1"_s, {240, 8, 75, 25}, u"Отмена"_s, boldUnderlined());
    Button2 = addButton(u"Button2"_s, {320, 8, 75, 25}, u"Удалить"_s, bold());
    setDefaultMarked(Button3, true);
    setDefaultMarked(Button4, true);

    Label2 = addLabel(u"Label2"_s, {432, 8, 111, 13}, u"Доп. информация:"_s, bold(), NamedColors::lime);
    Label1 = addLabel(u"Label1"_s, {89, 34, 292, 13}, u"Разделитель  между  цифрами  номера  --  тире "_s,
                      bold(), NamedColors::aqua);
    Label3 = addLabel(u"Label3"_s, {89, 46, 291, 13}, u"или  пробел. Разделители  между  номерами  -- "_s,
                      bold(), NamedColors::aqua);
    Label10 = addLabel(u"Label10"_s, {89, 58, 123, 13}, u"запятая  или  точка."_s, bold(), NamedColors::aqua);
    Label4 = addLabel(u"Label4"_s, {0, 48, 82, 16}, u"Телефоны:"_s, bold(13), NamedColors::lime);

    Edit2 = addEdit(u"Edit2"_s, {0, 72, 385, 21});
    Edit2->setFont(bold());
    // The red asterisk stands beside the three fields that Button4Click refuses to accept empty:
    // Edit2, ComboBox1 and Edit3. Memo1 has none and may stay empty.
    Label9 = addLabel(u"Label9"_s, {387, 75, 9, 24}, u"*"_s, bold(21), NamedColors::red);

    Label5 = addLabel(u"Label5"_s, {0, 104, 115, 13}, u"Статус посредника"_s, bold(), NamedColors::lime);
    ComboBox1 = place(new QComboBox, u"ComboBox1"_s, {120, 96, 153, 21});
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // A status is taken exactly as typed: completion would turn "агенство" into a listed "Агенство".
    ComboBox1->setCompleter(nullptr);
    ComboBox1->lineEdit()->setMaxLength(std::numeric_limits<int>::max()); // Qt's own limit is 32767
    ComboBox1->setFont(bold());
    Label7 = addLabel(u"Label7"_s, {274, 97, 9, 24}, u"*"_s, bold(21), NamedColors::red);
    Button12 = addButton(u"Button12"_s, {288, 96, 97, 22}, u"Очистить список"_s);

    Label6 = addLabel(u"Label6"_s, {0, 128, 94, 13}, u"Название (имя)"_s, bold(), NamedColors::lime);
    Edit3 = addEdit(u"Edit3"_s, {96, 120, 289, 21});
    Edit3->setFont(bold());
    Label8 = addLabel(u"Label8"_s, {387, 122, 9, 24}, u"*"_s, bold(21), NamedColors::red);

    Memo1 = place(new QPlainTextEdit, u"Memo1"_s, {400, 24, 169, 153});
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of putting a tab character into the text, which
    // keeps the tab chain unbroken.
    Memo1->setTabChangesFocus(true);
    Memo1->setFont(bold());
    Look::setColor(Memo1, NamedColors::white);
    DBMemo1 = place(new DBMemo, u"DBMemo1"_s, {400, 24, 169, 153});
    DBMemo1->setDataSource(DataSource1);
    DBMemo1->setDataField(u"Address"_s);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo1->setTabChangesFocus(true);
    DBMemo1->setFont(bold());

    Button10 = addButton(u"Button10"_s, {8, 152, 57, 25}, u"Редакт."_s, bold());
    Button11 = addButton(u"Button11"_s, {72, 152, 57, 25}, u"Просм."_s, bold());
    // The order of the tie follows the order of the names: first, previous, next, last row.
    // Swapping two of them would attach a caption to the wrong click handler.
    std::tie(Button8, Button7, Button6, Button9) = addNavigationButtons(
        *this, {u"Button8"_s, u"Button7"_s, u"Button6"_s, u"Button9"_s}, {136, 152, 57, 25}, {64, 0}, bold());

    DBGrid1 = place(new DBGrid, u"DBGrid1"_s, {0, 184, 569, 241});
    DBGrid1->setDataSource(DataSource1);
    // The choices for the status column are handed over once, here, from DefaultStatuses().
    // ComboBox1 is different: its list is reloaded from Table2 each time add mode is entered.
    DBGrid1->setColumns({{u"Teleph"_s, u"Телефоны"_s, 167, {}},
                         {u"Status"_s, u"Статус"_s, 120, DefaultStatuses()},
                         {u"Name"_s, u"Название агенства"_s, 244, {}}});
    DBGrid1->setCellFont(bold());
    DBGrid1->setTitleFont(bold());
    DBGrid1->setTabStop(false);
    reportStoreFailures(DBGrid1, DBMemo1);

    labelControl(Label4, Edit2);
    labelControl(Label5, ComboBox1);
    labelControl(Label6, Edit3);
    labelControl(Label2, Memo1);
    nameControl(DBMemo1, u"Доп. информация"_s); // in Memo1's place, under the same label
    nameControl(DBGrid1, windowTitle());
}

// Each command is given the button that does the same work. N3 to N9 are enabled and disabled with
// their buttons by showMode; the exit and navigation commands are not touched there and stay
// available in every mode.
void TForm2::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"MainMenu1"_s);
    N1 = addCommand(bar, u"N1"_s, u"Выход (Ctrl+Z)"_s, Qt::CTRL | Qt::Key_Z, Button5);
    N2 = addSubmenu(bar, u"N2"_s, u"Функции"_s);
    N3 = addCommand(N2, u"N3"_s, u"Добавить"_s, Qt::CTRL | Qt::Key_Q, Button3);
    N4 = addCommand(N2, u"N4"_s, u"Применить"_s, Qt::CTRL | Qt::Key_W, Button4);
    N5 = addCommand(N2, u"N5"_s, u"Отмена"_s, Qt::CTRL | Qt::Key_E, Button1);
    N6 = addCommand(N2, u"N6"_s, u"Удалить"_s, Qt::CTRL | Qt::Key_D, Button2);
    N7 = addCommand(N2, u"N7"_s, u"Очистить список статуса"_s, Qt::CTRL | Qt::Key_S, Button12);
    N8 = addCommand(N2, u"N8"_s, u"Ввести базу в режим редактирования"_s, Qt::CTRL | Qt::Key_A, Button10);
    N9 = addCommand(N2, u"N9"_s, u"Ввести базу в режим просмотра"_s, Qt::CTRL | Qt::Key_X, Button11);
    N10 = addSubmenu(N2, u"N10"_s, u"Навигация по базе"_s);
    N11 = addCommand(N10, u"N11"_s, u"В начало"_s, Qt::CTRL | Qt::Key_F1, Button8);
    N12 = addCommand(N10, u"N12"_s, u"Назад"_s, Qt::CTRL | Qt::Key_F2, Button7);
    N13 = addCommand(N10, u"N13"_s, u"Вперед"_s, Qt::CTRL | Qt::Key_F3, Button6);
    N14 = addCommand(N10, u"N14"_s, u"В конец"_s, Qt::CTRL | Qt::Key_F4, Button9);
}

void TForm2::createGridMenu()
{
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(u"GridMenu"_s);
    // Table1 is read when the command is chosen, so the history belongs to the row that is current
    // at that moment.
    addCommand(GridMenu, u"HistoryCommand"_s, u"История записи…"_s, {},
               [this] { RowHistoryDialog::openFor(this, *Table1); });
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { GridMenu->popup(DBGrid1->mapToGlobal(at)); });
}

void TForm2::connectHandlers()
{
    onClicked(this, {
        {Button3, &TForm2::Button3Click},   {Button4, &TForm2::Button4Click},   {Button1, &TForm2::Button1Click},
        {Button12, &TForm2::Button12Click}, {Button2, &TForm2::Button2Click},   {Button10, &TForm2::Button10Click},
        {Button11, &TForm2::Button11Click}, {Button8, &TForm2::Button8Click},   {Button7, &TForm2::Button7Click},
        {Button6, &TForm2::Button6Click},   {Button9, &TForm2::Button9Click},   {Button5, &TForm2::Button5Click},
    });
}

// Button4 is enabled by showMode in add mode alone, which is what makes it usable as the mode
// flag.
bool TForm2::inAddMode() const
{
    return Button4->isEnabled();
}

bool TForm2::inEditMode() const
{
    return Button11->isEnabled();
}

// For example, Mode::Edit leaves Button2 and Button11 enabled and switches off Button3, Button4,
// Button1, Button12 and Button10. Deleting through Button2 is thus possible in view and edit mode,
// but not while a row is being added.
void TForm2::showMode(Mode mode)
{
    const bool view = mode == Mode::View;
    const bool add = mode == Mode::Add;
    const bool edit = mode == Mode::Edit;
    const std::pair<QPushButton *, QAction *> paired[] = {{Button3, N3}, {Button4, N4}, {Button1, N5},
                                                          {Button2, N6}, {Button12, N7}, {Button10, N8},
                                                          {Button11, N9}};
    Button3->setEnabled(view);
    Button4->setEnabled(add);
    Button1->setEnabled(add);
    Button2->setEnabled(!add);
    Button12->setEnabled(add);
    Button10->setEnabled(view);
    Button11->setEnabled(edit);
    // Runs after the buttons are set, because each command copies its button's state. A disabled
    // action ignores its shortcut as well, so the keyboard cannot reach a step that the mode rules
    // out.
    for (const auto &[button, command] : paired)
        command->setEnabled(button->isEnabled());

    for (QWidget *entry :
         {static_cast<QWidget *>(Edit2), static_cast<QWidget *>(ComboBox1), static_cast<QWidget *>(Edit3)}) {
        entry->setEnabled(add);
        Look::setColor(entry, add ? NamedColors::white : NamedColors::lime);
    }
    // Memo1 and DBMemo1 share one place: never both shown.
    DBMemo1->setVisible(!add);
    Memo1->setVisible(add);
    // Add mode takes the else branch: the existing rows are shown as in view mode while the new
    // one is typed.
    if (edit) {
        ModeLook::setEditMode(*DBGrid1);
        ModeLook::setEditMode(*DBMemo1);
    } else {
        ModeLook::setViewMode(*DBGrid1);
        ModeLook::setViewMode(*DBMemo1);
    }
}

// Only the typed texts are emptied. The entries of ComboBox1 remain until loadStatusChoices
// rebuilds them on the next entry to add mode.
void TForm2::leaveAddMode()
{
    showMode(Mode::View);
    Edit2->clear();
    ComboBox1->clearEditText();
    Edit3->clear();
    Memo1->clear();
}

// The state check limits the cancel to a pending insert; a table in another state is left as it
// is.
void TForm2::dropRefusedRows()
{
    if (Table1->state() == ViewState::Insert)
        Table1->cancel();
    if (Table2->state() == ViewState::Insert)
        Table2->cancel();
}

void TForm2::addStatusChoice(const QString &status)
{
    ComboBox1->addItem(status);
    // addItem appends, so count() - 1 is the entry just added: with two entries already present,
    // the new one has index 2.
    ComboBox1->setItemData(ComboBox1->count() - 1, QSize(0, 13), Qt::SizeHintRole);
}

// Walks Table2 from its first row to the end, so its current row has moved when this returns. An
// empty table gives an empty list.
void TForm2::loadStatusChoices()
{
    ComboBox1->clear();
    Table2->first();
    if (!Table2->isEmpty()) {
        while (!Table2->eof()) {
            addStatusChoice(Table2->field(u"Status"_s));
            Table2->next();
        }
    }
    // Filling the list must not choose an entry: the status text stays empty.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->clearEditText();
}

void TForm2::FormShow()
{
    showMode(Mode::View);
    Table1->refresh();
    Table1->first();
}

// The lookup table is reread only when the close goes ahead, so that window then shows the rows as
// they were left here.
void TForm2::FormClose(bool &allow)
{
    if (inAddMode() || inEditMode()) {
        MessageService::current().information(this, leaveEditing);
        allow = false;
        return;
    }
    m_lookup.refresh();
    m_lookup.first();
    allow = true;
}

void TForm2::FormResize()
{
    const QRect grid = DBGrid1->geometry();
    DBGrid1->setGeometry(grid.left(), grid.top(), grid.width(), outerHeight() - gridHeightAllowance);
}

void TForm2::Button3Click()
{
    // Add mode comes first because Edit2 is disabled in the other modes, and a disabled control
    // cannot take the focus.
    showMode(Mode::Add);
    loadStatusChoices();
    Edit2->setFocus();
}

void TForm2::Button4Click()
{
    // A register row the store refused on an earlier try is dropped, since the fields still hold what was
    // typed; a refused new status stays pending in Table2, whose refresh below saves it.
    if (Table1->state() == ViewState::Insert)
        Table1->cancel();
    const QString phones = Edit2->text();
    const QString name = Edit3->text();
    const QString status = ComboBox1->currentText();
    // With a field missing, add mode and the typed texts stay; only the tables are reread below.
    if (phones.isEmpty() || name.isEmpty() || status.isEmpty()) {
        MessageService::current().information(this, fillRequired);
    } else {
        // The comparison is exact, including case: "агенство" is new even if "Агенство" is listed.
        bool listed = false;
        for (int i = 0; i < ComboBox1->count() && !listed; ++i)
            listed = ComboBox1->itemText(i) == status;
        // The status joins the list before the row is stored. If storing fails and the operator
        // tries again, it is found in the list and passed as Listed, so it is not handed over as
        // new a second time.
        if (!listed)
            addStatusChoice(status);
        AddRegisterRow(*Table1, *Table2,
                       {phones, status, name, LineEnds::toStored(Memo1->toPlainText())},
                       listed ? StatusEntry::Listed : StatusEntry::New);
        // Reached only once AddRegisterRow has returned, since this clears the fields a repeated
        // try would need.
        leaveAddMode();
    }
    Table1->refresh();
    Table1->first();
    Table2->refresh();
    Table2->first();
}

void TForm2::Button1Click()
{
    // Pending inserts go first, so that none is left behind once the window is back in view mode.
    dropRefusedRows();
    leaveAddMode();
}

void TForm2::Button12Click()
{
    // Asked before anything is cleared: on false, both the list and the stored statuses stay
    // untouched.
    if (!BackupsDialog::backupBefore(this, Table1->database(), Backups::Reason::BeforeClear))
        return;
    ComboBox1->clear();
    ComboBox1->clearEditText();
    ResetStatusList(*Query1, *Table2);
    // Fills the list again from Table2, so it shows what the table holds after the reset.
    loadStatusChoices();
}

void TForm2::Button2Click()
{
    Table1->remove();
}

void TForm2::Button10Click()
{
    showMode(Mode::Edit);
}

void TForm2::Button11Click()
{
    // While this check returns false the window stays in edit mode, and with it FormClose keeps
    // refusing to close.
    if (!PhoneKeysComplete(this, *Table1, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s))
        return;
    showMode(Mode::View);
    Table1->first();
}

void TForm2::Button8Click()
{
    Table1->first();
}

void TForm2::Button7Click()
{
    Table1->prior();
}

void TForm2::Button6Click()
{
    Table1->next();
}

void TForm2::Button9Click()
{
    Table1->last();
}

void TForm2::Button5Click()
{
    // FormClose makes the same test, but it has to be made here too: otherwise commitPending would
    // already have run by the time the close was refused.
    if (inAddMode() || inEditMode()) {
        MessageService::current().information(this, leaveEditing);
        return;
    }
    Table1->commitPending();
    close();
}

// Wider than the test in FormClose: it also reports whatever the base class counts as editing.
bool TForm2::isInEditMode() const
{
    return inAddMode() || inEditMode() || Form::isInEditMode();
}
