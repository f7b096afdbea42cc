/*
 * Drives a real Form window through its life: show, resize, Enter, command keys, failure and
 * close. ProbeForm's hooks and handlers only count, record or throw on request, so the tests
 * compare counters before and after an action instead of watching the screen. Controls are found
 * by object name and read through type-neutral helpers, which lets one data table run the same
 * steps on line edits, memos and combo boxes. Tests that send keys first show and activate the
 * form, because focus takes effect only in an active window. Tests that expect a failure create
 * FakeMessages before the failing action, so that the error text is recorded for comparison.
 */
#include "store/StoreError.h"
#include "support/FakeMessages.h"
#include "support/ShownForm.h"
#include "widgets/DBComboBox.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBMemo.h"
#include "widgets/Form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A window with the pieces the hooks, default buttons and commands act on, and counters for each.
class ProbeForm : public Form
{
public:
    ProbeForm()
    {
        setObjectName(u"ProbeForm"_s);
        setOuterSize(529, 398);
        // Pins the width at 529 and gives the height a floor of 398. The final 0 sets no upper
        // limit on height: outerSizeHoldsToLimits expects a request for 529x600 to be kept.
        setOuterConstraints(529, 529, 398, 0);

        edit = addEdit(u"Edit2"_s, {8, 84, 153, 21});
        find = addButton(u"Button1"_s, {168, 82, 57, 25}, u"Найти"_s);
        clear = addButton(u"Button2"_s, {8, 112, 105, 17}, u"Очистить/Обновить"_s);
        memo = place(new QPlainTextEdit, u"Memo"_s, {8, 140, 145, 71});
        // The name passed here is the one focusTarget looks up later, so it has to match the names
        // in the data tables.
        readOnlyMemo = place(new QPlainTextEdit(u"только чтение"_s), u"ReadOnlyMemo"_s, {160, 140, 145, 71});
        readOnlyMemo->setReadOnly(true);
        combo = place(new QComboBox, u"Combo"_s, {320, 140, 145, 21});
        // Adding items to an empty combo box selects the first one, which is why the Enter table
        // expects u"Агенство" although nothing was typed. The editable combo box gets no items and
        // starts empty.
        combo->addItems({u"Агенство"_s, u"Посредник"_s});
        editableCombo = place(new QComboBox, u"EditableCombo"_s, {320, 170, 145, 21});
        editableCombo->setEditable(true);

        setDefaultMarked(find, true);
        onClicked(find, [this] { ++findClicks; });
        onClicked(clear, [this] { ++clearClicks; });

        QMenu *functions = addSubmenu(menuBar(), u"N3"_s, u"Функции"_s);
        // Passing a button instead of a lambda ties the command to that button's handler, so a run
        // of N8 shows up in findClicks and a run of N9 in clearClicks.
        N8 = addCommand(functions, u"N8"_s, u"Найти"_s, Qt::CTRL | Qt::Key_A, find);
        N9 = addCommand(functions, u"N9"_s, u"Очистить/Обновить"_s, Qt::CTRL | Qt::Key_S, clear);
        // This command sits directly on the menu bar, not in the submenu, and its key is also the
        // undo key of the text controls, so it competes with them for Ctrl+Z.
        undoCommand = addCommand(menuBar(), u"N1"_s, u"Закрыть (Ctrl+Z)"_s, Qt::CTRL | Qt::Key_Z,
                                 [this] { ++undoRuns; });
        helpCommand = addCommand(menuBar(), u"N2"_s, u"Помощь (F1)"_s, Qt::Key_F1, [this] { ++helpRuns; });
        firstCommand = addCommand(functions, u"Ctrl11"_s, u"В начало "_s, Qt::CTRL | Qt::Key_F1,
                                  [this] { ++firstRuns; });
        failingCommand = addCommand(functions, u"N10"_s, u"Редактировать"_s, Qt::CTRL | Qt::Key_E, [this] {
            // The two increments bracket the throw. A run that stops at the exception adds 1; one
            // that somehow carried on would add 2.
            ++failingRuns;
            throw StoreError(u"Таблица занята"_s);
            ++failingRuns;
        });
    }

