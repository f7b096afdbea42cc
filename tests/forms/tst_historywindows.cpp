/*
 * Opens the row history and deleted rows dialogs through the program's own menus and checks them
 * against registers whose past the tests have made. A test fills Session's register, changing rows
 * through a TableView for the operator's entries and through plain SQL for another program's, and
 * only then calls open() to build the windows. historyFromMenu and deletedRowsFromMenu lead from
 * there to the dialog and return null when a step on the way fails. A restored version is looked
 * for in the stored row, in the window's view and grid, and in the dialog's list, which is read
 * again.
 */
#include "forms/DeletedRowsDialog.h"
#include "forms/DeletedRowsModel.h"
#include "forms/RowHistoryDialog.h"
#include "forms/RowHistoryModel.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "store/history/RowHistory.h"
#include "store/views/TableView.h"
#include "support/FakeMessages.h"
#include "support/Keyboard.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "support/ShownForm.h"
#include "widgets/DBGrid.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QContextMenuEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Window { Register, Information };

// A register of a few rows, then the program's windows over it.
struct Session
{
    // Members go in reverse order: the windows first, then the register they work on, and the
    // message catcher last.
    FakeMessages messages;
    RegisterFixture reg;
    std::unique_ptr<WindowSet> windows;

    // Kept apart from construction so that a test can fill, damage or reopen the register first. A
    // second call would destroy the earlier windows and leave references to them dangling.
    WindowSet &open()
    {
        windows = std::make_unique<WindowSet>(reg.db());
        return *windows;
    }

    // Who the history names for a write of another program.
    QString otherWriter() { return reg.onServer() ? reg.db().operatorName() : u"другая программа"_s; }

    // Removes the row through a view of its own, so the history names the operator, unlike a
    // DELETE run as another program. The row must exist; a failed check leaves only this helper
    // and the test goes on.
    void removeThroughView(qint64 num)
    {
        TableView rows(reg.db(), u"Agenstvo"_s);
        rows.open();
        QVERIFY(rows.locateId(QString::number(num)));
        rows.remove();
    }
};

// One column from top to bottom, so that the order of the lines is compared too. A cell with no
// data for the role gives an empty string.
QStringList column(const QAbstractItemModel &model, int column, int role = Qt::DisplayRole)
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells.append(model.index(r, column).data(role).toString());
    return cells;
}

bool isBold(const QModelIndex &cell)
{
    return cell.data(Qt::FontRole).value<QFont>().bold();
}

// Opens the history of the row of this Num from a window's pop-up menu, as the operator does: the row made
// current, a right click on the grid (the register window) or on the window's bare surface (the
// information window), and the item chosen.
RowHistoryDialog *historyFromMenu(WindowSet &windows, Window window, qint64 num)
{
    // The cast gives both branches the common type Form *, which two unrelated form pointers would
    // not have by themselves.
    Form *form = window == Window::Register ? static_cast<Form *>(windows.Form2) : windows.Form5;
    if (!showAndActivate(*form))
        return nullptr;
    // Each window shows the register through a different view, and the history opened is that of
    // this view's current row.
    TableView &rows = window == Window::Register ? *windows.Form2->Table1 : *windows.Form5->Table2;
    if (!rows.locateId(QString::number(num)))
        return nullptr;
    QMenu *menu = nullptr;
    if (window == Window::Register) {
        QWidget *cells = windows.Form2->DBGrid1->tableView()->viewport();
        const QPoint at(20, 20);
        // Sent straight to the viewport of the cells, where the grid's menu is asked for; the
        // information window below answers a plain right click instead.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at));
        QApplication::sendEvent(cells, &click);
        menu = windows.Form2->GridMenu;
    } else {
        const QPoint bare(170, 20);
        QTest::mouseClick(windows.Form5->client(), Qt::RightButton, {}, bare);
        menu = windows.Form5->PopupMenu1;
    }
    if (!menu->isVisible())
        return nullptr;
    // The history command is expected to be the last item of both menus; its text is checked
    // before it is triggered.
    QAction *item = menu->actions().constLast();
    // The item is triggered directly and not picked from the open menu, so the menu has to be
    // closed by hand.
    menu->hide();
    if (item->text() != u"История записи…"_s)
        return nullptr;
    item->trigger();
    // The dialog is a child of its window. Null here means that the command opened none, which the
    // test without a history relies on.
    return form->findChild<RowHistoryDialog *>();
}

