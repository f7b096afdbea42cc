/*
 * Drives the register's windows and dialogs by clicks, keys and menu actions, then compares what
 * they show with the database rows, the backup copies, the clipboard and the files written.
 * Message boxes and file pickers are faked: a test queues an answer before the action that will
 * ask for it, and afterwards reads what was asked or told. Each test builds its own register, so
 * rows and copies do not carry over, but saved settings live in one folder shared by the whole
 * run. Tables, printed pages and stored rows are all reduced to lists of strings, so that one
 * comparison covers a whole table. The import's inner windows are answered by a scripted set of
 * choices passed to the dialog.
 */
#include "forms/BackupsDialog.h"
#include "forms/DuplicatesDialog.h"
#include "forms/ImportDialog.h"
#include "forms/ImportReportDialog.h"
#include "forms/NumberPlanDialog.h"
#include "forms/ServiceMenu.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "forms/PhoneCheckDialog.h"
#include "forms/SharedNumbersDialog.h"
#include "forms/WindowSet.h"
#include "store/lists/ListImport.h"
#include "store/register/Backups.h"
#include "store/register/EntryLookup.h"
#include "store/register/RegisterOperations.h"
#include "store/views/TableView.h"
#include "widgets/DBGrid.h"
#include "support/FakeFiles.h"
#include "support/FakeMessages.h"
#include "support/FileSizeLimit.h"
#include "support/RegisterFixture.h"
#include "support/StatementValues.h"
#include "support/ShownForm.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The order of the members matters: the windows take the register's database, so they are built
// after it and destroyed before it, and the fake messages are in place before either and outlive
// both.
struct Session
{
    FakeMessages messages;
    RegisterFixture reg;
    WindowSet windows{reg.db()};

    // Gives the reasons in the order Backups::list returns the copies, newest first. Comparing the
    // result with a one-element list therefore also proves that exactly one copy was made.
    QList<Backups::Reason> copies()
    {
        QList<Backups::Reason> reasons;
        for (const Backups::Copy &copy : Backups::list(reg.db()))
            reasons.append(copy.reason);
        return reasons;
    }
};

using Lines = QList<QStringList>;

// What a table shows: its header, then every row, cell by cell.
Lines modelLines(const QAbstractItemModel &model)
{
    Lines lines;
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c)
        header.append(model.headerData(c, Qt::Horizontal).toString());
    lines.append(header);
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells.append(model.index(r, c).data().toString());
        // A cell the model has no data for becomes an empty string, which is why expected rows may
        // hold {} for blank cells.
        lines.append(cells);
    }
    return lines;
}

Lines tableLines(const QTableWidget &table)
{
    return modelLines(*table.model());
}

// The table a printed page holds: the header's cells, then each row's, each cell's lines joined.
Lines printedTable(const ReportPage &page, qsizetype columns)
{
    // The page is a flat run of elements, so rows are recovered by counting. With 4 columns, 8
    // matching elements give two lines: the first 4 are the header, the next 4 the first row.
    Lines lines;
    QStringList cells;
    for (const ReportElement &element : page.elements) {
        if (element.name != u"Header"_s && element.name != u"Cell"_s)
            continue;
        cells.append(element.lines.join(u' '));
        // std::exchange hands over the full row and leaves an empty one to go on with. Cells left
        // over at the end that do not fill a row are dropped, so a short page shows up as a
        // missing line.
        if (cells.size() == columns)
            lines.append(std::exchange(cells, {}));
    }
    return lines;
}

// Every register row as stored, in Num order: phones, status, name, address.
Lines registerRows(Database &db)
{
    // Tests pick columns by position in this list; the name, for one, is index 2.
    return rowValues(db, u"SELECT Teleph, Status, Name, Address FROM Agenstvo ORDER BY Num"_s);
}

// Writes a list file to import into the register's folder; empty when it could not be written.
QString writeList(const RegisterFixture &reg, const QByteArray &content)
{
    // The name is fixed, so a second list written for the same register replaces the first.
    const QString path = reg.path() + u"/list.csv"_s;
    QFile file(path);
    // A short write counts as a failure too. The file closes as the function returns, so its bytes
    // are out of the buffer before a caller hands the path to an import.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// Compares the full text, with the ellipsis where there is one, and returns null when no button
// matches; callers that keep the pointer check it first.
QPushButton *buttonNamed(QWidget &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers the import in its own windows, shown without a loop of their own: ticks the duplicates' rows
// given (after "Отметить все" when asked), then "Продолжить" or "Отмена"; keeps what the windows showed.
struct ScriptedChoices : ImportChoices
{
    bool markAll = false;
    // Rows to press Space on. Space toggles, so after markAll a row listed here ends up unticked.
    QList<int> ticked;
    bool proceed = true;
    Lines duplicates; // the duplicates' table as shown
    bool duplicatesSeen = false;
    QString report;   // the report's text
    bool reportSeen = false;

    bool chooseDuplicates(QWidget *parent, const ImportReport &scan, ImportRequest &request) override
    {
        // Set before anything else, so a test can tell an import that never came to this step from
        // one whose table was empty.
        duplicatesSeen = true;
        DuplicatesDialog step(scan, parent);
        // show() returns at once, where exec() would wait for a user. The clicks below run in the
        // same call, and the dialog is gone when the function ends.
        step.show();
        // The table is read before any row is ticked, so it is kept as the user first sees it.
        duplicates = tableLines(*step.table);
        if (markAll)
            buttonNamed(step, u"Отметить все"_s)->click();
        step.table->setFocus();
        for (const int row : ticked) {
            // Space acts on the current cell, so the row has to be made current before the key is
            // sent.
            step.table->setCurrentCell(row, 0);
            QTest::keyClick(step.table, Qt::Key_Space);
        }
        buttonNamed(step, proceed ? u"Продолжить"_s : u"Отмена"_s)->click();
        // The button's click has already set the result by now. On "Отмена" the request is left as
        // it came, and false tells the import to stop.
        if (step.result() != QDialog::Accepted)
            return false;
        // Carries the ticks over into the request, from which the import then learns which
        // duplicates to add.
        step.choose(request);
        return true;
    }
    void showReport(QWidget *parent, const ImportReport &shown) override
    {
        reportSeen = true;
        // The box is filled on construction, so its text can be read without showing it.
        ImportReportDialog box(shown, parent);
        report = box.text->toPlainText();
    }
};

// Qt reports a focus widget for the active window alone, so tests that check focus or send keys
// need the window active and not merely visible. Returns false when it could not be made so.
bool showActive(QWidget &window)
{
    window.show();
    return makeActive(window);
}

} // namespace

// The lookup window's menu "Сервис" and the copies the commands that cannot be undone make first.
class ServiceMenuTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase before the tests and then calls the private slots in the order
    // declared here. A slot whose name ends in _data is no test of its own: it fills the table for
    // the test it is named after, which then runs once for each row.
    void initTestCase();
    void serviceMenuComesLastWithoutShortcuts();
    void irreversibleCommandsBackUpFirst_data();
    void irreversibleCommandsBackUpFirst();
    void importFromTheDialogReachesTheWindows();
    void bulkChangesReachEveryOpenView_data();
    void bulkChangesReachEveryOpenView();
    void previewTellsOfLinesNotRead();
    void exportReportsWithNoProgressLeft();
    void numberCheckShowsAndCopiesTheTable_data();
    void numberCheckShowsAndCopiesTheTable();
    void numberCheckLoadsAndExportsFiles();
    void numberCheckFindsAnyFormUnlessUnticked();
    void sharedNumbersListExportsAndOpensRows();
    void importAsksForTheFileFirst();
    void restoreAfterConfirmation_data();
    void restoreAfterConfirmation();
    void unreadableCopyIsRefusedUnasked();
    void duplicatesStepAddsTheTickedOnes_data();
    void duplicatesStepAddsTheTickedOnes();
    void anyFormItemMakesFindSearchEveryForm();
    void numberPlanIsSavedAndReadsTheNumbersAnew();
    void duplicatesInAnyFormUnlessUnticked_data();
    void duplicatesInAnyFormUnlessUnticked();

private:
    // Belongs to the test object, so the folder stays for the whole run and is removed with it.
    QTemporaryDir m_config;
};

