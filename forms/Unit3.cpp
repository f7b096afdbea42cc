/*
 * Edits the TempSelect table of copied rows and either writes the copies back or drops the result.
 * The edit boxes, the status list, the memo and the grid share DataSource1 over Table1, so the
 * navigation buttons move them all together. Leaving a text box or the memo commits the row being
 * typed, and so does closing the window. Button1 passes the copies to ApplyCopies along with the
 * lookup window's views and closes only on success; Button2 closes without that call.
 */
#include "forms/Unit3.h"

#include "forms/BackupsDialog.h"
#include "forms/NavigationButtons.h"
#include "forms/PhoneKeysComplete.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/views/TableView.h"
#include "widgets/DataSource.h"
#include "widgets/DBComboBox.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"
#include "widgets/ModeLook.h"
#include "widgets/NamedColors.h"

#include <QFocusEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int gridHeightAllowance = 270; // outer height of the window that is not the grid's
constexpr int buttonsFromBottom = 100;   // from the buttons' top to the window's outer bottom

// Focus moving to another window or into a menu, and coming back from there, is not the control being
// left or entered.
bool leavesControl(const QFocusEvent *event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace

// The lookup and marked views are kept as references, so both must outlive this window.
TForm3::TForm3(TableView &lookup, QueryView &marked, Database &db, QWidget *parent)
    : Form(parent), m_lookup(lookup), m_marked(marked)
{
    setObjectName(u"Form3"_s);
    setWindowTitle(u"Редактирование выбранного."_s);
    setColor(NamedColors::black);
    setOuterSize(544, 375);
    // Minimum and maximum width are equal, so only the height can change and FormResize adjusts
    // nothing else.
    setOuterConstraints(544, 544, 375, 0);

    Table1 = new TableView(db, u"TempSelect"_s, this);
    Table1->setObjectName(u"Table1"_s);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Query1 = new Statement(db, FixedStatement::PermanentDelete, this);
    Query1->setObjectName(u"Query1"_s);

    // The order matters: createMenu passes the buttons made by createControls to its commands, and
    // the table is opened once the controls are bound to DataSource1.
    createControls();
    createMenu();
    Table1->open();
}

// Coordinates are those of the smallest window, 544 by 375. Each editor is bound to one TempSelect
// field through DataSource1, and the grid lists three of the same fields.
void TForm3::createControls()
{
    const QFont bold10 = Look::uiFont(13, true);
    const QFont bold8 = Look::uiFont(11, true);
    auto label = [&](const QString &name, const QRect &place, const QString &text) {
        return addLabel(name, place, text, bold10, NamedColors::lime);
    };

    Label2 = label(u"Label2"_s, {8, 8, 78, 16}, u"Телефоны"_s);
    Label3 = label(u"Label3"_s, {8, 56, 53, 16}, u"Статус"_s);
    Label4 = label(u"Label4"_s, {8, 80, 116, 16}, u"Название (имя)"_s);
    Label1 = label(u"Label1"_s, {336, 8, 154, 16}, u"Другая информация:"_s);

    auto look = [&](QWidget *control) {
        control->setFont(bold8);
        Look::setColor(control, NamedColors::white);
        Look::setTextColor(control, NamedColors::black);
    };

    DBEdit1 = place(new DBEdit, u"DBEdit1"_s, {8, 24, 321, 21});
    DBEdit1->setDataSource(DataSource1);
    DBEdit1->setDataField(u"Teleph2"_s);
    look(DBEdit1);

    DBComboBox1 = place(new DBComboBox, u"DBComboBox1"_s, {72, 56, 257, 21});
    DBComboBox1->setItems(DefaultStatuses());
    for (int i = 0; i < DBComboBox1->count(); ++i)
        DBComboBox1->setItemData(i, QSize(0, 13), Qt::SizeHintRole); // items 13 pixels high
    DBComboBox1->setDataSource(DataSource1);
    DBComboBox1->setDataField(u"Status2"_s);
    look(DBComboBox1);

    DBEdit2 = place(new DBEdit, u"DBEdit2"_s, {8, 96, 321, 21});
    DBEdit2->setDataSource(DataSource1);
    DBEdit2->setDataField(u"Name2"_s);
    look(DBEdit2);

    DBMemo1 = place(new DBMemo, u"DBMemo1"_s, {336, 24, 193, 97});
    // Tab moves on to the next control; otherwise the memo would take it as text and the tab chain
    // set below would stop here.
    DBMemo1->setTabChangesFocus(true);
    DBMemo1->setDataSource(DataSource1);
    DBMemo1->setDataField(u"AddressMemo2"_s);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    look(DBMemo1);
    DBMemo1->setColor(NamedColors::white);

    Button3 = addButton(u"Button3"_s, {8, 128, 75, 25}, u"<|"_s, bold10);
    Button4 = addButton(u"Button4"_s, {88, 128, 75, 25}, u"<"_s, bold10);
    Button5 = addButton(u"Button5"_s, {168, 128, 75, 25}, u">"_s, bold10);
    Button6 = addButton(u"Button6"_s, {248, 128, 75, 25}, u"|>"_s, bold10);
    Button8 = addButton(u"Button8"_s, {336, 128, 113, 25}, u"Удалить навсегда"_s, bold8);
    Button7 = addButton(u"Button7"_s, {456, 128, 73, 25}, u"Обновить"_s, bold8);
    Look::setTextColor(Button7, NamedColors::black);
    Button1 = addButton(u"Button1"_s, {56, 275, 185, 33}, u"Применить изменения"_s, bold10);
    Button2 = addButton(u"Button2"_s, {288, 275, 185, 33}, u"Отклонить изменения"_s, bold10);
    setDefaultMarked(Button1, true);

    DBGrid1 = place(new DBGrid, u"DBGrid1"_s, {8, 160, 521, 105});
    DBGrid1->setColumns({{u"Teleph2"_s, u"Номер(а) телефона(ов)"_s, 168, {}},
                         {u"Status2"_s, u"Статус"_s, 108, {}},
                         {u"Name2"_s, u"Имя/Название"_s, 207, {}}});
    DBGrid1->setDataSource(DataSource1);
    ModeLook::setViewMode(*DBGrid1);
    DBGrid1->setTitleFont(bold8);
    DBGrid1->setCellFont(bold8);
    DBGrid1->setCellFontColor(NamedColors::black);
    // The grid stays out of the Tab order and is absent from the chain below; rows are edited in
    // the boxes above it.
    DBGrid1->setTabStop(false);

    reportStoreFailures(DBEdit1, DBComboBox1, DBEdit2, DBMemo1, DBGrid1);
    labelControl(Label2, DBEdit1);
    labelControl(Label3, DBComboBox1);
    labelControl(Label4, DBEdit2);
    labelControl(Label1, DBMemo1);
    nameControl(DBGrid1, u"Выбранные записи"_s);
    nameNavigation(Button3, Button4, Button5, Button6);
    setTabChain({DBEdit1, DBComboBox1, DBEdit2, DBMemo1, Button1, Button2, Button3, Button4, Button5, Button6,
                 Button8, Button7});

    onClicked(this, {
        {Button1, &TForm3::Button1Click}, {Button2, &TForm3::Button2Click}, {Button3, &TForm3::Button3Click},
        {Button4, &TForm3::Button4Click}, {Button5, &TForm3::Button5Click}, {Button6, &TForm3::Button6Click},
        {Button7, &TForm3::Button7Click}, {Button8, &TForm3::Button8Click},
    });
    // The commit on leaving a box depends on these filters: eventFilter turns the focus events of
    // the three controls into the Exit and Enter handlers.
    DBEdit1->installEventFilter(this);
    DBEdit2->installEventFilter(this);
    DBMemo1->installEventFilter(this);
}

// Commands are built over the existing buttons, so this window needs no handlers just for the
// menu. N11 and N12 both use Button2, so Ctrl+R and Ctrl+Z end the session in the same way.
void TForm3::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"MainMenu1"_s);
    N9 = addSubmenu(bar, u"N9"_s, u"Закрытие сеанса редактирования"_s);
    N10 = addCommand(N9, u"N10"_s, u"Применить изменения"_s, QKeySequence(Qt::CTRL | Qt::Key_A), Button1);
    N11 = addCommand(N9, u"N11"_s, u"Отклонить изменения "_s, QKeySequence(Qt::CTRL | Qt::Key_R), Button2);
    N12 = addCommand(N9, u"N12"_s, u"Выход, не сохраняясь"_s, QKeySequence(Qt::CTRL | Qt::Key_Z), Button2);
    N1 = addSubmenu(bar, u"N1"_s, u"Функции"_s);
    N2 = addSubmenu(N1, u"N2"_s, u"Навигация по базе"_s);
    N3 = addCommand(N2, u"N3"_s, u"В начало"_s, QKeySequence(Qt::CTRL | Qt::Key_F1), Button3);
    N4 = addCommand(N2, u"N4"_s, u"Назад"_s, QKeySequence(Qt::CTRL | Qt::Key_F2), Button4);
    N5 = addCommand(N2, u"N5"_s, u"Вперед"_s, QKeySequence(Qt::CTRL | Qt::Key_F3), Button5);
    N6 = addCommand(N2, u"N6"_s, u"В конец"_s, QKeySequence(Qt::CTRL | Qt::Key_F4), Button6);
    N7 = addCommand(N1, u"N7"_s, u"Удалить навсегда запись"_s, QKeySequence(Qt::CTRL | Qt::Key_D), Button8);
    N8 = addCommand(N1, u"N8"_s, u"Обновить"_s, QKeySequence(Qt::CTRL | Qt::Key_F5), Button7);
}

