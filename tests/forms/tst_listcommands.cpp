/*
 * Runs the delete, clear and import commands against a throwaway register and checks that each
 * makes a backup copy before it changes data. Every test builds a fresh Session, so rows, copies
 * and messages do not carry over from one test or data row to the next. Messages are read back
 * from the fake service and results are counted in the database itself. The configuration folder
 * is redirected once, before the first test.
 */
#include "forms/ImportDialog.h"
#include "forms/ListCommands.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/WindowSet.h"
#include "store/Backups.h"
#include "store/RegisterOperations.h"
#include "store/TableView.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Member order matters: windows takes its database from reg and must be built after it.
// Destruction runs the other way, so the windows go first.
struct Session
{
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows{reg.db()};

    QList<Backups::Reason> copies()
    {
        QList<Backups::Reason> reasons;
        for (const Backups::Copy &copy : Backups::list(reg.db()))
            reasons.append(copy.reason);
        return reasons;
    }
};

bool showActive(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// The lookup window's menu "Сервис" and the copies the commands that cannot be undone make first.
class ListCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serviceMenuComesLastWithoutShortcuts();
    void irreversibleCommandsBackUpFirst_data();
    void irreversibleCommandsBackUpFirst();
    void importFromTheDialogReachesTheWindows();

private:
    QTemporaryDir m_config;
};

void ListCommandsTest::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void ListCommandsTest::serviceMenuComesLastWithoutShortcuts()
{
    Session s;
    const QList<QAction *> bar = s.windows.Form1->menuBar()->actions();
    QStringList titles;
    for (const QAction *action : bar)
        titles.append(action->text());
    QCOMPARE(titles, (QStringList{u"Закрыть (Ctrl+Z)"_s, u"Функции"_s, u"Помощь (F1)"_s, u"Сервис"_s}));
    QMenu *service = bar.last()->menu();
    QVERIFY(service);
    QStringList items;
    for (const QAction *action : service->actions()) {
        // Separators are checked for shortcuts too and only then left out of the titles.
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
        if (!action->isSeparator())
            items.append(action->text());
    }
    QCOMPARE(items, (QStringList{u"Импорт из файла…"_s, u"Экспорт всего списка…"_s, u"Проверить список номеров…"_s,
                                 u"Восстановить из копии…"_s}));
}

void ListCommandsTest::irreversibleCommandsBackUpFirst_data()
{
    QTest::addColumn<bool>("deleteRow"); // "Удалить навсегда", else "Очистить список"
    QTest::addColumn<bool>("backupFails");
    QTest::newRow("Удалить навсегда") << true << false;
    QTest::newRow("Удалить навсегда, disk full") << true << true;
    QTest::newRow("Очистить список") << false << false;
    QTest::newRow("Очистить список, disk full") << false << true;
}

void ListCommandsTest::irreversibleCommandsBackUpFirst()
{
    QFETCH(bool, deleteRow);
    QFETCH(bool, backupFails);
    Session s;
    s.reg.addRow(u"111"_s, u"Частник"_s, u"Альфа"_s);
    // Brings stat to three rows: 3 remain after a deletion or a failed copy, 2 after a clearing.
    s.reg.db().exec(u"INSERT INTO stat (Status, StatusKey) VALUES ('Частник', 'частник')"_s);
    if (backupFails) {
        // A plain file standing where the backup folder belongs makes the copy fail without
        // needing a full disk.
        QFile blocker(Backups::folder(s.reg.db()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (deleteRow) {
        TForm1 &form1 = *s.windows.Form1;
        MarkPhoneMatches(u"111"_s, *form1.Table1, *form1.Query2);
        CopyMarkedRows(*form1.Table1, *form1.Table2);
        QVERIFY(showActive(*s.windows.Form3));
        // The answer is set before the click, because the question comes up while the click is
        // being handled.
        s.messages.answerNext(QMessageBox::Yes);
        QTest::mouseClick(s.windows.Form3->Button8, Qt::LeftButton);
    } else {
        QVERIFY(showActive(*s.windows.Form2));
        s.windows.Form2->Button3->click(); // "Добавить": the status list can be cleared while adding
        QTest::mouseClick(s.windows.Form2->Button12, Qt::LeftButton);
    }
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    // A failed copy must stop the command: the register row and all three statuses are still
    // there.
    if (backupFails) {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"Не удалось сделать резервную копию"_s), qPrintable(errors[0]));
        QCOMPARE(s.reg.count(u"Agenstvo"_s), 1);
        QCOMPARE(s.reg.count(u"stat"_s), 3);
        return;
    }
    QCOMPARE(errors, QStringList());
    QCOMPARE(s.copies(), QList<Backups::Reason>{deleteRow ? Backups::Reason::BeforeDelete : Backups::Reason::BeforeClear});
    QCOMPARE(s.reg.count(u"Agenstvo"_s), deleteRow ? 0 : 1);
    QCOMPARE(s.reg.count(u"stat"_s), deleteRow ? 3 : 2);
    // A deletion has emptied the register by now, so a count of 1 shows the copy was made
    // beforehand. On an empty list value(0) gives a default entry instead of failing.
    QCOMPARE(Backups::list(s.reg.db()).value(0).rows, 1);
}

// The dialog reads the file as guessed, imports after a copy, and the windows' views see the new rows.
void ListCommandsTest::importFromTheDialogReachesTheWindows()
{
    Session s;
    s.reg.addRow(u"111"_s, u"Агенство"_s, u"Был"_s);
    const QString path = s.reg.path() + u"/list.csv"_s;
    {
        // The inner scope closes the file, so its text is on disk before the dialog reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Number 222 is new and 111 is already in the register, hence one added and one duplicate
        // below. The number alone decides: the duplicate differs in name and status.
        file.write(QByteArray("Имя;Телефон;Статус\r\nНовый;222;Агенство\r\nДубль;111;Посредник\r\n"));
    }
    TableView &shown = *s.windows.Form1->Table1;
    QCOMPARE(shown.recordCount(), 1);
    ImportDialog dialog(s.reg.db(), path);
    QVERIFY(dialog.load());
    QCOMPARE(dialog.phonesBox->currentText(), u"Телефон"_s);
    QCOMPARE(dialog.nameBox->currentText(), u"Имя"_s);
    // The file has no address column, so this box stays on its first entry.
    QCOMPARE(dialog.addressBox->currentIndex(), 0);
    QVERIFY(dialog.runImport(false));
    QCOMPARE(dialog.report().added, 1);
    QCOMPARE(dialog.report().duplicates, 1);
    QVERIFY(dialog.changedRegister());
    QCOMPARE(s.copies(), QList<Backups::Reason>{Backups::Reason::BeforeImport});
    ListCommands::refreshViews(s.windows);
    QCOMPARE(shown.recordCount(), 2);
    // The new row sorts after "Был" by name and was also added later, so it is last either way.
    shown.last();
    QCOMPARE(shown.field(u"Name"_s), u"Новый"_s);
}

QTEST_MAIN(ListCommandsTest)
#include "tst_listcommands.moc"
