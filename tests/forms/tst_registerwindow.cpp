/*
 * Drives the register window through its real widgets over a small store and compares what reaches
 * the database, the controls and the message boxes. RegisterWindow builds the chain the tests
 * need: a fixture register, a window set over it, and a tester that watches the grid's model. A
 * test first puts rows and statuses in the store, calls show() so that the window is active,
 * enters a mode by button or Ctrl key, and then compares stored rows with the widgets. The window
 * has a view, an add and an edit mode, and the checks follow what each of them allows or refuses.
 */
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/WindowSet.h"
#include "store/register/PhoneKeys.h"
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Shown when adding is applied with the phones, the status or the name left empty; the memo is not
// required.
const QString fillRequired = u"Заполните все обязательные поля \"*\""_s;
// Shown when edit mode is left while a row still lacks a value, as viewModeRefusesIncompleteRows()
// provokes with an empty name.
const QString fillTable = u"Заполните все поля таблицы."_s;
// Shown on an attempt to close the window in add or edit mode.
const QString leaveEditing = u"Необходимо выйти из режима редактирования базы данных."_s;

// The register window of a fresh window set over a register of a few rows, shown and active.
class RegisterWindow
{
public:
    // Members are built in the order of their declaration: reg has to exist before windows takes
    // its database, and windows before form can refer to its Form2.
    RegisterWindow() : windows(reg.db()), form(*windows.Form2)
    {
        // The tester checks the grid's model as it signals changes and reports a broken one as a
        // test failure, so tests that do not mention it still cover the model.
        tester = std::make_unique<QAbstractItemModelTester>(form.DBGrid1->model());
    }

    // Returns false when the window is not exposed or not active in time. The tests wrap it in
    // QVERIFY, since ctrl() needs a window that has focus.
    bool show()
    {
        form.showForm();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        // Exposed does not mean active: without this step QApplication::focusWidget() may still be
        // null.
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }

    // Replaces the whole status list. The rows go in as given, so a test can pass them unsorted
    // and see whether the window sorts them.
    void setStatuses(const QStringList &statuses)
    {
        reg.db().exec(u"DELETE FROM stat"_s);
        TableView stat(reg.db(), u"stat"_s);
        stat.open();
        for (const QString &status : statuses) {
            stat.insert();
            stat.setField(u"Status"_s, status);
            stat.post();
        }
    }

    // Reads the list in the order of index st, which is why the tests expect sorted lists and not
    // the order of insertion.
    QStringList storedStatuses()
    {
        TableView stat(reg.db(), u"stat"_s);
        stat.setIndexName(u"st"_s);
        stat.open();
        QStringList statuses;
        for (stat.first(); !stat.eof(); stat.next())
            statuses << stat.field(u"Status"_s);
        return statuses;
    }

    QStringList choices() const
    {
        QStringList items;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            items << form.ComboBox1->itemText(i);
        return items;
    }

    // The stored row with this name, as column -> text; empty when there is none.
    QHash<QString, QString> rowNamed(const QString &name)
    {
        // The name is bound as a parameter, so quotes and SQL text in it are compared as plain
        // text. With two rows of one name the first one fetched is returned, so a test gives the
        // row it looks up a name of its own.
        QSqlQuery query = reg.db().prepare(u"SELECT Teleph, Status, Address, TelNoSpase, Sel FROM Agenstvo "
                                           u"WHERE Name = ?"_s);
        reg.db().execPrepared(query, {name});
        if (!query.next())
            return {};
        // A null Sel becomes the text <null>, because toString() would turn null and empty text
        // into the same empty string.
        return {{u"Teleph"_s, query.value(0).toString()},
                {u"Status"_s, query.value(1).toString()},
                {u"Address"_s, query.value(2).toString()},
                {u"TelNoSpase"_s, query.value(3).toString()},
                {u"Sel"_s, query.isNull(4) ? u"<null>"_s : query.value(4).toString()}};
    }

    // Sends the key to whatever has focus, as a keyboard would, so a window shortcut also has to
    // win over the focused control's own use of the key.
    void ctrl(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier); }

    QLineEdit *statusEdit() const { return form.ComboBox1->lineEdit(); }

    // Declared first and so destroyed last: it is in place before the windows are built and until
    // they are gone.
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows;
    TForm2 &form;
    // Declared last so that it is destroyed first, while the model it watches still exists.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Each test builds a RegisterWindow of its own, so no rows, statuses or mode pass from one test to
