#include "report/DataViewRowSource.h"
#include "report/ListRowSource.h"
#include "report/RegisterPages.h"
#include "report/RegisterReport.h"
#include "report/ReportPages.h"
#include "report/ReportPageView.h"
#include "report/ReportPreviewDialog.h"
#include "report/ReportPrintJob.h"
#include "store/views/TableView.h"
#include "support/FakeFiles.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Pages made on demand that count how many were asked for.
class CountedPages : public ReportPages
{
public:
    explicit CountedPages(int count) : m_count(count) {}
    QSizeF paperSize() const override { return {RegisterReport::PaperWidth, RegisterReport::PaperHeight}; }
    int pageCount() const override { return m_count; }
    ReportPage page(int number) override
    {
        ++asked;
        return m_report.layOutPage(number, {ReportRow{u"Фирма %1"_s.arg(number), u"Агенство"_s, u"1"_s, {}}},
                                   u"05.03.2024 14:07:09"_s);
    }
    int asked = 0;

private:
    int m_count;
    RegisterReport m_report;
};

// Clicks "Отмена" of the progress dialog as soon as it shows.
void cancelWhenProgressShows(QObject *context)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(widget);
            if (!progress || !progress->isVisible())
                continue;
            for (QPushButton *button : progress->findChildren<QPushButton *>()) {
                if (button->text() == ReportPrintJob::cancelText()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    timer->deleteLater();
                    return;
                }
            }
        }
    });
    timer->start(10);
}

} // namespace

// The preview and the print lay the register out page by page: the pages follow from the count of rows,
// a page read on its own is the page the whole layout has, and a long print can be stopped.
class PreviewTest : public QObject
{
    Q_OBJECT
private slots:
    void pageCountFollowsRowCount_data();
    void pageCountFollowsRowCount();
    void pageReadOnItsOwnEqualsTheWholeLayout();
    void previewLaysOutOnlyThePagesInSight();
    void pageBoxFollowsAnotherProgramsWrites();
    void cancelStopsThePrint_data();
    void cancelStopsThePrint();
    void savePdfWritesTheChosenFile();

private:
    const QDateTime m_printedAt{QDate(2024, 3, 5), QTime(14, 7, 9)};
    const QLocale m_locale{QLocale::Russian, QLocale::Russia};
};

void PreviewTest::pageCountFollowsRowCount_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("pages");
    QTest::newRow("none: one page with an empty block") << qint64(0) << qint64(1);
    QTest::newRow("one") << qint64(1) << qint64(1);
    QTest::newRow("a page short of one") << qint64(3) << qint64(1);
    QTest::newRow("a full page") << qint64(4) << qint64(1);
    QTest::newRow("one over") << qint64(5) << qint64(2);
    QTest::newRow("two full pages") << qint64(8) << qint64(2);
    QTest::newRow("thirteen") << qint64(13) << qint64(4);
    QTest::newRow("a million") << qint64(1000000) << qint64(250000);
    QTest::newRow("a million and one") << qint64(1000001) << qint64(250001);
}

void PreviewTest::pageCountFollowsRowCount()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, pages);
    QCOMPARE(RegisterReport::pageCount(rows), pages);
    if (rows > 100)
        return;

    // The whole layout fills exactly as many pages, and so does a register of that many rows.
    QList<ReportRow> list;
    for (int i = 0; i < rows; ++i)
        list.append(ReportRow{u"Фирма %1"_s.arg(i), {}, {}, {}});
    ListRowSource source(list);
    QCOMPARE(RegisterReport().layOut(source, m_printedAt, m_locale).pages.size(), pages);
    RegisterFixture reg;
    reg.addRows(rows, [](int i) {
        return RegisterRow{QString::number(1000 + i), u"Агенство"_s, u"Фирма %1"_s.arg(i), {}};
    });
    TableView view(reg.db(), u"Agenstvo"_s);
    view.open();
    QCOMPARE(RegisterPages(view, m_printedAt, m_locale).pageCount(), pages);
}

void PreviewTest::pageReadOnItsOwnEqualsTheWholeLayout()
{
    // Names repeat, so that pages begin and end inside runs of equal order keys; every third row is
    // filtered away, so that positions count only the rows the view shows.
    RegisterFixture reg;
    reg.addRows(40, [](int i) {
        return RegisterRow{QString::number(5000 + i), i % 3 == 2 ? u"Посредник"_s : u"Агенство"_s,
                           u"Фирма %1"_s.arg(QChar(u'А' + (i * 7) % 5)),
                           u"Заметка %1\r\nвторая строка"_s.arg(i)};
    });
    TableView view(reg.db(), u"Agenstvo"_s);
    view.setIndexName(u"NamePos"_s);
    view.open();
    view.setFilterCondition(u"Status"_s, u"агенство"_s);
    view.setFiltered(true);
    view.moveBy(5);
    const RowKey current = view.currentPlace();

    DataViewRowSource source(view);
    const ReportLayout eager = RegisterReport().layOut(source, m_printedAt, m_locale);
    QCOMPARE(eager.pages.size(), 7); // 27 rows: the last page holds three

    RegisterPages lazy(view, m_printedAt, m_locale);
    QCOMPARE(lazy.pageCount(), eager.pages.size());
    // Forwards and backwards from the page before, and jumps from either end of the view.
    for (int number : {1, 2, 3, 7, 6, 5, 2, 4, 1, 7, 3, 6, 6}) {
        const ReportPage page = lazy.page(number);
        QVERIFY2(page == eager.pages.at(number - 1), qPrintable(u"page %1"_s.arg(number)));
    }
    QCOMPARE(view.currentPlace(), current);
}

