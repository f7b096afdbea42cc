/*
 * Tests that edit, memo and combo controls bound through a DataSource show the current row of a
 * TableView and pass typing back to it. Moving the view refreshes the controls; typing goes into
 * the view's edit buffer and reaches the store when the view leaves the row or commitPending is
 * called. The helpers hide the differences between the controls, so that one test body can run for
 * all three kinds. Each test builds its own register and shares no rows with another.
 */
#include "store/views/TableView.h"
#include "support/Keyboard.h"
#include "support/RegisterFixture.h"
#include "widgets/DataSource.h"
#include "widgets/DBComboBox.h"
#include "widgets/DBEdit.h"
#include "widgets/DBMemo.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
enum class Control { Edit, Memo, Combo };

// A register of three rows in name order, a view of it and a data source feeding the controls.
struct Bound
{
    // The order of these members matters: the view needs the register's database and the source
    // needs the view, and they are destroyed in reverse.
    RegisterFixture reg;
    TableView table{reg.db(), u"Agenstvo"_s};
    DataSource source{&table};
    qint64 bNum = 0;

    Bound()
    {
        // Added as Бета, Альфа, Гамма, so that only a view sorted by name gives Альфа, Бета,
        // Гамма. The two-line address is stored with CR LF, and Гамма has none.
        reg.addRow(u"111"_s, u"Агенство"_s, u"Бета"_s, u"первая\r\nвторая"_s);
        reg.addRow(u"222"_s, u"Посредник"_s, u"Альфа"_s, u"одна"_s);
        reg.addRow(u"333"_s, u"Агенство"_s, u"Гамма"_s, QString());
        table.setIndexName(u"NamePos"_s);
        table.open();
        // Second by name is Бета; its Num is kept for the saving test, and the view then returns
        // to Альфа, where the tests start.
        table.next();
        bNum = table.fieldInt(u"Num"_s);
        table.first();
    }
};

// Binds each kind to a field of its own: Name, Address or Status. The parent owns the control.
QWidget *makeControl(Control kind, DataSource *source, QWidget *parent)
{
    switch (kind) {
    case Control::Edit: {
        auto *edit = new DBEdit(parent);
        edit->setDataSource(source);
        edit->setDataField(u"Name"_s);
        return edit;
    }
    case Control::Memo: {
        auto *memo = new DBMemo(parent);
        memo->setDataSource(source);
        memo->setDataField(u"Address"_s);
        return memo;
    }
    case Control::Combo: {
        auto *combo = new DBComboBox(parent);
        combo->setItems({u"Агенство"_s, u"Посредник"_s});
        combo->setDataSource(source);
        combo->setDataField(u"Status"_s);
        return combo;
    }
    }
    return nullptr;
}

// Reads the text through the Qt base classes, so it is what the operator would see. An unexpected
// widget gives a text that makes the comparison fail.
QString shown(QWidget *control)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        return memo->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    return u"<unknown control>"_s;
}

QWidget *typingTarget(QWidget *control)
{
    // Typing into an editable combo box is handled by the line edit inside it, so keys are sent
    // there.
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->lineEdit();
    return control;
}

void setControlReadOnly(QWidget *control, bool readOnly)
{
    // Casts to the DB classes, as the controls' own setting is under test; a plain QComboBox has
    // no setReadOnly at all.
    if (auto *edit = qobject_cast<DBEdit *>(control))
        edit->setReadOnly(readOnly);
    else if (auto *memo = qobject_cast<DBMemo *>(control))
        memo->setReadOnly(readOnly);
    else if (auto *combo = qobject_cast<DBComboBox *>(control))
        combo->setReadOnly(readOnly);
}
} // namespace

// Lets Control be the type of a test data column; it has to follow the enum and stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Control)

class DataControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void controlsFollowTheCurrentRow_data();
    void controlsFollowTheCurrentRow();
    void closedOrEmptyViewShowsNothing();
    void rebindingSwitchesAtOnce();
    void typingEditsAndMovingSaves_data();
    void typingEditsAndMovingSaves();
    void typingIntoEmptyViewStartsRow();
    void readOnlyRefusesTyping_data();
    void readOnlyRefusesTyping();
};