// the next. QtTest calls the slot with the suffix _data first and runs the matching slot once for
// each row it adds.
class RegisterWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void modesSetEveryButtonAndCommand_data();
    void modesSetEveryButtonAndCommand();
    void applySavesRowAndNewStatus_data();
    void applySavesRowAndNewStatus();
    void applyWithMissingFieldKeepsTexts_data();
    void applyWithMissingFieldKeepsTexts();
    void storeRefusalKeepsAddModeAndCancelDropsRow();
    void refusedNewStatusIsSavedOnTheNextTry();
    void unusualTextsAreStoredAsTyped();
    void clearStatusListResetsStat();
    void viewModeRefusesIncompleteRows();
    void closeRefusedOutsideViewMode_data();
    void closeRefusedOutsideViewMode();
    void closeInViewModeRefreshesLookupView();
    void ctrlXInAddModeNeitherCutsNorActs();
    void deleteRemovesAtOnceOrReportsEmptyRegister();
    void ctrlDeleteInGridAsksFirst_data();
    void ctrlDeleteInGridAsksFirst();
    void gridHeightFollowsWindowHeight();
    void keysTypedAtSpeedReachEveryField_data();
    void keysTypedAtSpeedReachEveryField();
};

// The state table: what each mode enables, whether entered by a button or by a shortcut.
void RegisterWindowTest::modesSetEveryButtonAndCommand_data()
{
    QTest::addColumn<int>("shortcut"); // 0: stay in view mode
    // The numbers of the buttons enabled in the mode, separated by spaces; a paired button left
    // out of the list has to be disabled.
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<bool>("entriesEnabled");
    QTest::addColumn<bool>("gridTakesTyping");
    QTest::addColumn<bool>("memo1Shown");

    QTest::newRow("view") << 0 << u"3 2 10"_s << false << false << false;
    // Add mode opens the entry controls and keeps the grid closed to typing; edit mode is the
    // reverse, so the two ways of changing the register are not open together.
    QTest::newRow("add, Ctrl+Q") << int(Qt::Key_Q) << u"4 1 12"_s << true << false << true;
    QTest::newRow("edit, Ctrl+A") << int(Qt::Key_A) << u"2 11"_s << false << true << false;
}

void RegisterWindowTest::modesSetEveryButtonAndCommand()
{
    QFETCH(int, shortcut);
    QFETCH(QString, enabled);
    QFETCH(bool, entriesEnabled);
    QFETCH(bool, gridTakesTyping);
    QFETCH(bool, memo1Shown);
    RegisterWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    // The window opens with focus on Button3, so Enter can start adding at once.
    QCOMPARE(QApplication::focusWidget(), w.form.Button3);
    if (shortcut)
        w.ctrl(Qt::Key(shortcut));

    TForm2 &f = w.form;
    // Each of these buttons is paired with a menu command, and the two have to be enabled and
    // disabled together. The numbers differ: Button1 goes with N5, Button12 with N7.
    const QList<std::tuple<QString, QPushButton *, QAction *>> paired{
        {u"3"_s, f.Button3, f.N3},  {u"4"_s, f.Button4, f.N4},   {u"1"_s, f.Button1, f.N5},
        {u"2"_s, f.Button2, f.N6},  {u"12"_s, f.Button12, f.N7}, {u"10"_s, f.Button10, f.N8},
        {u"11"_s, f.Button11, f.N9}};
    // Splitting matters, as contains() on the list compares whole entries. In the edit row the
    // entries are 2 and 11, so 1 is not found, while a search in the unsplit text would find it.
    const QStringList on = enabled.split(u' ');
    for (const auto &[number, button, command] : paired) {
        QCOMPARE(button->isEnabled(), on.contains(number));
        QCOMPARE(command->isEnabled(), on.contains(number));
    }
    // These stay enabled in all three modes, among them Button5, which closes the window: in the
    // wrong mode it answers with a message instead of being disabled.
    for (QWidget *always : {static_cast<QWidget *>(f.Button5), static_cast<QWidget *>(f.Button8),
                            static_cast<QWidget *>(f.Button7), static_cast<QWidget *>(f.Button6),
                            static_cast<QWidget *>(f.Button9)})
        QVERIFY(always->isEnabled());
    for (QAction *always : {f.N1, f.N11, f.N12, f.N13, f.N14, f.N2->menuAction(), f.N10->menuAction()})
        QVERIFY(always->isEnabled());

    // White marks controls open to input and green marks closed ones. The grid follows the same
    // rule below, with its own flag.
    const QColor entryColor = entriesEnabled ? QColor(255, 255, 255) : QColor(0, 255, 0);
    for (QWidget *entry : {static_cast<QWidget *>(f.Edit2), static_cast<QWidget *>(f.ComboBox1),
                           static_cast<QWidget *>(f.Edit3)}) {
        QCOMPARE(entry->isEnabled(), entriesEnabled);
        QCOMPARE(entry->palette().color(QPalette::Base), entryColor);
    }
    // One memo is visible at a time: Memo1 takes the text of a row being added, DBMemo1 shows the
    // address of a stored one.
    QCOMPARE(f.Memo1->isVisible(), memo1Shown);
    QCOMPARE(f.DBMemo1->isVisible(), !memo1Shown);
    QCOMPARE(f.DBGrid1->acceptsTyping(), gridTakesTyping);
    QCOMPARE(f.DBMemo1->isReadOnly(), !gridTakesTyping);
    QCOMPARE(f.DBGrid1->color(), gridTakesTyping ? QColor(255, 255, 255) : QColor(0, 255, 0));
    if (memo1Shown)
        QCOMPARE(QApplication::focusWidget(), f.Edit2);

    // A key into a read-only grid changes nothing.
    f.DBGrid1->tableView()->setFocus();
    // Insert starts a new row in a grid that takes typing, so Table1 reaches the Insert state in
    // edit mode and in neither of the others. Add mode holds the new row in the entry controls,
    // hence false there too.
    QTest::keyClick(f.DBGrid1->tableView(), Qt::Key_Insert);
    QCOMPARE(f.Table1->state() == ViewState::Insert, gridTakesTyping);
}