// Translates focus changes into handler calls. Tabbing from DBEdit1 to DBEdit2 runs DBEdit1Exit,
// which commits the row, while switching to another window runs nothing. The event is then passed
// to the base class in every case, so the controls' own focus handling is not cut off here.
bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first because the cast to QFocusEvent is valid only for focus
    // events.
    if (event->type() == QEvent::FocusIn && watched == DBMemo1 && leavesControl(static_cast<QFocusEvent *>(event))) {
        guarded(this, [this] { DBMemo1Enter(); });
    } else if (event->type() == QEvent::FocusOut && leavesControl(static_cast<QFocusEvent *>(event))) {
        if (watched == DBEdit1)
            guarded(this, [this] { DBEdit1Exit(); });
        else if (watched == DBEdit2)
            guarded(this, [this] { DBEdit2Exit(); });
        else if (watched == DBMemo1)
            guarded(this, [this] { DBMemo1Exit(); });
    }
    return Form::eventFilter(watched, event);
}

// The constructor opened the table once, so each showing refreshes it to pick up the copies as
// they are now. Editors are made writable and the grid read-only again, whatever state they were
// left in.
void TForm3::FormShow()
{
    Table1->refresh();
    DBEdit1->setReadOnly(false);
    DBEdit2->setReadOnly(false);
    DBMemo1->setReadOnly(false);
    DBComboBox1->setReadOnly(false);
    DBGrid1->setReadOnly(true);
    setDefaultMarked(Button1, true);
    setDefaultMarked(Button2, false);
    DBEdit1->setFocus();
}