void PreviewTest::previewLaysOutOnlyThePagesInSight()
{
    RegisterFixture reg;
    reg.addRows(2000, [](int i) {
        return RegisterRow{
            QString::number(100000 + i), u"Агенство"_s, u"Фирма %1"_s.arg(i, 4, 10, QChar(u'0')), {}};
    });
    TableView view(reg.db(), u"Agenstvo"_s);
    view.setIndexName(u"NamePos"_s);
    view.open();
    RegisterPages pages(view, m_printedAt, m_locale);

    ReportPreviewDialog dialog(pages);
    dialog.resize(800, 1000);
    ReportPageView *pageView = dialog.pageView();
    QSignalSpy drawn(pageView, &ReportPageView::pageDrawn);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(!drawn.isEmpty());
    QCOMPARE(pageView->pageCount(), 500);
    QCOMPARE(drawn.first().first().toInt(), 1);
    QCOMPARE_LE(pageView->pagesLaidOut(), 3);

    drawn.clear();
    pageView->setCurrentPage(250);
    QTRY_VERIFY(!drawn.isEmpty());
    for (const QList<QVariant> &signal : std::as_const(drawn))
        QVERIFY(qAbs(signal.first().toInt() - 250) <= 2);
    QCOMPARE_LE(pageView->pagesLaidOut(), 6);
    QCOMPARE(dialog.findChild<QSpinBox *>(u"PageNumber"_s)->value(), 250);

    // The page shown is the page the whole layout has.
    DataViewRowSource source(view);
    const ReportLayout eager = RegisterReport().layOut(source, m_printedAt, m_locale);
    QVERIFY(pages.page(250) == eager.pages.at(249));
}

// The pages come from the register's kept count of its rows: another program's adds and deletions are in
// it; a filtered view's pages come from its own rows.
void PreviewTest::pageBoxFollowsAnotherProgramsWrites()
{
    RegisterFixture reg;
    reg.addRows(8, [](int i) { return RegisterRow{QString::number(1000 + i), u"Агенство"_s, u"Фирма %1"_s.arg(i), {}}; });
    TableView view(reg.db(), u"Agenstvo"_s);
    view.open();
    const auto pageBox = [&] {
        RegisterPages pages(view, m_printedAt, m_locale);
        ReportPreviewDialog dialog(pages);
        const QString text = dialog.findChild<QLabel *>(u"PageCount"_s)->text();
        return std::pair(text, dialog.findChild<QSpinBox *>(u"PageNumber"_s)->maximum());
    };
    QCOMPARE(pageBox(), std::pair(u" из 2 "_s, 2));
    reg.runAsAnotherProgram(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1', 'Посредник', 'Другой')"_s);
    QCOMPARE(pageBox(), std::pair(u" из 3 "_s, 3));
    reg.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Name = 'Фирма 0'"_s);
    QCOMPARE(pageBox(), std::pair(u" из 2 "_s, 2));
    view.setFilterCondition(u"Status"_s, u"Посредник"_s);
    view.setFiltered(true);
    QCOMPARE(pageBox(), std::pair(u" из 1 "_s, 1));
}

void PreviewTest::cancelStopsThePrint_data()
{
    QTest::addColumn<bool>("toPrinter");
    QTest::newRow("PDF file") << false;
    QTest::newRow("printer") << true;
}

void PreviewTest::cancelStopsThePrint()
{
    QFETCH(bool, toPrinter);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"report.pdf"_s);
    {
        QFile before(file);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("what was there");
    }
    CountedPages pages(200000);
    QWidget window;
    window.show();
    cancelWhenProgressShows(this);
    ReportRenderer::Outcome outcome;
    if (toPrinter) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(u"printed.pdf"_s));
        outcome = ReportPrintJob::print(pages, printer, &window);
    } else {
        outcome = ReportPrintJob::savePdf(pages, file, &window);
    }
    QCOMPARE(outcome, ReportRenderer::Outcome::Cancelled);
    QCOMPARE_GT(pages.asked, 0);
    QCOMPARE_LT(pages.asked, pages.pageCount());
    // A cancelled PDF leaves the file that was there and nothing beside it.
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("what was there"));
    if (!toPrinter)
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"report.pdf"_s});
    // The window answers again once the job has stopped.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// "Сохранить в PDF" offers the report's title as the name and writes the file chosen; given up, writes none.
void PreviewTest::savePdfWritesTheChosenFile()
{
    FakeMessages messages;
    FakeFiles files;
    QTemporaryDir dir;
    CountedPages pages(2);
    ReportPreviewDialog preview(pages);
    auto *save = preview.findChild<QAction *>(u"SavePdf"_s);
    QVERIFY(save);
    save->trigger();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

    const QString file = dir.filePath(u"отчёт.pdf"_s);
    files.answerNext(file);
    save->trigger();
    QCOMPARE(files.asked().size(), 2);
    QCOMPARE(files.asked().last().suggested, RegisterReport::title() + u".pdf"_s);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.read(5) == "%PDF-");
    QCOMPARE(messages.texts(), QStringList());

    // A file that cannot be made is told with its reason, and nothing is left behind.
    const QString unwritable = dir.filePath(u"нет такой папки/отчёт.pdf"_s);
    files.answerNext(unwritable);
    save->trigger();
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY2(messages.texts().first().startsWith(u"Файл %1 не создаётся: "_s.arg(unwritable)),
             qPrintable(messages.texts().first()));
    QVERIFY(!QFile::exists(unwritable));
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