void RegisterWindowTest::applySavesRowAndNewStatus_data()
{
    QTest::addColumn<QString>("phones");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("enterIn");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("statAfter");

    const QStringList defaults{u"Агенство"_s, u"Посредник"_s};
    // The key drops spaces and hyphens and keeps the comma between numbers: 12-34 56, 78-90
    // becomes 123456,7890.
    QTest::newRow("listed status, Enter in Edit3")
        << u"12-34 56, 78-90"_s << u"Посредник"_s << u"Edit3"_s << u"123456,7890"_s << defaults;
    QTest::newRow("new status, Enter in Edit2")
        << u"555-01"_s << u"Частник"_s << u"Edit2"_s << u"55501"_s << (defaults + QStringList{u"Частник"_s});
    // Statuses are told apart by case: агенство is not taken for the listed Агенство and gets an
    // entry of its own.
    QTest::newRow("differs in case only, Enter in ComboBox1")
        << u"7 7 7"_s << u"агенство"_s << u"ComboBox1"_s << u"777"_s
        << QStringList{u"Агенство"_s, u"агенство"_s, u"Посредник"_s};
    // Phones made of separators or blanks count as filled, so the row is saved although its key
    // comes out empty. Empty text is refused, see applyWithMissingFieldKeepsTexts().
    QTest::newRow("only separators") << u"- -"_s << u"Агенство"_s << u"Edit3"_s << u""_s << defaults;
    QTest::newRow("only blanks") << u"   "_s << u"Агенство"_s << u"Edit3"_s << u""_s << defaults;
}

void RegisterWindowTest::applySavesRowAndNewStatus()
{
    QFETCH(QString, phones);
    QFETCH(QString, status);
    QFETCH(QString, enterIn);
    QFETCH(QString, key);
    QFETCH(QStringList, statAfter);
    RegisterWindow w;
    // Stored in reverse, so that the sorted choices checked below cannot come from the order of
    // insertion.
    w.setStatuses({u"Посредник"_s, u"Агенство"_s});
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    QTest::keyClick(w.form.Button3, Qt::Key_Return); // the focused "Добавить"
    QCOMPARE(w.choices(), (QStringList{u"Агенство"_s, u"Посредник"_s}));
    QCOMPARE(w.form.ComboBox1->currentText(), QString());

    Keyboard::typeText(w.form.Edit2, phones);
    Keyboard::typeText(w.statusEdit(), status);
    Keyboard::typeText(w.form.Edit3, u"Яхонт"_s);
    Keyboard::typeText(w.form.Memo1, u"первая"_s);
    // Enter breaks the line here but applies the row in the other three entry controls. One row in
    // the register and Button4 still enabled show that nothing was saved.
    QTest::keyClick(w.form.Memo1, Qt::Key_Return);
    Keyboard::typeText(w.form.Memo1, u"вторая"_s);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 1); // Enter in the memo only started a line
    QVERIFY(w.form.Button4->isEnabled());

    // The data names the control by its object name. For the combo box the key goes to the line
    // edit inside it, where the typing takes place.
    QWidget *target = w.form.findChild<QWidget *>(enterIn);
    if (enterIn == u"ComboBox1"_s)
        target = w.statusEdit();
    QTest::keyClick(target, Qt::Key_Return);

    QVERIFY(w.messages.texts().isEmpty());
    const QHash<QString, QString> row = w.rowNamed(u"Яхонт"_s);
    QCOMPARE(row.value(u"Teleph"_s), phones);
    QCOMPARE(row.value(u"Status"_s), status);
    // The memo separates lines with a bare line feed; the store gets a carriage return and a line
    // feed.
    QCOMPARE(row.value(u"Address"_s), u"первая\r\nвторая"_s);
    QCOMPARE(row.value(u"TelNoSpase"_s), key);
    QCOMPARE(row.value(u"Sel"_s), u"<null>"_s);
    QCOMPARE(w.storedStatuses(), statAfter);
    // A new status is offered at once, and a listed one is not offered twice: the number of
    // choices equals the number of stored statuses.
    QCOMPARE(w.choices().size(), statAfter.size());
    QCOMPARE(w.choices().contains(status), true);

    QVERIFY(w.form.Button3->isEnabled());
    QVERIFY(!w.form.Button4->isEnabled());
    QCOMPARE(w.form.Edit2->text(), QString());
    QCOMPARE(w.form.ComboBox1->currentText(), QString());
    QCOMPARE(w.form.Edit3->text(), QString());
    QCOMPARE(w.form.Memo1->toPlainText(), QString());
    // The view stands on the first row by name, not on the row just added: Альфа comes before
    // Яхонт.
    QCOMPARE(w.form.Table1->field(u"Name"_s), u"Альфа"_s);
}