void DataControlsTest::controlsFollowTheCurrentRow_data()
{
    QTest::addColumn<Control>("kind");
    QTest::addColumn<QStringList>("texts"); // first, next, next, prior
    QTest::newRow("edit") << Control::Edit << QStringList{u"Альфа"_s, u"Бета"_s, u"Гамма"_s, u"Бета"_s};
    // The stored "первая\r\nвторая" has to come out with a bare \n; the empty third text is
    // Гамма's missing address.
    QTest::newRow("memo shows CR LF as line breaks")
        << Control::Memo << QStringList{u"одна"_s, u"первая\nвторая"_s, QString(), u"первая\nвторая"_s};
    // Бета and Гамма share a status, so only the first move changes the text.
    QTest::newRow("combo") << Control::Combo
                           << QStringList{u"Посредник"_s, u"Агенство"_s, u"Агенство"_s, u"Агенство"_s};
}

void DataControlsTest::controlsFollowTheCurrentRow()
{
    QFETCH(Control, kind);
    QFETCH(QStringList, texts);
    Bound b;
    QWidget parent;
    QWidget *control = makeControl(kind, &b.source, &parent);

    // Binding alone must fill the control, before the view moves.
    QCOMPARE(shown(control), texts[0]);
    b.table.next();
    QCOMPARE(shown(control), texts[1]);
    b.table.next();
    QCOMPARE(shown(control), texts[2]);
    b.table.prior();
    QCOMPARE(shown(control), texts[3]);
    // Showing a row must not feed it back into the view as an edit.
    QCOMPARE(b.table.state(), ViewState::Browse);
}

void DataControlsTest::closedOrEmptyViewShowsNothing()
{
    Bound b;
    QWidget parent;
    auto *edit = static_cast<DBEdit *>(makeControl(Control::Edit, &b.source, &parent));
    QCOMPARE(edit->text(), u"Альфа"_s);
    b.table.close();
    QCOMPARE(edit->text(), QString());
    // The qualified call asks the Qt widget itself, so this checks that it refuses keys while the
    // view is closed.
    QVERIFY(edit->QLineEdit::isReadOnly());

    // This table has no rows in a fresh register, so the view is open but has no current row.
    TableView scratch(b.reg.db(), u"TempSelect"_s);
    scratch.open();
    DataSource empty(&scratch);
    auto *copy = new DBEdit(&parent);
    // The field is set before the source here, the reverse of makeControl, so both orders of
    // binding are tried.
    copy->setDataField(u"Name2"_s);
    copy->setDataSource(&empty);
    QCOMPARE(copy->text(), QString());
    QCOMPARE(scratch.state(), ViewState::Browse);
}

void DataControlsTest::rebindingSwitchesAtOnce()
{
    Bound b;
    // By phone the rows run Бета, Альфа, Гамма, so the two views stand on different rows and the
    // text shows which one is followed.
    TableView byPhone(b.reg.db(), u"Agenstvo"_s);
    byPhone.setIndexName(u"TelephPos"_s);
    byPhone.open(); // first by phone: "111", Бета
    DataSource other(&byPhone);
    QWidget parent;
    auto *edit = static_cast<DBEdit *>(makeControl(Control::Edit, &b.source, &parent));
    auto *memo = static_cast<DBMemo *>(makeControl(Control::Memo, &b.source, &parent));
    QCOMPARE(edit->text(), u"Альфа"_s);

    edit->setDataSource(&other);
    QCOMPARE(edit->text(), u"Бета"_s);
    byPhone.next();
    QCOMPARE(edit->text(), u"Альфа"_s);
    // This moves the first view to Гамма: the memo still follows it, while the edit is now bound
    // to the other source.
    b.table.last();
    QCOMPARE(edit->text(), u"Альфа"_s); // no longer follows the first view

    QCOMPARE(memo->toPlainText(), QString()); // Гамма has no address
    // Here the source changes its view and the memo keeps its source. The new view stands on phone
    // 222, Альфа, whose address is "одна".
    b.source.setView(&byPhone);
    QCOMPARE(memo->toPlainText(), u"одна"_s);
    b.source.setView(nullptr);
    QCOMPARE(memo->toPlainText(), QString());
}