    void FormShow() override
    {
        // Counted before the possible throw, so a show whose hook fails still counts as one show.
        ++shows;
        if (failShow)
            throw StoreError(u"Нет таблицы Agenstvo"_s);
    }
    void FormResize() override { resizedOuterHeight = outerHeight(); }
    void FormClose(bool &allow) override
    {
        // The request is counted first, and on a throw allow keeps whatever value the caller gave
        // it. Refusing the close in that case is therefore up to the form, which
        // failingHooksShowErrorAndRefuseClose checks.
        ++closeRequests;
        if (failClose)
            throw StoreError(u"Ошибка записи"_s);
        allow = allowClose;
    }

    QLineEdit *edit;
    QPushButton *find;
    QPushButton *clear;
    QPlainTextEdit *memo;
    QPlainTextEdit *readOnlyMemo;
    QComboBox *combo;
    QComboBox *editableCombo;
    QAction *N8;
    QAction *N9;
    QAction *undoCommand;
    QAction *helpCommand;
    QAction *firstCommand;
    QAction *failingCommand;

    int shows = 0;
    int closeRequests = 0;
    int findClicks = 0;
    int clearClicks = 0;
    int undoRuns = 0;
    int helpRuns = 0;
    int firstRuns = 0;
    int failingRuns = 0;
    int resizedOuterHeight = 0;
    bool allowClose = true;
    bool failShow = false;
    bool failClose = false;
};

// Gives keyboard focus to the control with this object name and returns it as the target for key
// events. The name must be one set in ProbeForm's constructor, since findChild returns null for an
// unknown name. The form should already be active, or the focus is only remembered for later.
QWidget *focusTarget(ProbeForm &form, const QString &name)
{
    auto *widget = form.findChild<QWidget *>(name);
    widget->setFocus();
    return widget;
}

// Reads the text by trying each supported control type in turn; any other widget yields an empty
// string. A memo's line breaks come back as '\n', so "12" followed by Enter reads as "12\n".
QString textOf(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    return {};
}

bool hasSelection(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->hasSelectedText();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->textCursor().hasSelection();
    // Only an editable combo box has a line edit; for a plain one the pointer is null and the
    // answer is false.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->lineEdit() && combo->lineEdit()->hasSelectedText();
    return false;
}

} // namespace

class FormTest : public QObject
{
    Q_OBJECT

private slots:
    void showHookRunsOnlyFromHiddenToShown();
    void firstShowCentresOnScreen();
    void outerSizeHoldsToLimits_data();
    void outerSizeHoldsToLimits();
    void outerSizeBeforeShow();
    void closeRunsHookOnEveryPath_data();
    void closeRunsHookOnEveryPath();
    void failingHooksShowErrorAndRefuseClose();
    void mainFormCloseEndsEventLoop();
    void enterClicksDefaultButton_data();
    void enterClicksDefaultButton();
    void enterSkipsDisabledMarkedButtons();
    void enterInFocusedButtonClicksThatButton();
    void commandKeysWinOverFocusedControl_data();
    void commandKeysWinOverFocusedControl();
    void commandWithDisabledButtonStillRunsHandler();
    void failingCommandStopsAndShowsError();
    void controlFailuresGoToErrorBox();
};

void FormTest::showHookRunsOnlyFromHiddenToShown()
{
    ProbeForm form;
    QCOMPARE(form.shows, 0);
    QVERIFY(showAndActivate(form));
    QCOMPARE(form.shows, 1);

    // Both calls reach a window that is already visible, so the hook must stay silent whether the
    // call is showForm() or Qt's own show().
    form.showForm();
    form.show();
    QCOMPARE(form.shows, 1);
    QVERIFY(form.isVisible());

    // Closing only hides this form, so the next showForm() is again a change from hidden to shown
    // and counts. The plain hide() further down proves the same without going through the close
    // hook.
    QVERIFY(form.close());
    form.showForm();
    QCOMPARE(form.shows, 2);

    form.hide();
    form.showForm();
    QCOMPARE(form.shows, 3);
}

void FormTest::firstShowCentresOnScreen()
{
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    const QPoint delta = form.frameGeometry().center() - screenCentre;
    // Integer centres can be off by a pixel when one size is odd and the other even. The limit
    // covers both axes together: an offset of (1, 0) has length 1 and passes, (1, 1) has length 2
    // and fails.
    QVERIFY2(delta.manhattanLength() <= 1,
             qPrintable(u"off centre by %1, %2"_s.arg(delta.x()).arg(delta.y())));
}