void RegisterWindowTest::applyWithMissingFieldKeepsTexts_data()
{
    QTest::addColumn<QString>("phones");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("phones") << u""_s << u"Агенство"_s << u"Яхонт"_s;
    QTest::newRow("status") << u"12-34"_s << u""_s << u"Яхонт"_s;
    // The status here is not listed yet, so this row also shows that a refused entry adds nothing
    // to the status list.
    QTest::newRow("name") << u"12-34"_s << u"Частник"_s << u""_s;
}

void RegisterWindowTest::applyWithMissingFieldKeepsTexts()
{
    QFETCH(QString, phones);
    QFETCH(QString, status);
    QFETCH(QString, name);
    RegisterWindow w;
    w.setStatuses({u"Агенство"_s});
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    w.form.Button3->click();
    Keyboard::typeText(w.form.Edit2, phones);
    Keyboard::typeText(w.statusEdit(), status);
    Keyboard::typeText(w.form.Edit3, name);
    Keyboard::typeText(w.form.Memo1, u"заметка"_s);
    // Аб sorts before Альфа, so finding it current at the end proves both the re-read and the move
    // to the first row.
    w.reg.addRow(u"222"_s, u"Агенство"_s, u"Аб"_s); // written elsewhere: shown after the refresh

    w.ctrl(Qt::Key_W);

    QCOMPARE(w.messages.texts(), QStringList{fillRequired});
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 2);
    // The required fields are checked before the status is saved. A refusal by the store comes
    // later, when the status is already in the list.
    QCOMPARE(w.storedStatuses(), QStringList{u"Агенство"_s});
    QVERIFY(w.form.Button4->isEnabled());
    QCOMPARE(w.form.Edit2->text(), phones);
    QCOMPARE(w.form.ComboBox1->currentText(), status);
    QCOMPARE(w.form.Edit3->text(), name);
    QCOMPARE(w.form.Memo1->toPlainText(), u"заметка"_s);
    QCOMPARE(w.form.Table1->field(u"Name"_s), u"Аб"_s);
    QCOMPARE(w.form.Table2->field(u"Status"_s), u"Агенство"_s);
}

// A refused save leaves the texts, the mode and no half-saved row; "Отмена" then drops the refused row.
void RegisterWindowTest::storeRefusalKeepsAddModeAndCancelDropsRow()
{
    RegisterWindow w;
    w.setStatuses({u"Агенство"_s});
    // Makes the store refuse an insert whose name is longer than 100 characters; the long name
    // below has 200, the short one 8.
    w.reg.refuse(u"refuse_long"_s, u"Agenstvo"_s, u"INSERT"_s, u"length(NEW.Name) > 100"_s,
                 u"имя слишком длинное"_s);
    QVERIFY(w.show());
    w.form.Button3->click();
    const QString longName = QString(200, u'Я');
    w.form.Edit2->setText(u"12-34"_s);
    Keyboard::typeText(w.statusEdit(), u"Новый"_s);
    w.form.Edit3->setText(longName);
    QTest::keyClick(w.form.Edit3, Qt::Key_Return);

    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(w.messages.texts(FakeMessages::Kind::Error).first().contains(u"имя слишком длинное"_s));
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 0);
    QCOMPARE(w.storedStatuses(), (QStringList{u"Агенство"_s, u"Новый"_s})); // saved before the row
    QVERIFY(w.form.Button4->isEnabled());
    QCOMPARE(w.form.Edit3->text(), longName);

    // Trying again with a shorter name saves one row, not the refused one as well.
    w.form.Edit3->setText(u"Короткое"_s);
    QTest::keyClick(w.form.Edit3, Qt::Key_Return);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 1);
    QVERIFY(w.form.Button3->isEnabled());

    // The second round repeats the refusal but leaves by Button1 instead of a corrected name.
    w.form.Button3->click();
    w.form.Edit2->setText(u"1"_s);
    w.form.ComboBox1->setEditText(u"Агенство"_s);
    w.form.Edit3->setText(longName);
    w.form.Button4->click();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 2);
    w.form.Button1->click();
    QVERIFY(w.form.Button3->isEnabled());
    // Browse means that the refused row is no longer pending; a pending one would be tried again
    // by the next move and raise a third error.
    QCOMPARE(w.form.Table1->state(), ViewState::Browse);
    w.form.Button6->click(); // moving on does not try the refused row again
    w.form.Button5->click();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 2);
    QVERIFY(!w.form.isVisible());
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 1);
}