// Null can mean a missing command, another caption or no dialog opened, so a test that expects
// null has to check the messages as well.
DeletedRowsDialog *deletedRowsFromMenu(WindowSet &windows)
{
    if (!showAndActivate(*windows.Form1))
        return nullptr;
    auto *command = windows.Form1->findChild<QAction *>(u"DeletedRowsCommand"_s);
    if (!command || command->text() != u"Удалённые записи…"_s)
        return nullptr;
    command->trigger();
    return windows.Form1->findChild<DeletedRowsDialog *>();
}

// Makes the line current, which is what the restore buttons go by.
void choose(QTableView *table, int line)
{
    table->setCurrentIndex(table->model()->index(line, 0));
}

} // namespace

// The windows of the rows' history: a row's versions from the register and information windows, a version
// saved back, and the deleted rows brought back from «Сервис».
class HistoryWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void popupItemsShowTheRowsVersions_data();
    void popupItemsShowTheRowsVersions();
    void anEarlierVersionIsSavedAndShown_data();
    void anEarlierVersionIsSavedAndShown();
    void aVersionIsRefusedOverAChangeUnseen();
    void deletedRowsAreFilteredAsTyped_data();
    void deletedRowsAreFilteredAsTyped();
    void aDeletedRowComesBackIntoTheRegister();
    void aReadOnlyRegisterShowsHistoryOnly();
    void aRegisterWithoutHistorySaysSo();
    void openingNotesAreToldOnceTheWindowIsUp_data();
    void openingNotesAreToldOnceTheWindowIsUp();
};

void HistoryWindowsTest::popupItemsShowTheRowsVersions_data()
{
    QTest::addColumn<Window>("window");
    QTest::newRow("register window") << Window::Register;
    QTest::newRow("information window") << Window::Information;
}

// The dialog shows the current row's lines newest first, each value that differs from the version before
// marked, and texts with line ends and control characters on one line of a cell.
void HistoryWindowsTest::popupItemsShowTheRowsVersions()
{
    QFETCH(Window, window);
    Session s;
    s.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    const QString address = u"дом 2\r\nкв.\t5\x01"_s;
    const qint64 num = s.reg.addRow(u"222"_s, u"Посредник"_s, u"Бета"_s, address);
    QVERIFY(saveThroughView(s.reg.db(), num, u"Name"_s, u"Бета-2"_s));
    // Plain SQL bypasses the views, so this change is credited to the other writer.
    s.reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Status = 'Частник' WHERE Num = %1"_s.arg(num));
    WindowSet &windows = s.open();

    RowHistoryDialog *dialog = historyFromMenu(windows, window, num);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), u"История записи"_s);
    QAbstractItemModel &model = *dialog->versionsTable->model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(column(model, RowHistoryModel::StateColumn), (QStringList{u"текущая"_s, u"прежняя"_s, u"прежняя"_s}));
    QCOMPARE(column(model, RowHistoryModel::NameColumn), (QStringList{u"Бета-2"_s, u"Бета-2"_s, u"Бета"_s}));
    QCOMPARE(column(model, RowHistoryModel::StatusColumn),
             (QStringList{u"Частник"_s, u"Посредник"_s, u"Посредник"_s}));
    // Each line names who made that version. Adding the row left no entry, so the oldest line has
    // no writer.
    QCOMPARE(column(model, RowHistoryModel::ByColumn),
             (QStringList{s.otherWriter(), s.reg.db().operatorName(), QString()}));
    QVERIFY(!model.index(0, RowHistoryModel::TimeColumn).data().toString().isEmpty());
    QVERIFY(model.index(2, RowHistoryModel::TimeColumn).data().toString().isEmpty()); // before the history

    struct Marked
    {
        int line;
        int column;
    };
    for (const Marked &changed : {Marked{0, RowHistoryModel::StatusColumn}, Marked{1, RowHistoryModel::NameColumn}}) {
        const QModelIndex cell = model.index(changed.line, changed.column);
        QVERIFY(isBold(cell));
        // A cell with no background gives a default brush, whose style is NoBrush, so this fails
        // when the role is missing.
        QVERIFY(cell.data(Qt::BackgroundRole).value<QBrush>().style() != Qt::NoBrush);
        QVERIFY(cell.data(Qt::ToolTipRole).toString().startsWith(u"Изменено"_s));
        QVERIFY(cell.data(Qt::AccessibleTextRole).toString().contains(u"изменено"_s));
    }
    for (const Marked &same : {Marked{0, RowHistoryModel::NameColumn}, Marked{1, RowHistoryModel::StatusColumn},
                               Marked{2, RowHistoryModel::NameColumn}, Marked{0, RowHistoryModel::AddressColumn}}) {
        const QModelIndex cell = model.index(same.line, same.column);
        QVERIFY(!isBold(cell));
        QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
        QVERIFY(!cell.data(Qt::AccessibleTextRole).toString().contains(u"изменено"_s));
    }
    const QModelIndex addressCell = model.index(0, RowHistoryModel::AddressColumn);
    // CR LF becomes one arrow between spaces, the tab a space, and the character 0x01 its visible
    // symbol U+2401.
    QCOMPARE(addressCell.data().toString(), u"дом 2 \u21B5 кв. 5\u2401"_s);
    // The tooltip keeps the stored value unaltered, line ends and control characters included.
    QCOMPARE(addressCell.data(Qt::ToolTipRole).toString(), address);
    QVERIFY(dialog->rowLabel->text().contains(u"Бета-2"_s));

    // Only an earlier version comes back.
    QCOMPARE(dialog->versionsTable->currentIndex().row(), 0);
    QVERIFY(!dialog->restoreButton->isEnabled());
    choose(dialog->versionsTable, 2);
    QVERIFY(dialog->restoreButton->isEnabled());
    QCOMPARE(s.messages.texts(), QStringList());
}