void DataControlsTest::typingEditsAndMovingSaves_data()
{
    QTest::addColumn<Control>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("edit") << Control::Edit << u"Name"_s << u"Ц"_s << u"БетаЦ"_s;
    // The typed line break is a bare \n, yet the field must hold CR LF throughout, in the new line
    // end as well as the old one.
    QTest::newRow("memo keeps CR LF line ends")
        << Control::Memo << u"Address"_s << u"\nтретья"_s << u"первая\r\nвторая\r\nтретья"_s;
    QTest::newRow("combo takes free text") << Control::Combo << u"Status"_s << u"+"_s << u"Агенство+"_s;
}

void DataControlsTest::typingEditsAndMovingSaves()
{
    QFETCH(Control, kind);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Bound b;
    b.table.next(); // Бета
    QWidget parent;
    QWidget *control = makeControl(kind, &b.source, &parent);
    QWidget *target = typingTarget(control);
    // Ctrl+End reaches the end of the whole text, while End alone would stop at the end of the
    // memo's first line.
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    Keyboard::typeText(target, typed);
    // Typing alone must move the view from Browse to Edit; the test never calls edit().
    QCOMPARE(b.table.state(), ViewState::Edit);
    QCOMPARE(b.table.field(field), stored);
    QCOMPARE_NE(b.reg.stored(b.bNum, field), stored); // in the edit buffer until the row is saved

    // Moving off the row saves it, which the return to Browse shows.
    b.table.next();
    QCOMPARE(b.table.state(), ViewState::Browse);
    // A second view reads the row afresh, so the check does not rest on what the first view holds
    // in memory.
    TableView reread(b.reg.db(), u"Agenstvo"_s);
    reread.open();
    QVERIFY(reread.locateId(QString::number(b.bNum)));
    QCOMPARE(reread.field(field), stored);
}

void DataControlsTest::typingIntoEmptyViewStartsRow()
{
    RegisterFixture reg;
    TableView table(reg.db(), u"Agenstvo"_s);
    table.open();
    DataSource source(&table);
    DBEdit edit;
    edit.setDataSource(&source);
    edit.setDataField(u"Name"_s);
    Keyboard::typeText(&edit, u"Новый"_s);
    QCOMPARE(table.state(), ViewState::Insert);
    // Saves the new row without moving off it, so the view and the control can still be compared
    // with it.
    table.commitPending();
    // Five letters were typed but one row is stored: the first starts the insert and the rest go
    // into the same row.
    QCOMPARE(reg.count(u"Agenstvo"_s), 1);
    QCOMPARE(table.field(u"Name"_s), u"Новый"_s);
    QCOMPARE(edit.text(), u"Новый"_s);
}

void DataControlsTest::readOnlyRefusesTyping_data()
{
    QTest::addColumn<Control>("kind");
    QTest::addColumn<bool>("viewReadOnly");
    // Two rows per control, six in all: the refusal comes once from the view and once from the
    // control.
    for (auto [kind, name] : {std::pair{Control::Edit, "edit"}, std::pair{Control::Memo, "memo"},
                              std::pair{Control::Combo, "combo"}}) {
        QTest::addRow("%s, read-only view", name) << kind << true;
        QTest::addRow("%s, read-only control", name) << kind << false;
    }
}

void DataControlsTest::readOnlyRefusesTyping()
{
    QFETCH(Control, kind);
    QFETCH(bool, viewReadOnly);
    Bound b;
    QWidget parent;
    QWidget *control = makeControl(kind, &b.source, &parent);
    // Set after binding, so a control already showing a row must take the change into account.
    if (viewReadOnly)
        b.table.setReadOnly(true);
    else
        setControlReadOnly(control, true);
    const QString before = shown(control);
    // The signal is named as text because `control` is a plain QWidget pointer here; Qt looks it
    // up at run time in whichever class it is.
    QSignalSpy failed(control, SIGNAL(storeFailed(QString)));

    QTest::keyClicks(typingTarget(control), u"xyz"_s);
    QCOMPARE(shown(control), before);
    if (kind == Control::Combo) {
        // Arrow keys can change a combo's choice without typing. Альфа's status is the second of
        // two items, so it is Up that has another item to move to.
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
            QTest::keyClick(control, key);
            QCOMPARE(shown(control), before);
        }
    }
    QCOMPARE(b.table.state(), ViewState::Browse);
    // Refused keys must be ignored quietly, not reported as a failed save.
    QCOMPARE(failed.count(), 0);
}

// Creates the QApplication that widgets need and runs the slots.
QTEST_MAIN(DataControlsTest)
#include "tst_datacontrols.moc"