// A new status the store refused once is in the choices already; the next "Применить" still saves it.
void RegisterWindowTest::refusedNewStatusIsSavedOnTheNextTry()
{
    RegisterWindow w;
    w.setStatuses({u"Агенство"_s});
    // The refusal holds while this table has a row. Deleting the row later lifts it, so the second
    // try runs in the same window with the same texts.
    w.reg.db().exec(u"CREATE TABLE refuse_once (x integer)"_s);
    w.reg.db().exec(u"INSERT INTO refuse_once VALUES (1)"_s);
    w.reg.refuse(u"refuse_status"_s, u"stat"_s, u"INSERT"_s, u"(SELECT count(*) FROM refuse_once) > 0"_s,
                 u"статус не принят"_s);
    QVERIFY(w.show());
    w.form.Button3->click();
    w.form.Edit2->setText(u"12-34"_s);
    Keyboard::typeText(w.statusEdit(), u"Новый"_s);
    w.form.Edit3->setText(u"Имя"_s);
    w.form.Button4->click();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    // The status is saved first, and its refusal keeps the row from being saved at all.
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 0);

    w.reg.db().exec(u"DELETE FROM refuse_once"_s);
    w.form.Button4->click();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 1);
    QCOMPARE(w.storedStatuses(), (QStringList{u"Агенство"_s, u"Новый"_s}));
}

void RegisterWindowTest::unusualTextsAreStoredAsTyped()
{
    RegisterWindow w;
    // An empty list is allowed: add mode then offers no choices, and the status typed becomes the
    // first.
    w.setStatuses({});
    QVERIFY(w.show());
    w.form.Button3->click();
    QCOMPARE(w.form.ComboBox1->count(), 0);
    // Quotes of several kinds, text that reads as SQL, a character outside the Basic Multilingual
    // Plane and 20000 more letters. All of it has to come back unchanged, and the table stat has
    // to be there still for the last check.
    const QString name = u"«Дом» \"О'Нил\"; DROP TABLE stat; -- 🏠 "_s + QString(20000, u'ж');
    const QString phones = u"+7 (495) 123-45-67, 8-800"_s;
    w.form.Edit2->setText(phones);
    w.form.ComboBox1->setEditText(u"Ag'ent \"ство\""_s);
    w.form.Edit3->setText(name);
    w.form.Memo1->setPlainText(u"строка 1\nстрока 2\n"_s);
    w.form.Button4->click();
    QVERIFY(w.messages.texts().isEmpty());
    const QHash<QString, QString> row = w.rowNamed(name);
    QCOMPARE(row.value(u"Teleph"_s), phones);
    QCOMPARE(row.value(u"Status"_s), u"Ag'ent \"ство\""_s);
    QCOMPARE(row.value(u"Address"_s), u"строка 1\r\nстрока 2\r\n"_s);
    // The plus sign, the brackets and the comma stay in the key; spaces and hyphens are removed.
    QCOMPARE(row.value(u"TelNoSpase"_s), u"+7(495)1234567,8800"_s);
    QCOMPARE(w.storedStatuses(), QStringList{u"Ag'ent \"ство\""_s});
}

void RegisterWindowTest::clearStatusListResetsStat()
{
    RegisterWindow w;
    // The empty status sorts first among the choices, and the reset has to remove it with the
    // others.
    w.setStatuses({u"Частник"_s, u"Агенство"_s, u"Другой"_s, u""_s});
    QVERIFY(w.show());
    w.form.Button3->click();
    QCOMPARE(w.choices(), (QStringList{u""_s, u"Агенство"_s, u"Другой"_s, u"Частник"_s}));
    Keyboard::typeText(w.form.Edit2, u"555"_s);
    Keyboard::typeText(w.statusEdit(), u"Другой"_s);
    Keyboard::typeText(w.form.Edit3, u"Имя"_s);
    Keyboard::typeText(w.form.Memo1, u"текст"_s);

    QTest::mouseClick(w.form.Button12, Qt::LeftButton);

    QVERIFY(w.messages.texts().isEmpty());
    QCOMPARE(w.storedStatuses(), (QStringList{u"Агенство"_s, u"Посредник"_s}));
    QCOMPARE(w.choices(), (QStringList{u"Агенство"_s, u"Посредник"_s}));
    // The status text is cleared along with the list, while the other entries and add mode stay.
    QCOMPARE(w.form.ComboBox1->currentText(), QString());
    QCOMPARE(w.form.Edit2->text(), u"555"_s);
    QCOMPARE(w.form.Edit3->text(), u"Имя"_s);
    QCOMPARE(w.form.Memo1->toPlainText(), u"текст"_s);
    QVERIFY(w.form.Button4->isEnabled());
}

