/*
 * Builds the six windows over a register with an added row, asks Qt's accessibility interface what
 * each control is called, and walks the windows with real Tab key presses. The data functions name
 * windows and controls as text; formNamed and findChild turn these into objects. All tests share
 * the one WindowSet made in initTestCase, so a window shown by a test is hidden again at its end.
 */
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "forms/WindowSet.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Matches the object name exactly, as in "Form3", and returns null for an unknown one, which the
// callers check before use.
Form *formNamed(WindowSet &windows, const QString &name)
{
    // The element type is spelled out because the members may be pointers to different form
    // classes, from which no common type would be deduced.
    for (Form *form : std::initializer_list<Form *>{windows.Form1, windows.Form2, windows.Form3, windows.Form4,
                                                    windows.Form5, windows.Form6}) {
        if (form->objectName() == name)
            return form;
    }
    return nullptr;
}

// The window's own controls that can take the focus; the parts Qt builds inside them carry no names.
QList<QWidget *> focusableControls(Form *form)
{
    QList<QWidget *> controls;
    for (QWidget *widget : form->client()->findChildren<QWidget *>()) {
        // Some inner parts do have names, such as the tab bar qt_tabwidget_tabbar, hence the
        // prefix test. Controls that take focus by click alone are kept, since they need a name
        // too.
        if (widget->focusPolicy() != Qt::NoFocus && !widget->objectName().isEmpty() &&
            !widget->objectName().startsWith(u"qt_"_s))
            controls.append(widget);
    }
    return controls;
}

QString spokenName(QWidget *widget)
{
    // Qt keeps and owns the interface, so it isn't deleted here. A widget without one yields an
    // empty string and so counts as unnamed.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

} // namespace

// What a screen reader says for every control, and Tab moving through each window as the window orders it.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void namesComeFromTheLabels_data();
    void namesComeFromTheLabels();
    void tabFollowsTheWindowsOrder_data();
    void tabFollowsTheWindowsOrder();

private:
    RegisterFixture m_reg;
    FakeMessages m_messages;
    // Declared last so that it is destroyed first, while the register its windows read from still
    // exists.
    std::unique_ptr<WindowSet> m_windows;
};

void AccessibilityTest::initTestCase()
{
    m_reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s);
    m_windows = std::make_unique<WindowSet>(m_reg.db());
}

void AccessibilityTest::everyControlHasAName_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"Form1", "Form2", "Form3", "Form4", "Form5", "Form6"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void AccessibilityTest::everyControlHasAName()
{
    QFETCH(QString, form);
    Form *window = formNamed(*m_windows, form);
    QVERIFY(window);
    // Gathers the names before failing, so one run reports every unnamed control of the window.
    QStringList unnamed;
    const QList<QWidget *> controls = focusableControls(window);
    for (QWidget *control : controls) {
        if (spokenName(control).isEmpty())
            unnamed.append(control->objectName());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    // Without this an empty list would pass the check above unnoticed. Form6 is exempt and may
    // have no such control.
    if (form != u"Form6"_s)
        QVERIFY(!controls.isEmpty());
}

void AccessibilityTest::namesComeFromTheLabels_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("lookup input") << u"Form1"_s << u"Edit2"_s << u"Введите номер телефона"_s;
    QTest::newRow("lookup phones") << u"Form1"_s << u"DBEdit1"_s << u"Телефоны"_s;
    QTest::newRow("lookup button") << u"Form1"_s << u"Button1"_s << u"Найти"_s;
    QTest::newRow("lookup first row") << u"Form1"_s << u"Button4"_s << u"В начало"_s;
    QTest::newRow("register status") << u"Form2"_s << u"ComboBox1"_s << u"Статус посредника"_s;
    QTest::newRow("selection name") << u"Form3"_s << u"DBEdit2"_s << u"Название (имя)"_s;
    QTest::newRow("information count") << u"Form5"_s << u"Edit1"_s << u"Кол-во записей"_s;
    QTest::newRow("information status search") << u"Form5"_s << u"Edit5"_s << u"Поиск по статусу"_s;
    // Expects a name in two parts, the filter and, after a colon, what the button does to it.
    QTest::newRow("information name filter off") << u"Form5"_s << u"Button13"_s
                                                 << u"Фильтр по имени/названию: очистить"_s;
}

void AccessibilityTest::namesComeFromTheLabels()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);
    Form *window = formNamed(*m_windows, form);
    QVERIFY(window);
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(spokenName(widget), name);
}

void AccessibilityTest::tabFollowsTheWindowsOrder_data()
{
    QTest::addColumn<QString>("form");
    // A window listed here must have more than three Tab stops, or the test fails.
    for (const char *form : {"Form1", "Form2", "Form3", "Form5"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void AccessibilityTest::tabFollowsTheWindowsOrder()
{
    QFETCH(QString, form);
    Form *window = formNamed(*m_windows, form);
    QVERIFY(window);
    // Must come before the chain is filtered: isVisible is false for the controls of a hidden
    // window, and only an active window gives its controls the focus.
    window->showForm();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QList<QWidget *> expected;
    for (QWidget *control : window->tabChain()) {
        // Keeps the controls Tab can stop at now. StrongFocus contains the TabFocus bit and
        // passes; ClickFocus doesn't.
        if (control->isEnabled() && control->isVisible() && (control->focusPolicy() & Qt::TabFocus))
            expected.append(control);
    }
    // Also guards the calls to first() below, which need a list that isn't empty.
    QVERIFY(expected.size() > 3);
    expected.first()->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    // One press for each control, the last leading back to the start: with four controls A to D,
    // visited becomes A, B, C, D, A.
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The page control's tab bar takes a stop of its own between the end and the start.
        if (QApplication::focusWidget()->objectName() == u"qt_tabwidget_tabbar"_s)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Asked again, because the extra press above may have moved the focus on.
        QWidget *focused = QApplication::focusWidget();
        // A combo box's edit takes the focus for it.
        if (focused && focused->parentWidget() && focused->objectName().isEmpty())
            focused = focused->parentWidget();
        // A lost focus is recorded as an entry, so it shows up as a mismatch in the comparison.
        visited.append(focused ? focused->objectName() : u"<none>"_s);
    }
    QStringList order;
    for (QWidget *control : expected)
        order.append(control->objectName());
    order.append(order.first()); // round to the start
    QCOMPARE(visited, order);
    // Leaves the screen to the window of the next data row, which has to become active itself.
    window->hide();
}

// Widgets and focus need a full QApplication, which this macro creates.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