void FormTest::outerSizeHoldsToLimits_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("as created") << QSize(529, 398) << QSize(529, 398);
    QTest::newRow("taller") << QSize(529, 600) << QSize(529, 600);
    // Minimum and maximum width are both 529, so 700 and 300 end at the same width while the
    // height of 450, above the floor, passes through.
    QTest::newRow("wider and narrower are held at 529") << QSize(700, 450) << QSize(529, 450);
    QTest::newRow("narrower") << QSize(300, 450) << QSize(529, 450);
    QTest::newRow("lower than 398") << QSize(529, 200) << QSize(529, 398);
}

// Offscreen windows get a frame once shown, so this also checks that the sizes follow the frame.
void FormTest::outerSizeHoldsToLimits()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    QCOMPARE(QSize(form.outerWidth(), form.outerHeight()), QSize(529, 398));

    form.setOuterSize(requested.width(), requested.height());
    QCOMPARE(QSize(form.outerWidth(), form.outerHeight()), expected);
    // The hook must have seen the height after the limits were applied: a request for 529x200 has
    // to leave 398 here, not 200.
    QCOMPARE(form.resizedOuterHeight, expected.height());
}

// Sizes set while the window has no frame yet must read back unchanged and still hold once it is
// shown. A height of 500 is used because it differs from the constructor's 398, so a fallback to
// the old size would be noticed.
void FormTest::outerSizeBeforeShow()
{
    ProbeForm form;
    QCOMPARE(QSize(form.outerWidth(), form.outerHeight()), QSize(529, 398));
    form.setOuterSize(529, 500);
    QCOMPARE(form.outerHeight(), 500);
    QVERIFY(showAndActivate(form));
    QCOMPARE(QSize(form.outerWidth(), form.outerHeight()), QSize(529, 500));
    // The control keeps the position and size it was created with, relative to client(), although
    // the form grew by 102 pixels in height.
    QCOMPARE(form.client()->findChild<QLineEdit *>(u"Edit2"_s)->geometry(), QRect(8, 84, 153, 21));
}

void FormTest::closeRunsHookOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allow");
    // Two answers times two paths give four rows; the suffix keeps the row names distinct.
    for (const bool allow : {true, false}) {
        const QString suffix = allow ? u", allowed"_s : u", refused"_s;
        QTest::newRow(qPrintable(u"close()"_s + suffix)) << u"close"_s << allow;
        QTest::newRow(qPrintable(u"window system close box"_s + suffix)) << u"window"_s << allow;
    }
}

void FormTest::closeRunsHookOnEveryPath()
{
    QFETCH(QString, path);
    QFETCH(bool, allow);
    // Held through QPointer so that the test can tell a hidden form from a deleted one: the
    // pointer turns null if closing destroys the object.
    QPointer<ProbeForm> form = new ProbeForm;
    form->allowClose = allow;
    QVERIFY(showAndActivate(*form));

    // close() enters through the widget, while the window handle takes the route of the system's
    // close box. The handle exists only once the native window has been created, so the form must
    // be shown before this.
    if (path == u"close"_s)
        form->close();
    else
        form->windowHandle()->close();
    // Deletion by deleteLater() waits for the event loop. Delivering those events now makes such a
    // deletion visible to the null check that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(form);
    QCOMPARE(form->closeRequests, 1);
    QCOMPARE(form->isVisible(), !allow);
    delete form;
}

void FormTest::failingHooksShowErrorAndRefuseClose()
{
    FakeMessages messages;
    ProbeForm form;
    form.failShow = true;
    // The window still appears although its show hook throws; the failure only adds an error box.
    QVERIFY(showAndActivate(form));
    QCOMPARE(messages.texts(FakeMessages::Kind::Error), QStringList{u"Нет таблицы Agenstvo"_s});

    form.failClose = true;
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    // The list accumulates over the whole test, so the show error stays first and the close error
    // follows it.
    QCOMPARE(messages.texts(FakeMessages::Kind::Error),
             (QStringList{u"Нет таблицы Agenstvo"_s, u"Ошибка записи"_s}));
}

void FormTest::mainFormCloseEndsEventLoop()
{
    ProbeForm secondary;
    // A second window that would refuse to close stays open throughout. The loop therefore can't
    // end because the last window closed; it has to end because the main form did.
    secondary.allowClose = false;
    secondary.show();
    ProbeForm main;
    main.setMainForm(true);
    main.show();

    // A zero timer fires only once the event loop runs, so the close happens inside exec() and not
    // before it.
    QTimer::singleShot(0, &main, [&main] { main.close(); });
    // Only a safety net against a hang: the close above ends the loop with 0 at once.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(main.closeRequests, 1);
    // The second form must not even be asked, otherwise its refusal could hold up the end of the
    // program.
    QCOMPARE(secondary.closeRequests, 0);
    QVERIFY(secondary.isVisible());
}