void HistoryWindowsTest::anEarlierVersionIsSavedAndShown_data()
{
    QTest::addColumn<Window>("window");
    QTest::addColumn<bool>("broughtBack"); // the row was deleted and brought back since that version
    QTest::newRow("register window") << Window::Register << false;
    QTest::newRow("information window") << Window::Information << false;
    QTest::newRow("register window, a row brought back") << Window::Register << true;
}

// «Вернуть эту версию» saves the chosen version over the row through the window's own view, which shows it
// at once, and the dialog reads the history again with it as the current line.
void HistoryWindowsTest::anEarlierVersionIsSavedAndShown()
{
    QFETCH(Window, window);
    QFETCH(bool, broughtBack);
    Session s;
    // Not const, because a deleted row that is brought back gets a new Num.
    qint64 num = s.reg.addRow(u"8-916-111"_s, u"Агенство"_s, u"Первое"_s);
    QVERIFY(saveThroughView(s.reg.db(), num, u"Name"_s, u"Второе"_s));
    QVERIFY(saveThroughView(s.reg.db(), num, u"Teleph"_s, u"8-916-222"_s));
    int chosen = 2;
    if (broughtBack) {
        s.removeThroughView(num);
        RowHistory history(s.reg.db());
        TableView rows(s.reg.db(), u"Agenstvo"_s);
        rows.open();
        // The deletion just made is the newest and so the first in the list. The views opened
        // later must look for the Num returned here.
        num = history.restoreDeleted(rows, history.deletedRows().value(0).entry);
        chosen = 5; // below the return, the deletion and the version deleted
    }
    WindowSet &windows = s.open();
    RowHistoryDialog *dialog = historyFromMenu(windows, window, num);
    QVERIFY(dialog);
    QAbstractItemModel &model = *dialog->versionsTable->model();
    // Watches the model until the end of the test, so the signals sent when the history is read
    // again after the restore are checked too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int lines = model.rowCount();
    QCOMPARE(model.index(chosen, RowHistoryModel::NameColumn).data().toString(), u"Первое"_s);
    if (broughtBack) {
        // The register held this one row, so it is expected to come back with a Num one higher
        // than before.
        QCOMPARE(column(model, RowHistoryModel::StateColumn).mid(1, 2),
                 (QStringList{u"возвращена (прежний № %1)"_s.arg(num - 1), u"удалена"_s}));
        // The lines for the return and the deletion tell of an event and hold no version that
        // could be saved back.
        for (const int marker : {1, 2}) {
            choose(dialog->versionsTable, marker);
            QVERIFY(!dialog->restoreButton->isEnabled());
        }
    }

    choose(dialog->versionsTable, chosen);
    QTest::mouseClick(dialog->restoreButton, Qt::LeftButton);
    QCOMPARE(s.messages.texts(), QStringList());
    // The chosen version differs from the current one in both name and phone, and both must come
    // back together.
    QCOMPARE(s.reg.stored(num, u"Name"_s), u"Первое"_s);
    QCOMPARE(s.reg.stored(num, u"Teleph"_s), u"8-916-111"_s);
    const TableView &shown = window == Window::Register ? *windows.Form2->Table1 : *windows.Form5->Table2;
    QCOMPARE(shown.field(u"Num"_s), QString::number(num));
    QCOMPARE(shown.field(u"Name"_s), u"Первое"_s);
    DBGrid &grid = window == Window::Register ? *windows.Form2->DBGrid1 : *windows.Form5->DBGrid1;
    // Names stand in column 2 of the grid; this proves that the window was redrawn from the new
    // data and not just its view.
    QVERIFY(column(*grid.model(), 2).contains(u"Первое"_s));
    // Restoring adds a version on top and rewrites none, so the list grows by one line.
    QCOMPARE(model.rowCount(), lines + 1);
    QCOMPARE(column(model, RowHistoryModel::NameColumn).mid(0, 2), (QStringList{u"Первое"_s, u"Второе"_s}));
    // The dialog moves back to the new current line, where there is nothing to restore.
    QCOMPARE(dialog->versionsTable->currentIndex().row(), 0);
    QVERIFY(!dialog->restoreButton->isEnabled());
}