void RegisterWindowTest::viewModeRefusesIncompleteRows()
{
    RegisterWindow w;
    // The stored keys are wrong from the start, so a rebuilt key can be told from one left alone.
    const qint64 complete1 = w.reg.addRow(u"12-34"_s, u"Агенство"_s, u"Бета"_s, {}, u"stale"_s);
    const qint64 complete2 = w.reg.addRow(u"5 6, 7-8"_s, u"Посредник"_s, u"Гамма"_s, {}, u"stale"_s);
    const qint64 nameless = w.reg.addRow(u"9-9"_s, u"Агенство"_s, u""_s, {}, u"stale"_s);
    QVERIFY(w.show());
    w.ctrl(Qt::Key_A);
    w.form.Button9->click();

    // Leaving edit mode rebuilds the keys and looks for incomplete rows. The nameless row keeps
    // the window in edit mode, yet the complete rows get their keys: 5 6, 7-8 becomes 56,78.
    w.form.Button11->click();

    QCOMPARE(w.messages.texts(), QStringList{fillTable});
    QVERIFY(w.form.Button11->isEnabled());
    QVERIFY(w.form.DBGrid1->acceptsTyping());
    QCOMPARE(w.form.Table1->field(u"Num"_s).toLongLong(), nameless); // the empty name sorts first
    QCOMPARE(w.reg.stored(complete1, u"TelNoSpase"_s), u"1234"_s);
    QCOMPARE(w.reg.stored(complete2, u"TelNoSpase"_s), u"56,78"_s);
    // The incomplete row is passed over and keeps its old key until it is filled in.
    QCOMPARE(w.reg.stored(nameless, u"TelNoSpase"_s), u"stale"_s);

    // The name typed into the grid completes the register.
    QTableView *cells = w.form.DBGrid1->tableView();
    cells->setFocus();
    // End moves to the last column, the name, within the current row, which the refusal has left
    // on the nameless one.
    QTest::keyClick(cells, Qt::Key_End);
    Keyboard::typeText(cells, u"Д"_s); // opens the cell editor, which takes the rest
    Keyboard::typeText(QApplication::focusWidget(), u"ельта"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Drops the first message, so that the check below speaks for the second attempt alone.
    w.messages.clear();
    w.ctrl(Qt::Key_X);

    QVERIFY(w.messages.texts().isEmpty());
    QVERIFY(!w.form.Button11->isEnabled());
    QVERIFY(w.form.Button10->isEnabled());
    QVERIFY(!w.form.DBGrid1->acceptsTyping());
    QCOMPARE(w.reg.stored(nameless, u"Name"_s), u"Дельта"_s);
    QCOMPARE(w.reg.stored(nameless, u"TelNoSpase"_s), u"99"_s);
    QCOMPARE(w.form.Table1->field(u"Name"_s), u"Бета"_s);
}

void RegisterWindowTest::closeRefusedOutsideViewMode_data()
{
    QTest::addColumn<int>("modeKey");
    QTest::addColumn<QString>("way");
    for (const auto &[mode, key] : {std::pair{"add", Qt::Key_Q}, std::pair{"edit", Qt::Key_A}}) {
        for (const char *way : {"Выход", "Ctrl+Z", "close box"})
            QTest::addRow("%s, %s", mode, way) << int(key) << QString::fromUtf8(way);
    }
}

void RegisterWindowTest::closeRefusedOutsideViewMode()
{
    QFETCH(int, modeKey);
    QFETCH(QString, way);
    RegisterWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    QVERIFY(w.show());
    w.ctrl(Qt::Key(modeKey));
    // Button4 is enabled in add mode and Button11 in edit mode, so this flag tells the two apart
    // below.
    const bool add = w.form.Button4->isEnabled();
    if (add)
        Keyboard::typeText(w.form.Edit2, u"12-34"_s);

    if (way == u"Выход"_s)
        QTest::mouseClick(w.form.Button5, Qt::LeftButton);
    else if (way == u"Ctrl+Z"_s)
        w.ctrl(Qt::Key_Z);
    else
        QVERIFY(!w.form.close());

    QCOMPARE(w.messages.texts(), QStringList{leaveEditing});
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.form.Button4->isEnabled(), add);
    QCOMPARE(w.form.Button11->isEnabled(), !add);
    if (add)
        QCOMPARE(w.form.Edit2->text(), u"12-34"_s); // Ctrl+Z did not undo the typing either
}

