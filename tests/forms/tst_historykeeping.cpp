#include "forms/HistoryKeepingDialog.h"
#include "store/history/HistoryPruning.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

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
};

void HistoryKeepingTest::savesTheRegistersSetting()
{
    FakeMessages messages;
    RegisterFixture reg;
    {
        HistoryKeepingDialog dialog(reg.db());
        QCOMPARE(dialog.daysBox->value(), 365);
        QCOMPARE(dialog.versionsBox->value(), 0);
        QCOMPARE(dialog.versionsBox->text(), u"все"_s);
        dialog.daysBox->setValue(30);
        dialog.versionsBox->setValue(5);
        QTest::mouseClick(dialog.applyButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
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
    reg.refuse(u"NoKeeping"_s, u"AgenstvoHistoryKeeping"_s, u"UPDATE"_s, u"TRUE"_s, u"отказ"_s);
    HistoryKeepingDialog dialog(reg.db());
    dialog.daysBox->setValue(10);
    QTest::mouseClick(dialog.applyButton, Qt::LeftButton);
    QCOMPARE(messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(dialog.result() != int(QDialog::Accepted));
    QCOMPARE(HistoryPruning::keeping(reg.db()).days, 365);
}

QTEST_MAIN(HistoryKeepingTest)
#include "tst_historykeeping.moc"