void FormTest::enterClicksDefaultButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("findClicks");
    QTest::addColumn<QString>("textAfter");
    // Stored as int because the test table checks that a value's type matches its column, and the
    // enum is a different type.
    const int ret = Qt::Key_Return;
    QTest::newRow("line edit, Return") << u"Edit2"_s << ret << u"12"_s << 1 << u"12"_s;
    QTest::newRow("line edit, keypad Enter") << u"Edit2"_s << int(Qt::Key_Enter) << u"12"_s << 1 << u"12"_s;
    QTest::newRow("closed combo box") << u"Combo"_s << ret << QString() << 1 << u"Агенство"_s;
    QTest::newRow("editable combo box") << u"EditableCombo"_s << ret << u"12"_s << 1 << u"12"_s;
    QTest::newRow("read-only memo") << u"ReadOnlyMemo"_s << ret << QString() << 1 << u"только чтение"_s;
    // The one row with no click: an editable memo needs Enter for itself, while the read-only memo
    // above lets it reach the default button.
    QTest::newRow("memo takes Enter as a new line") << u"Memo"_s << ret << u"12"_s << 0 << u"12\n"_s;
}

void FormTest::enterClicksDefaultButton()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, findClicks);
    QFETCH(QString, textAfter);
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    QWidget *target = focusTarget(form, control);
    // An empty string sends no keys, which suits the rows whose control takes no typing. The check
    // after it makes sure that ordinary characters don't click the button.
    QTest::keyClicks(target, typed);
    QCOMPARE(form.findClicks, 0);

    // Keypad Enter carries the keypad modifier on a real keyboard, so the simulated key does too.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(form.findClicks, findClicks);
    QCOMPARE(form.clearClicks, 0);
    QCOMPARE(textOf(target), textAfter);
}

// With two marked buttons, Enter goes to one that is both marked and enabled. The test narrows the
// choice step by step: first only clear qualifies, then neither, and finally find is enabled but
// unmarked while clear is marked but disabled, so Enter does nothing.
void FormTest::enterSkipsDisabledMarkedButtons()
{
    ProbeForm form;
    form.setDefaultMarked(form.clear, true);
    QVERIFY(form.isDefaultMarked(form.find) && form.isDefaultMarked(form.clear));
    QVERIFY(showAndActivate(form));
    form.edit->setFocus();

    form.find->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(form.findClicks, 0);
    QCOMPARE(form.clearClicks, 1);

    form.clear->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(form.findClicks, 0);
    QCOMPARE(form.clearClicks, 1);

    form.find->setEnabled(true);
    form.setDefaultMarked(form.find, false);
    // Removing the mark must also drop Qt's own default flag, or Qt could still treat the button
    // as the default.
    QVERIFY(!form.find->isDefault());
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(form.findClicks, 0);
}

// Focus on a button outranks the default mark: Enter on clear must not reach find, which is the
// marked one.
void FormTest::enterInFocusedButtonClicksThatButton()
{
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    form.clear->setFocus();
    QTest::keyClick(form.clear, Qt::Key_Return);
    QCOMPARE(form.clearClicks, 1);
    QCOMPARE(form.findClicks, 0);

    form.find->setFocus();
    QTest::keyClick(form.find, Qt::Key_Return);
    QCOMPARE(form.findClicks, 1);
    QCOMPARE(form.clearClicks, 1);
}