void RegisterWindowTest::closeInViewModeRefreshesLookupView()
{
    RegisterWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Бета"_s);
    w.reg.addRow(u"222"_s, u"Агенство"_s, u"Гамма"_s);
    TableView *lookup = w.windows.Form1->Table1;
    lookup->refresh();
    // From the last row, Гамма, the lookup view can get to Альфа only if closing re-reads it and
    // moves it to its first row.
    lookup->last();
    QVERIFY(w.show());
    w.form.Button3->click();
    w.form.Edit2->setText(u"333"_s);
    w.form.ComboBox1->setEditText(u"Агенство"_s);
    w.form.Edit3->setText(u"Альфа"_s);
    w.form.Button4->click();

    w.ctrl(Qt::Key_Z);

    QVERIFY(w.messages.texts().isEmpty());
    QVERIFY(!w.form.isVisible());
    QCOMPARE(lookup->field(u"Name"_s), u"Альфа"_s);

    // Shown again: view mode, the register re-read and on its first row.
    w.reg.addRow(u"444"_s, u"Агенство"_s, u"Аа"_s);
    QVERIFY(w.show());
    QCOMPARE(w.form.Table1->field(u"Name"_s), u"Аа"_s);
    QVERIFY(w.form.Button3->isEnabled());
}

void RegisterWindowTest::ctrlXInAddModeNeitherCutsNorActs()
{
    RegisterWindow w;
    QVERIFY(w.show());
    w.form.Button3->click();
    Keyboard::typeText(w.form.Edit2, u"12-34"_s);
    // Ctrl+X leaves edit mode, but it is also a line edit's own cut. With the field selected and a
    // known clipboard text, a cut would show in both places.
    QApplication::clipboard()->setText(u"прежнее"_s);
    w.form.Edit2->selectAll();

    QTest::keyClick(w.form.Edit2, Qt::Key_X, Qt::ControlModifier);

    QCOMPARE(w.form.Edit2->text(), u"12-34"_s);
    QCOMPARE(QApplication::clipboard()->text(), u"прежнее"_s);
    QVERIFY(w.messages.texts().isEmpty());
    QVERIFY(w.form.Button4->isEnabled());
    QVERIFY(!w.form.Button11->isEnabled());
}

void RegisterWindowTest::deleteRemovesAtOnceOrReportsEmptyRegister()
{
    RegisterWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    QVERIFY(w.show());
    // Ctrl+D and Button2 delete without a question, unlike Ctrl+Delete in the grid, see
    // ctrlDeleteInGridAsksFirst().
    w.ctrl(Qt::Key_D); // view mode
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 1);
    QCOMPARE(w.form.Table1->field(u"Name"_s), u"Бета"_s);
    w.ctrl(Qt::Key_A); // edit mode
    w.form.Button2->click();
    QCOMPARE(w.reg.count(u"Agenstvo"_s), 0);
    QVERIFY(w.messages.texts().isEmpty());

    // With no row left the command reports an error, and the window stays in edit mode.
    w.form.Button2->click();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(w.form.Button11->isEnabled());
}

void RegisterWindowTest::ctrlDeleteInGridAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<qint64>("rowsAfter");
    QTest::newRow("OK") << int(QMessageBox::Ok) << qint64(1);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << qint64(2);
}

void RegisterWindowTest::ctrlDeleteInGridAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(qint64, rowsAfter);
    RegisterWindow w;
    w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s);
    w.reg.addRow(u"222"_s, u"Агенство"_s, u"Бета"_s);
    QVERIFY(w.show());
    w.form.Button10->click();
    // The answer has to be waiting before the key is sent, because the question is raised and
    // answered inside keyClick().
    w.messages.answerNext(QMessageBox::StandardButton(answer));
    QTableView *cells = w.form.DBGrid1->tableView();
    cells->setFocus();

    QTest::keyClick(cells, Qt::Key_Delete, Qt::ControlModifier);

    QCOMPARE(w.messages.shown().size(), 1);
    QCOMPARE(w.messages.shown().first().kind, FakeMessages::Kind::Question);
    QCOMPARE(w.messages.shown().first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(w.messages.shown().first().defaultButton, QMessageBox::Ok);
    QCOMPARE(w.reg.count(u"Agenstvo"_s), rowsAfter);
}