// A row changed by someone else since its history was read keeps that change; the refusal is told.
void HistoryWindowsTest::aVersionIsRefusedOverAChangeUnseen()
{
    Session s;
    const qint64 num = s.reg.addRow(u"111"_s, u"Агенство"_s, u"Первое"_s);
    QVERIFY(saveThroughView(s.reg.db(), num, u"Name"_s, u"Второе"_s));
    WindowSet &windows = s.open();
    RowHistoryDialog *dialog = historyFromMenu(windows, Window::Register, num);
    QVERIFY(dialog);
    s.reg.runAsAnotherProgram(u"UPDATE Agenstvo SET Name = 'Чужое' WHERE Num = %1"_s.arg(num));
    choose(dialog->versionsTable, 1);
    QTest::mouseClick(dialog->restoreButton, Qt::LeftButton);
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(u"Запись изменена"_s), qPrintable(errors[0]));
    // The other program's value must survive, not merely an error be shown.
    QCOMPARE(s.reg.stored(num, u"Name"_s), u"Чужое"_s);
}

void HistoryWindowsTest::deletedRowsAreFilteredAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    // Newest deletion first, which is the reverse of the order in which the test deletes the rows.
    const QStringList all{u"Другой\nстрокой"_s, u"Удалённый"_s, u"Первый"_s};
    QTest::newRow("nothing typed") << QString() << all;
    // The phone is stored as 8-916-111; digits typed without dashes must find it and must not find
    // 8-916-222.
    QTest::newRow("digits of a phone") << u"916111"_s << QStringList{u"Первый"_s};
    QTest::newRow("part of a name, any case") << u"УДАЛЁН"_s << QStringList{u"Удалённый"_s};
    // This row is still in the register, so it must not turn up among the deleted ones.
    QTest::newRow("nothing matches") << u"Оставленный"_s << QStringList();
}

