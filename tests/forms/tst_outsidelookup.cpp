#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "store/views/TableView.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Busy { AddingRow, EditMode, InfoEditMode, SelectionEditing, RowBeingEdited, ModalDialog };

} // namespace

// A number handed over from outside the program is searched as a click on "Найти" would search it, unless
// the operator is busy elsewhere in the program: then it only waits in the input. What the operator had
// typed into the input is never lost.
class OutsideLookupTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchesAsAClickWould();
    void waitsWhileTheOperatorIsBusy_data();
    void waitsWhileTheOperatorIsBusy();
    void typedTextComesBack();
    void waitsUntilTheSelectionIsLeft();
    void callFindsTheNumberInAnyForm();

private:
    QSet<qint64> marked();
    bool inSelectionState() const { return m_form->Button2->isEnabled() && !m_form->Edit2->isEnabled(); }

    std::unique_ptr<RegisterFixture> m_reg;
    std::unique_ptr<FakeMessages> m_messages;
    std::unique_ptr<WindowSet> m_windows;
    TForm1 *m_form = nullptr;
};

void OutsideLookupTest::init()
{
    m_reg = std::make_unique<RegisterFixture>();
    m_reg->addRow(u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s);
    m_reg->addRow(u"444-55-66"_s, u"Частное лицо"_s, u"Бета"_s);
    m_messages = std::make_unique<FakeMessages>();
    m_windows = std::make_unique<WindowSet>(m_reg->db());
    m_form = m_windows->Form1;
    m_form->showForm();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void OutsideLookupTest::cleanup()
{
    m_windows.reset();
    m_messages.reset();
    m_reg.reset();
}

QSet<qint64> OutsideLookupTest::marked()
{
    QSet<qint64> nums;
    QSqlQuery query = m_reg->db().prepare(u"SELECT Num FROM Agenstvo WHERE Sel = '1'"_s);
    m_reg->db().execPrepared(query, {});
    while (query.next())
        nums.insert(query.value(0).toLongLong());
    return nums;
}

void OutsideLookupTest::searchesAsAClickWould()
{
    QCOMPARE(m_form->lookUpFromOutside(u"111 22 33"_s), TForm1::OutsideLookup::Searching);
    QTRY_VERIFY(inSelectionState());
    QCOMPARE(m_form->Edit2->text(), u"111 22 33"_s);
    QCOMPARE(marked(), QSet<qint64>{1});

    // From a shown selection the window goes back to the register first, as the operator would.
    QCOMPARE(m_form->lookUpFromOutside(u"4445566"_s), TForm1::OutsideLookup::Searching);
    QTRY_COMPARE(marked(), QSet<qint64>{2});
    QVERIFY(inSelectionState());

    // Exactly as a click: an empty number is refused with the click's own message.
    m_form->Button2->click();
    QCOMPARE(m_form->lookUpFromOutside(QString()), TForm1::OutsideLookup::Searching);
    QTRY_COMPARE(m_messages->texts(), QStringList{u"Введите номер телефона."_s});
    QVERIFY(marked().isEmpty());
}

void OutsideLookupTest::waitsWhileTheOperatorIsBusy_data()
{
    QTest::addColumn<Busy>("busy");
    QTest::newRow("adding a row") << Busy::AddingRow;
    QTest::newRow("register in edit mode") << Busy::EditMode;
    QTest::newRow("information window in edit mode") << Busy::InfoEditMode;
    QTest::newRow("selection being edited") << Busy::SelectionEditing;
    QTest::newRow("row being edited") << Busy::RowBeingEdited;
    QTest::newRow("modal dialog") << Busy::ModalDialog;
}

void OutsideLookupTest::waitsWhileTheOperatorIsBusy()
{
    QFETCH(Busy, busy);
    QDialog dialog(m_form);
    switch (busy) {
    case Busy::AddingRow:
        m_windows->Form2->showForm();
        m_windows->Form2->Button3->click();
        break;
    case Busy::EditMode:
        m_windows->Form2->showForm();
        m_windows->Form2->Button10->click();
        break;
    case Busy::InfoEditMode:
        m_windows->Form5->showForm();
        m_windows->Form5->Button7->click();
        break;
    case Busy::SelectionEditing:
        m_windows->Form3->showForm();
        break;
    case Busy::RowBeingEdited:
        m_windows->Form2->Table1->edit();
        m_windows->Form2->Table1->setField(u"Name"_s, u"Альфа и сыновья"_s);
        break;
    case Busy::ModalDialog:
        dialog.setModal(true);
        dialog.show();
        break;
    }
    QVERIFY(m_windows->isBusy());

    QCOMPARE(m_form->lookUpFromOutside(u"111-22-33"_s), TForm1::OutsideLookup::Waiting);
    QTest::qWait(50);
    QCOMPARE(m_form->Edit2->text(), u"111-22-33"_s);
    QVERIFY(m_form->Edit2->isEnabled());
    QVERIFY(marked().isEmpty());
    QVERIFY(m_messages->shown().isEmpty());
    if (busy == Busy::ModalDialog)
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
    if (busy == Busy::RowBeingEdited)
        QVERIFY(m_windows->Form2->Table1->isEditing());

    // The operator searches the waiting number when done.
    if (busy != Busy::ModalDialog) {
        dialog.hide();
        m_form->Button1->click();
        QCOMPARE(marked(), QSet<qint64>{1});
    }
}

void OutsideLookupTest::typedTextComesBack()
{
    QTest::keyClicks(m_form->Edit2, u"999"_s);
    QCOMPARE(m_form->lookUpFromOutside(u"111-22-33"_s), TForm1::OutsideLookup::Searching);
    QTRY_VERIFY(inSelectionState());
    QCOMPARE(marked(), QSet<qint64>{1});
    m_form->Button2->click();
    QCOMPARE(m_form->Edit2->text(), u"999"_s);

    // Set aside again by a number that has to wait, it still comes back after that number's search.
    m_windows->Form2->showForm();
    m_windows->Form2->Button10->click();
    QCOMPARE(m_form->lookUpFromOutside(u"444-55-66"_s), TForm1::OutsideLookup::Waiting);
    QCOMPARE(m_form->Edit2->text(), u"444-55-66"_s);
    m_windows->Form2->Button11->click();
    m_form->Button1->click();
    QCOMPARE(marked(), QSet<qint64>{2});
    m_form->Button2->click();
    QCOMPARE(m_form->Edit2->text(), u"999"_s);
}

void OutsideLookupTest::waitsUntilTheSelectionIsLeft()
{
    QTest::keyClicks(m_form->Edit2, u"111-22-33"_s);
    m_form->Button1->click();
    QVERIFY(inSelectionState());
    m_windows->Form2->showForm();
    m_windows->Form2->Button3->click();

    QCOMPARE(m_form->lookUpFromOutside(u"444-55-66"_s), TForm1::OutsideLookup::Waiting);
    // The selection on show stays what it is, with the number it was searched for.
    QVERIFY(inSelectionState());
    QCOMPARE(m_form->Edit2->text(), u"111-22-33"_s);
    QCOMPARE(marked(), QSet<qint64>{1});

    m_windows->Form2->Button1->click(); // leaves adding
    m_form->Button2->click();
    QCOMPARE(m_form->Edit2->text(), u"444-55-66"_s);
}

// A call comes as the network writes the number: it finds the rows typed by hand too, also when it waited
// in the input for the operator to search it.
void OutsideLookupTest::callFindsTheNumberInAnyForm()
{
    const qint64 typed = m_reg->addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Рукой"_s);
    const qint64 bracketed = m_reg->addRow(u"8 (916) 123 45 67, 111-22-44"_s, u"Посредник"_s, u"Скобки"_s);
    QCOMPARE(m_form->lookUpFromOutside(u"+79161234567"_s), TForm1::OutsideLookup::Searching);
    QTRY_COMPARE(marked(), (QSet<qint64>{typed, bracketed}));

    m_form->Button2->click();
    m_windows->Form2->showForm();
    m_windows->Form2->Button10->click(); // the register window in its edit mode: the number waits
    QVERIFY(m_windows->isBusy());
    QCOMPARE(m_form->lookUpFromOutside(u"89161234567"_s), TForm1::OutsideLookup::Waiting);
    QCOMPARE(m_form->Edit2->text(), u"89161234567"_s);
    m_form->Button1->click();
    QCOMPARE(marked(), (QSet<qint64>{typed, bracketed}));
}

QTEST_MAIN(OutsideLookupTest)
#include "tst_outsidelookup.moc"