void FormTest::commandKeysWinOverFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("runs");

    const QList<std::pair<QString, QKeySequence>> keys = {
        {u"Ctrl+Z"_s, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {u"Ctrl+A"_s, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {u"Ctrl+S"_s, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {u"F1"_s, QKeySequence(Qt::Key_F1)},
        {u"Ctrl+F1"_s, QKeySequence(Qt::CTRL | Qt::Key_F1)},
    };
    // Three controls, five keys and two states make 30 rows. A disabled command expects 0 runs, an
    // enabled one 1.
    for (const QString &control : {u"Edit2"_s, u"Memo"_s, u"EditableCombo"_s}) {
        for (const auto &[name, key] : keys) {
            for (const bool enabled : {true, false}) {
                QTest::newRow(
                    qPrintable(u"%1 in %2, %3"_s.arg(name, control, enabled ? u"enabled"_s : u"disabled"_s)))
                    << control << key << enabled << (enabled ? 1 : 0);
            }
        }
    }
}

// Each key is also an editing key of the control (undo, select all) or a plain one; either way the text and
// selection must stay as they were, and only an enabled command may run, once.
void FormTest::commandKeysWinOverFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(QKeySequence, key);
    QFETCH(bool, enabled);
    QFETCH(int, runs);
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    // A QKeySequence can hold several combinations; each one here has a single combination, so the
    // first element is the whole shortcut.
    QAction *command = form.commandFor(key[0]);
    QVERIFY(command);
    command->setEnabled(enabled);
    QWidget *target = focusTarget(form, control);
    // Typing gives the control something to undo and to select. If Ctrl+Z or Ctrl+A got through to
    // it, even with the command disabled, the text or the selection would change.
    QTest::keyClicks(target, u"12-34"_s);
    QVERIFY(!hasSelection(target));

    QTest::keySequence(target, key);

    QCOMPARE(textOf(target), u"12-34"_s);
    QVERIFY(!hasSelection(target));
    // Summing the counters also catches a key that runs the wrong command or runs two; checking
    // one counter would miss that.
    const int ran = form.undoRuns + form.helpRuns + form.firstRuns + form.findClicks + form.clearClicks;
    QCOMPARE(ran, runs);
    QVERIFY(form.isVisible());
}

// The command's own enabled state decides, not the button's. Qt's click() does nothing on a
// disabled button, so a count of 1 shows that the handler runs without depending on it.
void FormTest::commandWithDisabledButtonStillRunsHandler()
{
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    form.edit->setFocus();
    form.find->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form.findClicks, 1);

    form.N8->setEnabled(false);
    form.find->setEnabled(true);
    QTest::keyClick(form.edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form.findClicks, 1);
    // trigger() has no effect on a disabled action, so the menu path is blocked just like the key.
    form.N8->trigger();
    QCOMPARE(form.findClicks, 1);
}

void FormTest::failingCommandStopsAndShowsError()
{
    FakeMessages messages;
    ProbeForm form;
    QVERIFY(showAndActivate(form));
    form.edit->setFocus();
    QTest::keyClick(form.edit, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(form.failingRuns, 1);
    QCOMPARE(messages.texts(FakeMessages::Kind::Error), QStringList{u"Таблица занята"_s});

    // The second run comes through the action instead of the key and must be caught the same way.
    // One more increment and one more box show that an earlier failure doesn't block the command.
    form.failingCommand->trigger();
    QCOMPARE(form.failingRuns, 2);
    QCOMPARE(messages.shown().size(), 2);
}

// Each kind of data-aware control reports its own failures; the form shows each in its error box, once.
void FormTest::controlFailuresGoToErrorBox()
{
    FakeMessages messages;
    Form form;
    auto *edit = form.place(new DBEdit, u"DBEdit1"_s, {8, 8, 100, 21});
    auto *memo = form.place(new DBMemo, u"DBMemo1"_s, {8, 32, 100, 60});
    auto *combo = form.place(new DBComboBox, u"DBComboBox1"_s, {8, 96, 100, 21});
    auto *grid = form.place(new DBGrid, u"DBGrid1"_s, {120, 8, 300, 120});
    form.reportStoreFailures(edit, memo, combo, grid);

    // The signals are emitted by hand, so no table or store is needed and each control gets a text
    // of its own that can be recognised in the list.
    emit edit->storeFailed(u"Таблица занята"_s);
    emit memo->storeFailed(u"Ошибка записи"_s);
    emit combo->storeFailed(u"Нет доступа"_s);
    emit grid->storeFailed(u"Нет места на диске"_s);

    QCOMPARE(messages.texts(FakeMessages::Kind::Error),
             (QStringList{u"Таблица занята"_s, u"Ошибка записи"_s, u"Нет доступа"_s, u"Нет места на диске"_s}));
    // The total over all kinds of message is 4, so no failure was shown twice or in another sort
    // of box.
    QCOMPARE(messages.shown().size(), 4);
}

QTEST_MAIN(FormTest)
#include "tst_form.moc"