// «Удалённые записи…» lists the rows deleted, newest first, each line readable, narrowed to what is typed.
void HistoryWindowsTest::deletedRowsAreFilteredAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    Session s;
    s.reg.addRow(u"8-916-000"_s, u"Посредник"_s, u"Оставленный"_s);
    const qint64 first = s.reg.addRow(u"8-916-111"_s, u"Агенство"_s, u"Первый"_s, u"дом 1"_s);
    const qint64 second = s.reg.addRow(u"8-916-222"_s, u"Посредник"_s, u"Удалённый"_s);
    const qint64 third = s.reg.addRow(u"8-916-333"_s, u"Частник"_s, u"Другой\nстрокой"_s);
    s.removeThroughView(first);
    s.removeThroughView(second);
    // Deleted last and by another program, so it comes first in the list under the other writer's
    // name.
    s.reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(third));
    WindowSet &windows = s.open();

    DeletedRowsDialog *dialog = deletedRowsFromMenu(windows);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QAbstractItemModel &model = *dialog->rowsTable->model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers.append(model.headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{u"Время"_s, u"Кто"_s, u"Телефон"_s, u"Статус"_s, u"Имя"_s, u"Адрес"_s}));
    QCOMPARE(column(model, DeletedRowsModel::ByColumn),
             (QStringList{s.otherWriter(), s.reg.db().operatorName(), s.reg.db().operatorName()}));
    QCOMPARE(model.index(0, DeletedRowsModel::NameColumn).data().toString(), u"Другой \u21B5 строкой"_s);

    Keyboard::typeText(dialog->filterEdit, typed);
    // Called outright, so the check does not depend on when typing alone would apply the filter.
    dialog->applyFilter();
    // Compared by tooltip, because the displayed text shows the line end in a name as an arrow.
    QCOMPARE(column(model, DeletedRowsModel::NameColumn, Qt::ToolTipRole), names);
    // The button is enabled without a line being chosen by the test, so the dialog must pick one
    // itself whenever any are left.
    QCOMPARE(dialog->restoreButton->isEnabled(), !names.isEmpty());
}

// «Вернуть в реестр» adds the row back under a new Num: it leaves the list, the open views read the
// register again and the register window comes up on it. Not while a window edits the register.
void HistoryWindowsTest::aDeletedRowComesBackIntoTheRegister()
{
    Session s;
    s.reg.addRow(u"8-916-000"_s, u"Посредник"_s, u"Оставленный"_s);
    const qint64 first = s.reg.addRow(u"8-916-111"_s, u"Агенство"_s, u"Первый"_s, u"дом 1"_s);
    const qint64 second = s.reg.addRow(u"8-916-222"_s, u"Посредник"_s, u"Второй"_s);
    s.removeThroughView(first);
    s.removeThroughView(second);
    WindowSet &windows = s.open();
    DeletedRowsDialog *dialog = deletedRowsFromMenu(windows);
    QVERIFY(dialog);
    QAbstractItemModel &model = *dialog->rowsTable->model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(column(model, DeletedRowsModel::NameColumn), (QStringList{u"Второй"_s, u"Первый"_s}));
    choose(dialog->rowsTable, 1);

    TForm2 &form2 = *windows.Form2;
    QVERIFY(showAndActivate(form2));
    // Puts the register window into editing, which must hold the restore back: one message, and
    // still one row in the register.
    form2.Button10->click(); // "Редакт."
    QTest::mouseClick(dialog->restoreButton, Qt::LeftButton);
    QCOMPARE(s.messages.texts(), QStringList{u"Сначала завершите редактирование в других окнах."_s});
    QCOMPARE(s.reg.count(u"Agenstvo"_s), 1);
    form2.Button11->click(); // "Просм."
    s.messages.clear();

    QAbstractItemModel &lookupGrid = *windows.Form1->DBGrid1->model();
    // Checked before the restore as well, so that finding the name afterwards can only come from
    // the register being read again.
    QVERIFY(!column(lookupGrid, 2).contains(u"Первый"_s));
    QTest::mouseClick(dialog->restoreButton, Qt::LeftButton);
    QCOMPARE(s.messages.texts(), QStringList());
    QCOMPARE(s.reg.count(u"Agenstvo"_s), 2);
    QCOMPARE(column(model, DeletedRowsModel::NameColumn), QStringList{u"Второй"_s});
    QVERIFY(column(lookupGrid, 2).contains(u"Первый"_s)); // the open views read the register again
    QVERIFY(form2.isVisible());
    const qint64 back = form2.Table1->fieldInt(u"Num"_s);
    // A number above that of the last row added, although both rows were deleted: old numbers are
    // not used again.
    QVERIFY(back > second);
    QCOMPARE(form2.Table1->field(u"Name"_s), u"Первый"_s);
    QCOMPARE(form2.Table1->field(u"Address"_s), u"дом 1"_s);
    QVERIFY(column(*form2.DBGrid1->model(), 2).contains(u"Первый"_s));
}