void RegisterWindowTest::gridHeightFollowsWindowHeight()
{
    RegisterWindow w;
    QVERIFY(w.show());
    // The grid's height is the outer height less 243: 600 gives 357, and the 484 below gives 241.
    w.form.setOuterSize(579, 600);
    QTRY_COMPARE(w.form.outerHeight(), 600);
    QCOMPARE(w.form.DBGrid1->height(), 357);
    QCOMPARE(w.form.DBGrid1->geometry().topLeft(), QPoint(0, 184));
    QCOMPARE(w.form.DBGrid1->width(), 569);

    // Asks for too little height and too much width: the height stops at 484 and the width stays
    // at 579.
    w.form.setOuterSize(700, 300);
    QTRY_COMPARE(w.form.outerHeight(), 484);
    QCOMPARE(w.form.outerWidth(), 579);
    QCOMPARE(w.form.DBGrid1->height(), 241);
}

void RegisterWindowTest::keysTypedAtSpeedReachEveryField_data()
{
    QTest::addColumn<QString>("field"); // an entry field, DBMemo1, or a grid column's field
    QTest::addColumn<QString>("delivery");
    // Eight fields and three deliveries give 24 rows. The first four are entry controls of add
    // mode; the others write to the stored row in edit mode.
    for (const char *field : {"Edit2", "ComboBox1", "Edit3", "Memo1", "DBMemo1", "Teleph", "Status", "Name"}) {
        QTest::addRow("%s: key clicks", field) << QString::fromLatin1(field) << u"clicks"_s;
        QTest::addRow("%s: a burst queued for the focused control", field)
            << QString::fromLatin1(field) << u"focus"_s;
        QTest::addRow("%s: a burst queued for the window", field) << QString::fromLatin1(field) << u"window"_s;
    }
}

// Every key typed, however fast, lands in the field or cell the operator is typing into.
void RegisterWindowTest::keysTypedAtSpeedReachEveryField()
{
    QFETCH(QString, field);
    QFETCH(QString, delivery);
    RegisterWindow w;
    const qint64 num = w.reg.addRow(u"111"_s, u"Агенство"_s, u"Альфа"_s, u"заметка"_s);
    QVERIFY(w.show());
    TForm2 &f = w.form;
    // Kept in the order of the grid's columns, since a position in this list serves as the model
    // column.
    const QStringList gridFields{u"Teleph"_s, u"Status"_s, u"Name"_s};
    const bool inGrid = gridFields.contains(field);
    if (inGrid || field == u"DBMemo1"_s) {
        f.Button10->click();
        QVERIFY(f.Button11->isEnabled());
        if (inGrid) {
            QTableView *cells = f.DBGrid1->tableView();
            const QRect cell = cells->visualRect(f.DBGrid1->model()->index(0, int(gridFields.indexOf(field))));
            // An item view takes its mouse input through the viewport, and visualRect() returns
            // viewport coordinates, so the click goes there.
            QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cell.center());
            QVERIFY(cells->hasFocus() || f.DBGrid1->isAncestorOf(QApplication::focusWidget()));
        } else {
            QTest::mouseClick(f.DBMemo1->viewport(), Qt::LeftButton);
            QVERIFY(f.DBMemo1->hasFocus());
            // Selects the stored note so that typing replaces it; otherwise the saved text would
            // hold both.
            f.DBMemo1->selectAll();
        }
    } else {
        f.Button3->click();
        QVERIFY(f.Button4->isEnabled());
        QWidget *entry = f.findChild<QWidget *>(field);
        QVERIFY(entry);
        entry->setFocus();
    }

    const QString typed = u"8-916 555.12"_s;
    // Keys queued for a widget go to that widget even if focus moves meanwhile, for example into a
    // cell editor the first key opens. Keys queued for the window are passed on to whatever has
    // focus when they arrive.
    if (delivery == u"clicks"_s)
        QTest::keyClicks(QApplication::focusWidget(), typed);
    else if (delivery == u"focus"_s)
        Keyboard::postKeys(QApplication::focusWidget(), typed);
    else
        Keyboard::postKeys(f.windowHandle(), typed);

    if (field == u"Edit2"_s)
        QCOMPARE(f.Edit2->text(), typed);
    else if (field == u"ComboBox1"_s)
        QCOMPARE(f.ComboBox1->currentText(), typed);
    else if (field == u"Edit3"_s)
        QCOMPARE(f.Edit3->text(), typed);
    else if (field == u"Memo1"_s)
        QCOMPARE(f.Memo1->toPlainText(), typed);
    else {
        // In edit mode the text may still be pending in the view, so it is written before the
        // store is read. The entry controls above are compared directly, as nothing is saved
        // there.
        f.Table1->commitPending();
        QCOMPARE(w.reg.stored(num, inGrid ? field : u"Address"_s), typed);
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included after it.
QTEST_MAIN(RegisterWindowTest)
#include "tst_registerwindow.moc"