void ServiceMenuTest::initTestCase()
{
    // On Unix, QSettings looks for its files under XDG_CONFIG_HOME. It is set before any test
    // makes a window, so the run neither reads nor changes the settings of the user who starts it.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void ServiceMenuTest::serviceMenuComesLastWithoutShortcuts()
{
    Session s;
    const QList<QAction *> bar = s.windows.Form1->menuBar()->actions();
    QStringList titles;
    for (const QAction *action : bar)
        titles.append(action->text());
    // This comparison comes before bar.last() is used: once it has passed, the bar is known to
    // hold four entries.
    QCOMPARE(titles, (QStringList{u"Закрыть (Ctrl+Z)"_s, u"Функции"_s, u"Помощь (F1)"_s, u"Сервис"_s}));
    QMenu *service = bar.last()->menu();
    QVERIFY(service);
    QStringList items;
    for (const QAction *action : service->actions()) {
        // Separators are checked for a shortcut as well, but are left out of the list of titles
        // below.
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
        if (!action->isSeparator())
            items.append(action->text());
    }
    QCOMPARE(items, (QStringList{u"Импорт из файла…"_s, u"Экспорт всего списка…"_s, u"Проверить список номеров…"_s,
                                 u"Номера у нескольких записей…"_s,
                                 u"Искать номер в любой записи (+7, 8, без кода города)"_s,
                                 u"Регион номеров телефонов…"_s, u"Восстановить из копии…"_s,
                                 u"Удалённые записи…"_s, u"Хранение истории…"_s}));
}

void ServiceMenuTest::irreversibleCommandsBackUpFirst_data()
{
    QTest::addColumn<bool>("deleteRow"); // "Удалить навсегда", else "Очистить список"
    QTest::addColumn<bool>("backupFails");
    QTest::newRow("Удалить навсегда") << true << false;
    QTest::newRow("Удалить навсегда, disk full") << true << true;
    QTest::newRow("Очистить список") << false << false;
    QTest::newRow("Очистить список, disk full") << false << true;
}

void ServiceMenuTest::irreversibleCommandsBackUpFirst()
{
    QFETCH(bool, deleteRow);
    QFETCH(bool, backupFails);
    Session s;
    s.reg.addRow(u"111"_s, u"Частник"_s, u"Альфа"_s);
    // Brings the status list to 3 rows, so that clearing it (2 left) can be told from leaving it
    // alone (3).
    s.reg.db().exec(u"INSERT INTO stat (Status, StatusKey) VALUES ('Частник', 'частник')"_s);
    if (backupFails) {
        // A plain file is put where the folder of copies belongs, so no copy can be written there.
        // That makes the backup fail without filling a disk.
        QFile blocker(Backups::folder(s.reg.db()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (deleteRow) {
        TForm1 &form1 = *s.windows.Form1;
        // Marks the row whose phone matches 111 and copies the marked rows into Table2 before
        // Form3 is shown, so that the delete button has a row to work on.
        MarkPhoneMatches(u"111"_s, *form1.Table1, *form1.Query2);
        CopyMarkedRows(*form1.Table1, *form1.Table2);
        QVERIFY(showActive(*s.windows.Form3));
        // The question comes up inside the click, so its answer has to be waiting beforehand.
        s.messages.answerNext(QMessageBox::Yes);
        QTest::mouseClick(s.windows.Form3->Button8, Qt::LeftButton);
    } else {
        QVERIFY(showActive(*s.windows.Form2));
        s.windows.Form2->Button3->click(); // "Добавить": the status list can be cleared while adding
        QTest::mouseClick(s.windows.Form2->Button12, Qt::LeftButton);
    }
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    if (backupFails) {
        // A copy that fails must stop the command: one error is told, and both the row and the 3
        // statuses are still there.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"Не удалось сделать резервную копию"_s), qPrintable(errors[0]));
        QCOMPARE(s.reg.count(u"Agenstvo"_s), 1);
        QCOMPARE(s.reg.count(u"stat"_s), 3);
        return;
    }
    QCOMPARE(errors, QStringList());
    // A single copy is expected, with the reason that belongs to the command.
    QCOMPARE(s.copies(), QList<Backups::Reason>{deleteRow ? Backups::Reason::BeforeDelete : Backups::Reason::BeforeClear});
    QCOMPARE(s.reg.count(u"Agenstvo"_s), deleteRow ? 0 : 1);
    QCOMPARE(s.reg.count(u"stat"_s), deleteRow ? 3 : 2);
    // Proves the order of the steps: after "Удалить навсегда" the register holds 0 rows, yet the
    // copy counts 1, so it was taken before the row went.
    QCOMPARE(Backups::list(s.reg.db()).value(0).rows, 1);
}

// The dialog reads the file as guessed, imports after a copy, and the windows' views see the new rows.
void ServiceMenuTest::importFromTheDialogReachesTheWindows()
{
    Session s;
    s.reg.addRow(u"111"_s, u"Агенство"_s, u"Был"_s);
    // The columns come in another order than the register's, so they have to be matched by their
    // titles. The number 222 is new, while 111 is already stored.
    const QString path = writeList(s.reg, "Имя;Телефон;Статус\r\nНовый;222;Агенство\r\nДубль;111;Посредник\r\n");
    QVERIFY(!path.isEmpty());
    TableView &shown = *s.windows.Form1->Table1;
    // Read before the import, so the 2 expected further down must come from this same view having
    // been read again.
    QCOMPARE(shown.recordCount(), 1);
    // Declared ahead of the dialog, which is given a pointer to it, so that it is destroyed after
    // the dialog.
    ImportChoices defaults;
    ImportDialog dialog(s.reg.db(), path, nullptr, &defaults);
    QVERIFY(dialog.load());
    QCOMPARE(dialog.phonesBox->currentText(), u"Телефон"_s);
    QCOMPARE(dialog.nameBox->currentText(), u"Имя"_s);
    // The file has no address column, so this box stays on its first entry.
    QCOMPARE(dialog.addressBox->currentIndex(), 0);
    QCOMPARE(tableLines(*dialog.previewTable).mid(1),
             (Lines{{u"Новый"_s, u"222"_s, u"Агенство"_s}, {u"Дубль"_s, u"111"_s, u"Посредник"_s}}));
    QVERIFY(dialog.runImport(false));
    // Of the two lines, 222 is added, while 111 meets the stored row and is counted as a duplicate
    // instead.
    QCOMPARE(dialog.report().added, 1);
    QCOMPARE(dialog.report().duplicates, 1);
    QVERIFY(dialog.changedRegister());
    QCOMPARE(s.copies(), QList<Backups::Reason>{Backups::Reason::BeforeImport});
    QCOMPARE(shown.recordCount(), 2);
    shown.last();
    QCOMPARE(shown.field(u"Name"_s), u"Новый"_s);
}

void ServiceMenuTest::bulkChangesReachEveryOpenView_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("names"); // the lookup window's grid after it, empty when not read again
    QTest::newRow("import adding a row") << u"import"_s << QStringList{u"Был"_s, u"Второй"_s, u"Новый"_s};
    QTest::newRow("import adding none") << u"import duplicate"_s << QStringList{};
    // The copy is taken when only the first row exists, so restoring it takes "Второй" away again.
    QTest::newRow("restore from a copy") << u"restore"_s << QStringList{u"Был"_s};
}

// Whichever command changes the register in bulk, every open view of every window reads it again, and the
// lookup window's grid shows the rows as they now are; an import that added nothing reads nothing again.
void ServiceMenuTest::bulkChangesReachEveryOpenView()
{
    QFETCH(QString, change);
    QFETCH(QStringList, names);
    Session s;
    s.reg.addRow(u"111"_s, u"Агенство"_s, u"Был"_s);
    // Made between the two rows on purpose: it holds "Был" and not "Второй", which makes a restore
    // visible in the grid.
    const QString copy = Backups::make(s.reg.db(), Backups::Reason::BeforeDelete);
    s.reg.addRow(u"333"_s, u"Агенство"_s, u"Второй"_s);
    TForm1 &lookup = *s.windows.Form1;
    QVERIFY(showActive(lookup));
    QVERIFY(showActive(*s.windows.Form5));
    // Reads the names through the grid's own model, column 2, so what is compared is what the user
    // sees and not what the table holds.
    const auto gridNames = [&lookup] {
        QStringList shown;
        const QAbstractItemModel *model = lookup.DBGrid1->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, 2).data().toString());
        return shown;
    };
    const QStringList before = gridNames();
    QCOMPARE(before, (QStringList{u"Был"_s, u"Второй"_s}));

    s.windows.Form3->Table1->close(); // a closed view stays closed
    QList<DataView *> views;
    // A QSignalSpy cannot be copied, so the list holds pointers. The two lists are filled
    // together: reads[i] watches views[i].
    std::vector<std::unique_ptr<QSignalSpy>> reads;
    for (const QObject *window : std::initializer_list<const QObject *>{
             s.windows.Form1, s.windows.Form2, s.windows.Form3, s.windows.Form4, s.windows.Form5, s.windows.Form6}) {
        // Takes every DataView below the window, so a view added to one of these forms later is
        // checked without a change here.
        for (DataView *view : window->findChildren<DataView *>()) {
            views.append(view);
            // The spies are attached after the windows are shown and Form3's table is closed, so
            // only signals from the change under test are counted.
            reads.push_back(std::make_unique<QSignalSpy>(view, &DataView::contentChanged));
        }
    }
    if (change == u"restore"_s) {
        Backups::restore(s.reg.db(), copy);
    } else {
        ImportRequest request;
        // The number 222 is new and gets added; 111 is already stored, so that import adds
        // nothing.
        request.path = writeList(s.reg, change == u"import"_s ? "Телефон,Статус,Имя\n222,Агенство,Новый\n"
                                                              : "Телефон,Статус,Имя\n111,Агенство,Дубль\n");
        QVERIFY(!request.path.isEmpty());
        // Positions in the list, counted from 0: phone, status, name. The -1 stands for the
        // address, which the list does not have.
        request.columns = {0, 1, 2, -1};
        QCOMPARE(ImportList(s.reg.db(), request).added, names.isEmpty() ? 0 : 1);
    }
    QCOMPARE(s.messages.texts(), QStringList());
    // With nothing added the grid must still hold what it held before, so the earlier names are
    // the expected ones.
    QCOMPARE(gridNames(), names.isEmpty() ? before : names);
    for (qsizetype i = 0; i < views.size(); ++i) {
        const bool readAgain = !reads[i]->isEmpty();
        // An equality, so it fails both ways: an open view that was not read again, and a read
        // that should not have happened. For "import adding none" the right side is false for each
        // view, so a single signal is enough to fail.
        QVERIFY2(readAgain == (views[i]->isOpen() && !names.isEmpty()), qPrintable(views[i]->objectName()));
    }
    QVERIFY(!s.windows.Form3->Table1->isOpen());
}

// A stray quote's line shows in the preview with why it will not be read, the lines after it with their
// own numbers in the file.
void ServiceMenuTest::previewTellsOfLinesNotRead()
{
    FakeMessages messages;
    RegisterFixture reg;
    const QString path = writeList(reg, "Имя;Телефон;Статус\nПервый;\"111\n22\";Агенство\n\"Без конца;222;Агенство\n"
                                        "Третий;333;Агенство\n");
    QVERIFY(!path.isEmpty());
    ImportDialog dialog(reg.db(), path);
    QVERIFY(dialog.load());
    QTableWidget &table = *dialog.previewTable;
    QCOMPARE(table.rowCount(), 3);
    QStringList lines;
    for (int r = 0; r < table.rowCount(); ++r)
        lines.append(table.verticalHeaderItem(r)->text());
    QCOMPARE(lines, (QStringList{u"2"_s, u"4"_s, u"5"_s}));
    QCOMPARE(table.item(1, 0)->text(), u"Не будет прочитана: кавычка в поле 1 не закрыта до конца файла"_s);
    // The explanation takes the width of all three columns, and the row after it goes back to one
    // cell per column.
    QCOMPARE(table.columnSpan(1, 0), 3);
    QCOMPARE(table.columnSpan(2, 0), 1);
    QCOMPARE(table.item(2, 0)->text(), u"Третий"_s);
}

// The report of an export comes once its progress window is gone: one left open would stand over the
// report, modal, at the moment the work ended.
void ServiceMenuTest::exportReportsWithNoProgressLeft()
{
    struct Messages : FakeMessages
    {
        QStringList progressShown;
        void information(QWidget *parent, const QString &text) override
        {
            // The check has to run at the very moment the report is told; after the command has
            // returned, a progress window closed too late would be gone as well.
            for (const QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == u"ProgressWindow"_s)
                    progressShown.append(text);
            }
            // The base class still records the text, which the test compares afterwards.
            FakeMessages::information(parent, text);
        }
    } messages;
    RegisterFixture reg;
    // The quotes in the name, and the semicolon and line break in the address, each force the
    // export to quote a field.
    reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"ООО \"Дом\""_s, u"ул. Ленина, 5;\nкв. 7"_s);
    reg.addRow(u"222"_s, u"Посредник"_s, u"Ёлкин"_s); // the export follows the name order
    WindowSet windows(reg.db());
    QVERIFY(showActive(*windows.Form1));
    const QString path = reg.path() + u"/out.csv"_s;
    FakeFiles files;
    // The second argument is the filter chosen in the file dialog; it is what makes the export use
    // Windows-1251.
    files.answerNext(path, u"CSV, Windows-1251 (*.csv)"_s);
    QAction *command = windows.Form1->findChild<QAction *>(u"ExportCommand"_s);
    QVERIFY(command);
    command->trigger();
    QCOMPARE(files.asked().size(), 1);
    QCOMPARE(files.asked().first().suggested, u"agenstvo.csv"_s);
    QCOMPARE(messages.texts(), QStringList{u"Записано строк: 2 в файл %1."_s.arg(path)});
    QCOMPARE(messages.progressShown, QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringDecoder decode("windows-1251");
    // "Ёлкин" comes first though it was added last. Inner quotes are doubled, the line break
    // inside the address stays a bare \n while records end in \r\n, and an empty address still
    // leaves its semicolon.
    QCOMPARE(QString(decode(file.readAll())),
             u"Телефоны;Статус;Имя/Название;Адрес\r\n222;Посредник;Ёлкин;\r\n"
             "111-22-33;Агенство;\"ООО \"\"Дом\"\"\";\"ул. Ленина, 5;\nкв. 7\"\r\n"_s);
}

