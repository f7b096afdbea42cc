/*
 * Checks the dialog that sets how long the history of rows is kept, by days and by number of
 * versions. The tests work its boxes and button, then read the setting back with
 * HistoryPruning::keeping, so they judge what the register stores and not what the dialog shows.
 * They cover a save, a save the database refuses, and opening from the main window's menu.
 */
#include "forms/HistoryKeepingDialog.h"
#include "forms/Unit1.h"
#include "forms/WindowSet.h"
#include "store/history/HistoryPruning.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"
#include "support/WhenModal.h"

#include <QAction>

#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace Qt::StringLiterals;

class HistoryKeepingTest : public QObject
{
    Q_OBJECT

private slots:
    void savesTheRegistersSetting();
    void aFailedSaveIsToldAndTheDialogStays();
    void theServiceMenuOpensIt();
};

void HistoryKeepingTest::savesTheRegistersSetting()
{
    FakeMessages messages;
    RegisterFixture reg;
    {
        HistoryKeepingDialog dialog(reg.db());
        // A fresh register starts at 365 days and 0 versions, where 0 means no limit and is shown
        // as a word.
        QCOMPARE(dialog.daysBox->value(), 365);
        QCOMPARE(dialog.versionsBox->value(), 0);
        QCOMPARE(dialog.versionsBox->text(), u"все"_s);
        dialog.daysBox->setValue(30);
        dialog.versionsBox->setValue(5);
        QTest::mouseClick(dialog.applyButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // Opening the register anew proves the values were stored and not just held in memory.
    reg.reopen();
    QCOMPARE(HistoryPruning::keeping(reg.db()).days, 30);
    QCOMPARE(HistoryPruning::keeping(reg.db()).versions, 5);
    HistoryKeepingDialog off(reg.db());
    off.daysBox->setValue(0);
    QCOMPARE(off.daysBox->text(), u"не вести историю"_s);
    QVERIFY(off.apply());
    QCOMPARE(HistoryPruning::keeping(reg.db()).days, 0);
    // Kept off, a change leaves no entry.
    reg.runAsAnotherProgram(u"INSERT INTO Agenstvo (Teleph, Name) VALUES ('1', 'а'); UPDATE Agenstvo SET Name = 'б'"_s);
    QCOMPARE(reg.count(u"AgenstvoHistory"_s), 0);
    QVERIFY(messages.texts(FakeMessages::Kind::Error).isEmpty());
}

void HistoryKeepingTest::aFailedSaveIsToldAndTheDialogStays()
{
    FakeMessages messages;
    RegisterFixture reg;
    // Set before the dialog is built: reading the setting still works and only the UPDATE made by
    // the save fails.
    reg.refuse(u"NoKeeping"_s, u"AgenstvoHistoryKeeping"_s, u"UPDATE"_s, u"TRUE"_s, u"отказ"_s);
    HistoryKeepingDialog dialog(reg.db());
    dialog.daysBox->setValue(10);
    QTest::mouseClick(dialog.applyButton, Qt::LeftButton);
    QCOMPARE(messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(dialog.result() != int(QDialog::Accepted));
    QCOMPARE(HistoryPruning::keeping(reg.db()).days, 365);
}

void HistoryKeepingTest::theServiceMenuOpensIt()
{
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows(reg.db());
    auto *command = windows.Form1->findChild<QAction *>(u"HistoryKeepingCommand"_s);
    QVERIFY(command);
    bool seen = false;
    // Arranged before the trigger, which does not return until the modal dialog closes; seen
    // proves that the callback ran.
    whenModal(
        windows.Form1, u"HistoryKeepingDialog"_s,
        [](QWidget &dialog) {
            auto &keeping = static_cast<HistoryKeepingDialog &>(dialog);
            keeping.versionsBox->setValue(7);
            keeping.applyButton->click();
        },
        seen);
    command->trigger();
    QVERIFY(seen);
    QCOMPARE(HistoryPruning::keeping(reg.db()).versions, 7);
}

QTEST_MAIN(HistoryKeepingTest)
#include "tst_historykeeping.moc"
