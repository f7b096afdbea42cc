#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/WindowSet.h"
#include "support/FakeMessages.h"
#include "support/Keyboard.h"
#include "support/RegisterFixture.h"
#include "support/EndingSignals.h"
#include "widgets/DBMemo.h"
#include "widgets/TerminationSignals.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

// A logout, a shutdown or kill ends the program as the operator's close of the lookup window does: the row
// being typed is saved, and the windows close.
class TerminationTest : public QObject
{
    Q_OBJECT
private slots:
    void signalSavesTheRowBeingTyped_data();
    void signalSavesTheRowBeingTyped();
    void signalBeforeTheWindowsEndsThemAtOnce();
};

void TerminationTest::signalSavesTheRowBeingTyped_data()
{
    addEndingSignals();
}

void TerminationTest::signalSavesTheRowBeingTyped()
{
    QFETCH(int, signalNumber);
    FakeMessages messages;
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s, u"старый адрес"_s);
    TerminationSignals ends;
    WindowSet windows(reg.db());
    windows.Form1->showForm();
    TForm2 &form = *windows.Form2;
    form.showForm();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button10->click();
    QTest::mouseClick(form.DBMemo1->viewport(), Qt::LeftButton);
    QVERIFY(form.DBMemo1->hasFocus());
    form.DBMemo1->selectAll();
    Keyboard::typeText(QApplication::focusWidget(), u"новый адрес"_s);
    QVERIFY(form.isInEditMode());
    QCOMPARE(reg.stored(num, u"Address"_s), u"старый адрес"_s);

    QCOMPARE(std::raise(signalNumber), 0);
    QCOMPARE(windows.run(ends), 0);
    QCOMPARE(reg.stored(num, u"Address"_s), u"новый адрес"_s);
    QVERIFY(!windows.Form1->isVisible());
    QCOMPARE(messages.texts(), QStringList());
}

// One that comes while the register opens: the windows, once made, end without waiting for the operator.
void TerminationTest::signalBeforeTheWindowsEndsThemAtOnce()
{
    RegisterFixture reg;
    TerminationSignals ends;
    QCOMPARE(std::raise(SIGTERM), 0);
    QTRY_VERIFY(ends.hasArrived());
    WindowSet windows(reg.db());
    windows.Form1->showForm();
    QCOMPARE(windows.run(ends), 0);
}

QTEST_MAIN(TerminationTest)
#include "tst_termination.moc"