void ServiceMenuTest::numberCheckShowsAndCopiesTheTable_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<Lines>("found"); // the result table's rows
    // Both entries contain 444-55-66, each written in its own way, so one pasted number can find
    // two rows.
    const QStringList first{u"111-22-33, 444-55-66"_s, u"Агенство"_s, u"Первый"_s};
    const QStringList second{u"444 55 66.777"_s, u"Посредник"_s, u"Второй"_s};
    // The empty line is skipped, and the results keep the pasted order. 000 gives one line with
    // blank cells, while 4445566 gives two, one for each row it is found in.
    QTest::newRow("one a line")
        << u"111 22 33\r\n000\n\n4445566"_s
        << Lines{QStringList{u"111 22 33"_s} + first, {u"000"_s, u"не найден"_s, {}, {}},
                 QStringList{u"4445566"_s} + first, QStringList{u"4445566"_s} + second};
    // Commas separate numbers but spaces do not: "1112233 4" is looked up as one number and not
    // found, although 1112233 alone is in the first entry.
    QTest::newRow("commas, a part of an entry") << u"777, 1112233 4"_s
                                                << Lines{QStringList{u"777"_s} + second,
                                                         {u"1112233 4"_s, u"не найден"_s, {}, {}}};
}

// Numbers pasted into the dialog are looked up on "Проверить"; "Копировать" gives the table as it shows.
void ServiceMenuTest::numberCheckShowsAndCopiesTheTable()
{
    QFETCH(QString, pasted);
    QFETCH(Lines, found);
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRow(u"111-22-33, 444-55-66"_s, u"Агенство"_s, u"Первый"_s);
    reg.addRow(u"444 55 66.777"_s, u"Посредник"_s, u"Второй"_s);
    PhoneCheckDialog dialog(reg.db());
    QVERIFY(showActive(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.numbersEdit);
    // With nothing typed, the check only asks for numbers and leaves the table empty. This message
    // is the one still counted near the end of the test.
    QTest::mouseClick(dialog.checkButton, Qt::LeftButton);
    QCOMPARE(messages.texts(), QStringList{u"Введите номера телефонов."_s});
    QCOMPARE(dialog.resultTable->rowCount(), 0);

    QApplication::clipboard()->setText(pasted);
    dialog.numbersEdit->setFocus();
    QTest::keyClick(dialog.numbersEdit, Qt::Key_V, Qt::ControlModifier);
    // The editor turns \r\n into \n on pasting. The text is copied first because remove() changes
    // the string it is called on.
    QCOMPARE(dialog.numbersEdit->toPlainText(), QString(pasted).remove(u'\r'));
    QTest::mouseClick(dialog.checkButton, Qt::LeftButton);
    const Lines shown = tableLines(*dialog.resultTable);
    QCOMPARE(shown.mid(1), found);

    // The clipboard still holds the pasted numbers; it is emptied so that they cannot be taken for
    // the button's result.
    QApplication::clipboard()->clear();
    QPushButton *copy = buttonNamed(dialog, u"Копировать"_s);
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QStringList copied;
    for (const QStringList &line : shown)
        copied.append(line.join(u'\t'));
    // The header is copied too. Cells are parted by tabs, and each line, the last included, ends
    // in a line break.
    QCOMPARE(QApplication::clipboard()->text(), copied.join(u'\n') + u'\n');
    QCOMPARE(messages.texts().size(), 1);

    // "Печать…" prints the same table under the caption of the window.
    TablePages printed = dialog.resultPages();
    QCOMPARE(printed.pageCount(), 1);
    const ReportPage page = printed.page(1);
    QCOMPARE(page.elements.value(0).name, u"Caption"_s);
    QCOMPARE(page.elements.value(0).lines, QStringList{u"Проверка списка номеров"_s});
    // The number of columns is taken from the header line, since the printed page does not tell
    // where a row ends.
    QCOMPARE(printedTable(page, shown.first().size()), shown);
}

// The box to find a number in any form is ticked as the dialog opens; unticked, the typed rule alone finds.
void ServiceMenuTest::numberCheckFindsAnyFormUnlessUnticked()
{
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Дефисы"_s);
    PhoneCheckDialog dialog(reg.db());
    QVERIFY(showActive(dialog));
    QVERIFY(dialog.anyFormBox->isChecked());
    // The same number as the stored 8-916-123-45-67: +7 and the leading 8 are two ways to begin
    // it, and the dashes do not count.
    QTest::keyClicks(dialog.numbersEdit, u"+79161234567"_s);
    QTest::mouseClick(dialog.checkButton, Qt::LeftButton);
    const Lines found{{u"+79161234567"_s, u"8-916-123-45-67"_s, u"Агенство"_s, u"Дефисы"_s}};
    QCOMPARE(tableLines(*dialog.resultTable).mid(1), found);
    QTest::mouseClick(dialog.anyFormBox, Qt::LeftButton);
    QVERIFY(!dialog.anyFormBox->isChecked());
    // The check is run again after unticking, and the same typed number is now not found.
    QTest::mouseClick(dialog.checkButton, Qt::LeftButton);
    const Lines notFound{{u"+79161234567"_s, u"не найден"_s, {}, {}}};
    QCOMPARE(tableLines(*dialog.resultTable).mid(1), notFound);
    QCOMPARE(messages.texts(), QStringList());
}

// "Загрузить из файла…" reads the numbers in the file's own encoding; "Экспорт…" writes the table as it
// shows; given up, either leaves things as they were.
void ServiceMenuTest::numberCheckLoadsAndExportsFiles()
{
    FakeMessages messages;
    FakeFiles files;
    RegisterFixture reg;
    reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"Первый"_s);
    const QString list = reg.path() + u"/номера.txt"_s;
    {
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These bytes are not valid UTF-8, so the text expected below appears only if the dialog
        // recognises the encoding. The block closes the file before the dialog reads it.
        file.write(QStringEncoder("windows-1251")(u"111 22 33\r\nпусто 000\r\n"_s));
    }
    PhoneCheckDialog dialog(reg.db());
    QVERIFY(showActive(dialog));
    QPushButton *load = buttonNamed(dialog, u"Загрузить из файла…"_s);
    QPushButton *exportButton = buttonNamed(dialog, u"Экспорт…"_s);
    QVERIFY(load && exportButton);

    files.answerNext(list);
    QTest::mouseClick(load, Qt::LeftButton);
    QCOMPARE(dialog.numbersEdit->toPlainText(), u"111 22 33\nпусто 000\n"_s);
    // One answer was queued and the first click used it up. With none left, the faked picker
    // behaves as if the user had cancelled, and the text must stay.
    QTest::mouseClick(load, Qt::LeftButton); // given up
    QCOMPARE(dialog.numbersEdit->toPlainText(), u"111 22 33\nпусто 000\n"_s);
    QTest::mouseClick(dialog.checkButton, Qt::LeftButton);

    const QString out = reg.path() + u"/итог.csv"_s;
    QTest::mouseClick(exportButton, Qt::LeftButton); // given up
    QVERIFY(!QFile::exists(out));
    files.answerNext(out);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QStringList expected;
    // A plain join is enough for the expected text, because no cell of this table needs quoting.
    for (const QStringList &line : tableLines(*dialog.resultTable))
        expected.append(line.join(u';'));
    // The file begins with the UTF-8 byte order mark, and each line, the last one too, ends in
    // \r\n.
    const QByteArray whole = "\xEF\xBB\xBF" + (expected.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
    QCOMPARE(written.readAll(), whole);
    // The same QFile object is opened again further down, which would fail while it is still open.
    written.close();
    QCOMPARE(messages.texts(), QStringList());

    // The same export onto a full disk is told, and the file written before stays whole.
    files.answerNext(out);
    {
        // The limit holds for this click alone; it ends with the block, before the file is read
        // back.
        const FileSizeLimit full{8};
        QTest::mouseClick(exportButton, Qt::LeftButton);
    }
    QCOMPARE(messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY2(messages.texts().first().startsWith(u"Файл %1 не записывается: "_s.arg(out)),
             qPrintable(messages.texts().first()));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The failed export must leave the earlier file byte for byte as it was, not cut short or
    // emptied.
    QCOMPARE(written.readAll(), whole);
    messages.clear();

    // Two loads and three exports. Indexes 0 and 1 are the loads, and 3 is the first export that
    // got a path.
    QCOMPARE(files.asked().size(), 5);
    QCOMPARE(files.asked()[0].kind, FakeFiles::Kind::Open);
    QCOMPARE(files.asked()[3].kind, FakeFiles::Kind::Save);
    QCOMPARE(files.asked()[3].suggested, u"проверка.csv"_s);
}

// "Номера у нескольких записей…" tells when there are none; else it lists each shared number with its
// rows, exports and prints the list as shown, and opens a row in the register window.
void ServiceMenuTest::sharedNumbersListExportsAndOpensRows()
{
    Session s;
    QVERIFY(showActive(*s.windows.Form1));
    const QList<QAction *> items = s.windows.Form1->findChild<QMenu *>(u"ServiceMenu"_s)->actions();
    const auto command = std::find_if(items.cbegin(), items.cend(), [](const QAction *item) {
        return item->text() == u"Номера у нескольких записей…"_s;
    });
    // The item is found by its text, so this fails if the title is changed. The iterator stays
    // good for the second trigger because the list is kept for the whole test.
    QVERIFY(command != items.cend());
    (*command)->trigger();
    QCOMPARE(s.messages.texts(), QStringList{u"Номеров, которые есть у нескольких записей, нет."_s});
    // With nothing to list, no dialog may be made, not even a hidden one.
    QVERIFY(!s.windows.Form1->findChild<SharedNumbersDialog *>());
    s.messages.clear();

    s.reg.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Первый"_s);
    // The key is kept to tell later that the right row was opened.
    const qint64 second = s.reg.addRow(u"1234567"_s, u"Посредник"_s, u"Второй"_s);
    s.reg.addRow(u"+7 916 123 45 67, 123-45-67"_s, u"Частник"_s, u"Третий"_s);
    s.reg.addRow(u"000"_s, u"Агенство"_s, u"Один"_s);
    (*command)->trigger();
    // The dialog is a child of the lookup window and still open after trigger() has returned, so
    // the test can go on working in both windows.
    auto *dialog = s.windows.Form1->findChild<SharedNumbersDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    // As long as it lives, it checks that the model keeps Qt's rules for models, and fails the
    // test if one is broken.
    QAbstractItemModelTester tester(dialog->resultTable->model());
    const QStringList third{u"+7 916 123 45 67, 123-45-67"_s, u"Частник"_s, u"Третий"_s};
    // The list goes by number, each followed by its rows. "Третий" holds two shared numbers and so
    // stands twice, once under each; "Один" shares none and is left out.
    const Lines shown{{u"Номер"_s, u"Телефоны"_s, u"Статус"_s, u"Имя/Название"_s},
                      {u"+79161234567"_s, u"8-916-123-45-67"_s, u"Агенство"_s, u"Первый"_s},
                      QStringList{u"+79161234567"_s} + third,
                      {u"1234567"_s, u"1234567"_s, u"Посредник"_s, u"Второй"_s},
                      QStringList{u"1234567"_s} + third};
    QCOMPARE(modelLines(*dialog->resultTable->model()), shown);

    const QString out = s.reg.path() + u"/общие.csv"_s;
    FakeFiles files;
    files.answerNext(out);
    QPushButton *exportButton = buttonNamed(*dialog, u"Экспорт…"_s);
    QVERIFY(exportButton);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(files.asked().value(0).suggested, u"номера у нескольких записей.csv"_s);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const QStringList &line : shown)
        expected.append(line.join(u';'));
    QCOMPARE(written.readAll(), "\xEF\xBB\xBF" + (expected.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    TablePages printed = dialog->resultPages();
    QCOMPARE(printed.pageCount(), 1);
    QCOMPARE(printedTable(printed.page(1), 4), shown);

    // A row opens in the register window, there current; not while that window edits a row.
    dialog->resultTable->setCurrentIndex(dialog->resultTable->model()->index(2, 0));
    QTest::mouseClick(dialog->openButton, Qt::LeftButton);
    TForm2 &form2 = *s.windows.Form2;
    QVERIFY(form2.isVisible());
    // Row 2, counted from 0, is the line of 1234567 that belongs to "Второй", and the register
    // window must stand on that row.
    QCOMPARE(form2.Table1->field(u"Num"_s), QString::number(second));
    QCOMPARE(form2.Table1->field(u"Name"_s), u"Второй"_s);
    // Moves off the opened row, then starts adding one. The second click on the open button must
    // leave that edit alone.
    form2.Table1->first();
    form2.Button3->click(); // "Добавить"
    QTest::mouseClick(dialog->openButton, Qt::LeftButton);
    QCOMPARE(s.messages.texts(), QStringList{u"Сначала завершите редактирование записи."_s});
    QVERIFY(form2.isInEditMode());
}

// "Импорт из файла…" asks for the file before anything else; a file that cannot be read is told by name.
void ServiceMenuTest::importAsksForTheFileFirst()
{
    Session s;
    FakeFiles files;
    QVERIFY(showActive(*s.windows.Form1));
    QAction *command = s.windows.Form1->findChild<QAction *>(u"ImportCommand"_s);
    QVERIFY(command);
    // No answer is queued, so the picker is given up: the command ends without a message.
    command->trigger(); // given up
    QCOMPARE(files.asked().size(), 1);
    QCOMPARE(files.asked().first().kind, FakeFiles::Kind::Open);
    QCOMPARE(s.messages.texts(), QStringList());

    const QString missing = s.reg.path() + u"/нет.csv"_s;
    files.answerNext(missing);
    command->trigger();
    const QStringList errors = s.messages.texts(FakeMessages::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(missing), qPrintable(errors.first()));
    // A file that cannot be read is refused before the register is backed up, so no copy is left
    // behind.
    QCOMPARE(s.copies(), QList<Backups::Reason>());
}

void ServiceMenuTest::restoreAfterConfirmation_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("confirmed") << QMessageBox::Yes;
    QTest::newRow("declined") << QMessageBox::No;
}

// The dialog lists the copies newest first with their date, reason and rows; the chosen one replaces the
// register only once confirmed, after a copy of the state it replaces.
void ServiceMenuTest::restoreAfterConfirmation()
{
    QFETCH(QMessageBox::StandardButton, answer);
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRows(5, [](int i) {
        return RegisterRow{u"8-900-%1"_s.arg(i), u"Агенство"_s, u"Имя %1"_s.arg(i), u"адрес %1"_s.arg(i)};
    });
    const Lines copied = registerRows(reg.db());
    Backups::make(reg.db(), Backups::Reason::BeforeDelete);
    // Takes 2 of the 5 rows away, so the second copy has 3 and the two can be told apart by their
    // counts.
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Num <= 2"_s);
    Backups::make(reg.db(), Backups::Reason::BeforeClear);
    // Makes the present state, 4 rows, differ from both copies, so a restore from the wrong one
    // would be noticed.
    reg.addRow(u"123"_s, u"Посредник"_s, u"После копий"_s);
    const Lines current = registerRows(reg.db());
    const QList<Backups::Copy> copies = Backups::list(reg.db());
    QCOMPARE(copies.size(), 2);

    BackupsDialog dialog(reg.db());
    QVERIFY(showActive(dialog));
    const auto row = [](const Backups::Copy &copy, const QString &reason, qint64 rows) {
        return QStringList{copy.made.toString(u"dd.MM.yyyy HH:mm:ss"_s), reason, QString::number(rows)};
    };
    QCOMPARE(tableLines(*dialog.copiesTable), (Lines{{u"Дата"_s, u"Причина"_s, u"Записей"_s},
                                                     row(copies[0], u"перед очисткой списка статусов"_s, 3),
                                                     row(copies[1], u"перед удалением записи"_s, 5)}));

    dialog.copiesTable->setFocus();
    // The dialog opens on the newest copy; one step down selects the older one, with 5 rows.
    QTest::keyClick(dialog.copiesTable, Qt::Key_Down);
    QCOMPARE(dialog.copiesTable->currentRow(), 1);
    messages.answerNext(answer);
    QTest::mouseClick(dialog.restoreButton, Qt::LeftButton);
    const QStringList questions = messages.texts(FakeMessages::Kind::Question);
    QCOMPARE(questions.size(), 1);
    // The question has to name the chosen copy by its date and row count, so the user can see
    // which one is about to replace the register.
    QVERIFY2(questions[0].contains(copies[1].made.toString(u"dd.MM.yyyy HH:mm:ss"_s)) &&
                 questions[0].contains(u"записей: 5"_s),
             qPrintable(questions[0]));
    // Declining leaves the rows as they were and makes no further copy.
    if (answer != QMessageBox::Yes) {
        QVERIFY(!dialog.restored());
        QCOMPARE(registerRows(reg.db()), current);
        QCOMPARE(Backups::list(reg.db()).size(), 2);
        return;
    }
    QVERIFY(dialog.restored());
    QCOMPARE(messages.texts(FakeMessages::Kind::Information), QStringList{u"База данных восстановлена из копии."_s});
    QCOMPARE(registerRows(reg.db()), copied);
    // Reads the rows once more after the database is opened anew, so the restored state must have
    // been stored and not just held by the open connection.
    reg.reopen();
    QCOMPARE(registerRows(reg.db()), copied);
    const QList<Backups::Copy> after = Backups::list(reg.db());
    QCOMPARE(after.size(), 3);
    // The replaced state became the newest copy, with its 4 rows, so the restore itself can be
    // taken back.
    QCOMPARE(after[0].reason, Backups::Reason::BeforeRestore);
    QCOMPARE(after[0].rows, current.size());
    // The open dialog lists the new copy at once, in the line right below the header.
    QCOMPARE(tableLines(*dialog.copiesTable).value(1), row(after[0], u"перед восстановлением"_s, current.size()));
}

// A copy that is no database is listed as such and refused before any question.
void ServiceMenuTest::unreadableCopyIsRefusedUnasked()
{
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRow(u"8-900-1"_s, u"Агенство"_s, u"Имя"_s);
    const QString copy = Backups::make(reg.db(), Backups::Reason::BeforeDelete);
    {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Overwrites the copy with bytes that are no database, while its name and place stay the
        // same, so it is still listed.
        file.write(QByteArray(4096, 'x'));
    }
    BackupsDialog dialog(reg.db());
    QVERIFY(showActive(dialog));
    // value() gives an empty result for a missing line or cell, so a short table fails the
    // comparison instead of crashing the test.
    QCOMPARE(tableLines(*dialog.copiesTable).value(1).value(2), u"не читается"_s);
    QTest::mouseClick(dialog.restoreButton, Qt::LeftButton);
    QCOMPARE(messages.texts(FakeMessages::Kind::Question), QStringList{});
    const QStringList errors = messages.texts(FakeMessages::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(u"Копия от "_s) && errors[0].contains(u"не читается"_s) &&
                 errors[0].contains(copy),
             qPrintable(errors[0]));
    QVERIFY(!dialog.restored());
    // Refused before the step that backs up the present state, so no second copy appears.
    QCOMPARE(Backups::list(reg.db()).size(), 1);
}

void ServiceMenuTest::duplicatesStepAddsTheTickedOnes_data()
{
    QTest::addColumn<bool>("markAll");      // "Отметить все" first
    QTest::addColumn<QList<int>>("ticked"); // rows of the duplicates' table
    QTest::addColumn<bool>("proceed");      // "Продолжить", else "Отмена"
    QTest::addColumn<QStringList>("names"); // the register's names after it
    const QStringList before{u"Был"_s};
    // A line that meets nothing is added in any case; ticks decide on the duplicates alone.
    QTest::newRow("none ticked") << false << QList<int>{} << true << before + QStringList{u"Новый"_s};
    QTest::newRow("the register's one ticked") << false << QList<int>{0} << true
                                               << before + QStringList{u"Новый"_s, u"Дубль"_s};
    QTest::newRow("both ticked") << false << QList<int>{0, 1} << true
                                 << before + QStringList{u"Новый"_s, u"Дубль"_s, u"Двойник"_s};
    // "Отметить все" ticks both rows, then Space on row 0 takes that tick off, so only "Двойник"
    // is added.
    QTest::newRow("all marked, the register's one unticked")
        << true << QList<int>{0} << true << before + QStringList{u"Новый"_s, u"Двойник"_s};
    // The ticks count for nothing once the step is cancelled: not even "Новый" is stored.
    QTest::newRow("cancelled") << false << QList<int>{0, 1} << false << before;
}

// The likely duplicates are shown with the row each meets; ticked ones are added, the others skipped, and
// the report counts them.
void ServiceMenuTest::duplicatesStepAddsTheTickedOnes()
{
    QFETCH(bool, markAll);
    QFETCH(QList<int>, ticked);
    QFETCH(bool, proceed);
    QFETCH(QStringList, names);
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRow(u"111-22-33"_s, u"Агенство"_s, u"Был"_s);
    const QString path = writeList(reg, "Имя;Телефон;Статус\r\nНовый;222;Агенство\r\nДубль;111 22 33;Посредник\r\n"
                                        "Двойник;000, 222;Частник\r\n");
    QVERIFY(!path.isEmpty());
    ScriptedChoices script;
    script.markAll = markAll;
    script.ticked = ticked;
    script.proceed = proceed;
    ImportDialog dialog(reg.db(), path, nullptr, &script);
    QVERIFY(dialog.load());
    // Shown so that the visibility tested below means something: the dialog closes after an import
    // and stays open when the step was cancelled.
    QVERIFY(showActive(dialog));
    QTest::mouseClick(dialog.importButton, Qt::LeftButton);

    QVERIFY(script.duplicatesSeen);
    // The last column tells the two kinds of match apart: a row of the register by its number, or
    // an earlier line of the file.
    QCOMPARE(script.duplicates, (Lines{{u"Строка файла"_s, u"Строка"_s, u"Совпадает с"_s},
                                {u"3"_s, u"111 22 33 | Посредник | Дубль"_s, u"записью 1: 111-22-33 | Агенство | Был"_s},
                                {u"4"_s, u"000, 222 | Частник | Двойник"_s, u"строкой 2 файла: 222 | Агенство | Новый"_s}}));
    QStringList stored;
    for (const QStringList &row : registerRows(reg.db()))
        stored.append(row[2]);
    QCOMPARE(stored, names);
    QCOMPARE(messages.texts(FakeMessages::Kind::Error), QStringList());
    QCOMPARE(script.reportSeen, proceed);
    QCOMPARE(dialog.isVisible(), !proceed);
    if (!proceed) {
        QVERIFY(!dialog.changedRegister());
        // The copy is made after the duplicates step, so cancelling there leaves none.
        QCOMPARE(Backups::list(reg.db()).size(), 0);
        return;
    }
    // One of the names was stored before the import. With three names in all, 2 lines were added
    // and 3 - 2 = 1 was skipped, while both likely duplicates are counted whatever was ticked.
    const qint64 added = names.size() - 1;
    QCOMPARE(script.report, u"Добавлено строк: %1\nПропущено строк: %2\nВероятных дубликатов: 2"_s.arg(added).arg(3 - added));
    QCOMPARE(dialog.report().added, added);
}


namespace {

// The rows the lookup window's "Найти" marks for the number typed into its input.
QList<qint64> foundByClick(Session &s, const QString &number)
{
    TForm1 &form = *s.windows.Form1;
    // Button2 is clicked first where it can be, so the function may be called again on a form that
    // has already searched.
    if (form.Button2->isEnabled())
        form.Button2->click();
    form.Edit2->setText(number);
    form.Button1->click();
    QList<qint64> nums;
    // The marks are read from the database and not from the grid; ordering by Num lets the tests
    // compare with a fixed list.
    for (const QStringList &row : rowValues(s.reg.db(), u"SELECT Num FROM Agenstvo WHERE Sel = '1' ORDER BY Num"_s))
        nums.append(row.value(0).toLongLong());
    return nums;
}

} // namespace

void ServiceMenuTest::anyFormItemMakesFindSearchEveryForm()
{
    // Settings are shared by the tests of a run, so the stored choice is removed before the
    // windows are built. The item then starts unticked.
    QSettings().remove(u"lookup/anyForm"_s);
    Session s;
    const qint64 typed = s.reg.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Рукой"_s);
    const qint64 exact = s.reg.addRow(u"+79161234567"_s, u"Посредник"_s, u"Как звонит"_s);
    s.windows.Form1->showForm();
    auto *item = s.windows.Form1->findChild<QAction *>(u"AnyFormCommand"_s);
    QVERIFY(item && item->isCheckable());
    QVERIFY(!item->isChecked());
    // With the item unticked, the row stored as typed is found and the one written with 8 and
    // dashes is not.
    QCOMPARE(foundByClick(s, u"+79161234567"_s), QList<qint64>{exact});
    item->trigger();
    QCOMPARE(foundByClick(s, u"+79161234567"_s), (QList<qint64>{typed, exact}));
    QVERIFY(QSettings().value(u"lookup/anyForm"_s).toBool());
    // Kept for the next start of the program.
    Session next;
    // The new windows take the choice from the settings; nothing passes it on from the first
    // session.
    QVERIFY(next.windows.Form1->findChild<QAction *>(u"AnyFormCommand"_s)->isChecked());
    // Switches it off again, so the saved value does not stay on for tests that run later.
    next.windows.Form1->findChild<QAction *>(u"AnyFormCommand"_s)->trigger();
    QVERIFY(!QSettings().value(u"lookup/anyForm"_s).toBool());
}

void ServiceMenuTest::numberPlanIsSavedAndReadsTheNumbersAnew()
{
    Session s;
    // Stored without an area code, so it can answer to a full number only once the plan supplies
    // one.
    const qint64 city = s.reg.addRow(u"123-45-67"_s, u"Агенство"_s, u"Городской"_s);
    const NumberPlan before = s.reg.db().numberPlan();
    NumberPlanDialog dialog(s.reg.db());
    QCOMPARE(dialog.regionBox->currentData().toString(), before.region);
    dialog.areaCodeEdit->setText(u"495"_s);
    QVERIFY(dialog.apply());
    // The plan must be changed in the open database and in the saved settings alike.
    QCOMPARE(s.reg.db().numberPlan(), (NumberPlan{before.region, u"495"_s}));
    QCOMPARE(NumberPlan::saved(), s.reg.db().numberPlan());
    EntryLookup lookup(s.reg.db());
    // The full number is +7, then the area code 495, then the stored 1234567.
    QCOMPARE(lookup.calling(u"+74951234567"_s).size(), 1);
    QCOMPARE(lookup.calling(u"+74951234567"_s).first().num, city);
    // Puts the saved plan back without an area code, so later tests do not start with 495.
    NumberPlan{before.region, {}}.save();
}

void ServiceMenuTest::duplicatesInAnyFormUnlessUnticked_data()
{
    QTest::addColumn<bool>("untick");
    QTest::addColumn<Lines>("duplicates"); // the duplicates' table as shown, empty when not shown
    QTest::newRow("as the dialog opens")
        << false
        << Lines{{u"Строка файла"_s, u"Строка"_s, u"Совпадает с"_s},
                 {u"2"_s, u"+7 916 123-45-67 | Посредник | Звонит"_s, u"записью 1: 8-916-123-45-67 | Агенство | Был"_s}};
    QTest::newRow("unticked") << true << Lines{};
}

// The import's box to meet register rows by a number in any form is ticked as the dialog opens; unticked,
// the typed rule alone finds duplicates.
void ServiceMenuTest::duplicatesInAnyFormUnlessUnticked()
{
    QFETCH(bool, untick);
    QFETCH(Lines, duplicates);
    FakeMessages messages;
    RegisterFixture reg;
    reg.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Был"_s);
    const QString path = writeList(reg, "Телефон;Статус;Имя\r\n+7 916 123-45-67;Посредник;Звонит\r\n");
    QVERIFY(!path.isEmpty());
    ScriptedChoices script;
    ImportDialog dialog(reg.db(), path, nullptr, &script);
    QVERIFY(dialog.load());
    QVERIFY(showActive(dialog));
    QVERIFY(dialog.anyFormBox->isChecked());
    if (untick)
        QTest::mouseClick(dialog.anyFormBox, Qt::LeftButton);
    QCOMPARE(dialog.anyFormBox->isChecked(), !untick);
    QTest::mouseClick(dialog.importButton, Qt::LeftButton);
    // Without duplicates the step is skipped altogether, not shown with an empty table.
    QCOMPARE(script.duplicatesSeen, !duplicates.isEmpty());
    QCOMPARE(script.duplicates, duplicates);
    // The script ticks nothing, so the line met as a duplicate is left out (0 added); unticked, it
    // meets nothing and goes in (1 added).
    QCOMPARE(dialog.report().added, untick ? 1 : 0);
    QCOMPARE(messages.texts(FakeMessages::Kind::Error), QStringList());
}

// Makes the application object the widgets need and runs the tests. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ServiceMenuTest)
#include "tst_servicemenu.moc"