void TForm3::FormResize()
{
    // The constructor sets the window size before createControls runs, so a resize can come while
    // the pointers are still null. Both buttons are created before the grid, so this one test
    // covers them too.
    if (!DBGrid1)
        return;
    const int height = outerHeight();
    // At the smallest outer height, 375, the grid gets 375 - 270 = 105 and the buttons go to 375 -
    // 100 = 275, the same values as in createControls. Extra height goes to the grid.
    DBGrid1->resize(DBGrid1->width(), height - gridHeightAllowance);
    Button1->move(Button1->x(), height - buttonsFromBottom);
    Button2->move(Button2->x(), height - buttonsFromBottom);
}

// Never refuses the close; it only makes sure a row still being typed reaches TempSelect.
void TForm3::FormClose(bool &allow)
{
    Q_UNUSED(allow)
    Table1->commitPending();
}

// ApplyCopies is an argument, so it runs before PhoneKeysComplete, which receives its result. When
// the latter returns false the window stays open with the copies still at hand.
void TForm3::Button1Click()
{
    if (!PhoneKeysComplete(this, *Table1, ApplyCopies(*Table1, m_lookup, m_marked)))
        return;
    close();
}

// ApplyCopies is not called here, so the source rows are not written from the copies. The pending
// row is committed to TempSelect alone.
void TForm3::Button2Click()
{
    Table1->commitPending();
    close();
}

void TForm3::Button3Click()
{
    Table1->first();
}

void TForm3::Button4Click()
{
    Table1->prior();
}

void TForm3::Button5Click()
{
    Table1->next();
}

void TForm3::Button6Click()
{
    Table1->last();
}

void TForm3::Button7Click()
{
    Table1->refresh();
}

// Deletes the current row after two gates, the user's answer and a backup. Nothing is deleted
// until both have passed.
void TForm3::Button8Click()
{
    const QMessageBox::StandardButton answer = MessageService::current().question(
        this, u"Эта запись удалится навсегда. Вы хотите этого?"_s, u"Удаление данных"_s, QMessageBox::Warning,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Any answer other than Yes ends here, before a backup is made.
    if (answer != QMessageBox::Yes)
        return;
    // The backup has to come before the delete, and a false result gives the deletion up.
    if (!BackupsDialog::backupBefore(this, Table1->database(), Backups::Reason::BeforeDelete))
        return;
    DeleteCopiedRow(*Query1, *Table1);
}

void TForm3::DBEdit1Exit()
{
    Table1->commitPending();
}

void TForm3::DBEdit2Exit()
{
    Table1->commitPending();
}

void TForm3::DBMemo1Exit()
{
    Table1->commitPending();
}

// Selects the whole text, so that typing replaces it. Coming back from another window or a menu
// does not get here, so a selection made earlier is kept.
void TForm3::DBMemo1Enter()
{
    DBMemo1->selectAll();
}

// The window is the edit mode of the selection: while it is open, its copies belong to the rows shown.
bool TForm3::isInEditMode() const
{
    return isVisible() || Form::isInEditMode();
}