// On a register opened read-only, the history and the deleted rows are shown and nothing comes back.
void HistoryWindowsTest::aReadOnlyRegisterShowsHistoryOnly()
{
    Session s;
    if (s.reg.onServer())
        QSKIP("a read-only register is a file");
    const qint64 num = s.reg.addRow(u"111"_s, u"Агенство"_s, u"Первое"_s);
    // The history has to be made while the register can still be written.
    QVERIFY(saveThroughView(s.reg.db(), num, u"Name"_s, u"Второе"_s));
    s.removeThroughView(s.reg.addRow(u"222"_s, u"Посредник"_s, u"Удалённый"_s));
    // A file whose mode grants nobody writing is opened read-only, even for root.
    QVERIFY(QFile::setPermissions(s.reg.db().filePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The new file mode counts from the next opening, so the register is reopened before the
    // windows are built.
    s.reg.reopen();
    QVERIFY(s.reg.db().isReadOnly());
    WindowSet &windows = s.open();

    RowHistoryDialog *history = historyFromMenu(windows, Window::Register, num);
    QVERIFY(history);
    QCOMPARE(history->versionsTable->model()->rowCount(), 2);
    // An earlier version, for which the button would be enabled on a register that can be written.
    choose(history->versionsTable, 1);
    QVERIFY(!history->restoreButton->isEnabled());
    DeletedRowsDialog *deleted = deletedRowsFromMenu(windows);
    QVERIFY(deleted);
    QCOMPARE(deleted->rowsTable->model()->rowCount(), 1);
    // A line is chosen, so the disabled button below is due to the read-only register and not to
    // an empty choice.
    QVERIFY(deleted->rowsTable->currentIndex().isValid());
    QVERIFY(!deleted->restoreButton->isEnabled());
    QCOMPARE(s.messages.texts(), QStringList());
}

// A read-only register made before rows had a history: both commands say so and open nothing.
void HistoryWindowsTest::aRegisterWithoutHistorySaysSo()
{
    Session s;
    if (s.reg.onServer())
        QSKIP("a read-only register is a file");
    const qint64 num = s.reg.addRow(u"111"_s, u"Агенство"_s, u"Первое"_s);
    s.reg.runAsAnotherProgram(u"DROP TRIGGER AgenstvoHistoryChanged; DROP TRIGGER AgenstvoHistoryRemoved; "
                              "DROP TABLE AgenstvoHistory; DROP TABLE AgenstvoHistoryKeeping"_s);
    // Made read-only before it is reopened, because opening a writable register begins a missing
    // history again.
    QVERIFY(QFile::setPermissions(s.reg.db().filePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    s.reg.reopen();
    QVERIFY(!s.reg.db().hasHistory());
    WindowSet &windows = s.open();
    QVERIFY(!historyFromMenu(windows, Window::Register, num));
    QVERIFY(!deletedRowsFromMenu(windows));
    const QString none = u"Этот реестр не хранит историю записей."_s;
    // One message for each of the two commands, and no other.
    QCOMPARE(s.messages.texts(), (QStringList{none, none}));
}

void HistoryWindowsTest::openingNotesAreToldOnceTheWindowIsUp_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("history damaged") << true;
    QTest::newRow("history sound") << false;
}

// A history the opening found damaged and began again is told to the operator once the windows run.
void HistoryWindowsTest::openingNotesAreToldOnceTheWindowIsUp()
{
    QFETCH(bool, damaged);
    Session s;
    const qint64 num = s.reg.addRow(u"111"_s, u"Агенство"_s, u"Иванов"_s);
    QVERIFY(saveThroughView(s.reg.db(), num, u"Name"_s, u"Петров"_s));
    // Drops the entries but leaves the keeping table, so the opening takes the history for
    // damaged.
    if (damaged)
        s.reg.runAsAnotherProgram(u"DROP TABLE AgenstvoHistory"_s);
    s.reg.reopen();
    // Compared with what the register itself reports, so the test does not depend on the wording.
    // For a sound history the list is empty and no message may appear.
    const QStringList notes = s.reg.db().openingNotes();
    QCOMPARE(notes.isEmpty(), !damaged);
    WindowSet &windows = s.open();
    QCOMPARE(s.messages.texts(), QStringList()); // not before the windows run
    QVERIFY(showAndActivate(*windows.Form1));
    // Delivers the queued notice without running an event loop.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s.messages.texts(FakeMessages::Kind::Information), notes);
    // A second pass must bring nothing more: the notes are told once.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s.messages.texts(), notes);
}

QTEST_MAIN(HistoryWindowsTest)
#include "tst_historywindows.moc"
