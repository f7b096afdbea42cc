/*
 * Prints reports to real PDF files and checks the sheet by reading the words back with their
 * positions, so text, order, paging and geometry are judged from the output and not from the
 * layout code. Rows go through a ListRowSource into RegisterReport::layOut(), ReportRenderer
 * writes the result into a temporary directory, and pdftotext turns it back into words measured in
 * millimetres. Frame lines carry no text, so they are checked on a pdftoppm bitmap instead. The
 * same file covers the print preview's job settings, a PDF write that fails midway, and the
 * separate table layout of TablePages. Both poppler tools must be on the search path.
 */
#include "report/LayoutPages.h"
#include "report/ListRowSource.h"
#include "report/RegisterReport.h"
#include "report/ReportPageView.h"
#include "report/ReportPreview.h"
#include "report/ReportPreviewDialog.h"
#include "report/ReportRenderer.h"
#include "report/TablePages.h"
#include "support/FileSizeLimit.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a PDF coordinate of 72 becomes 25.4 mm.
constexpr qreal MmPerPoint = 25.4 / 72.0;
// Slack for comparing a printed position with the expected one. Limits that text must not cross
// use much tighter slack.
constexpr qreal Tolerance = 0.5; // mm

// Block geometry of the printed register, as the agency's form prescribes it.
constexpr qreal FirstBlockTop = 25.0;
constexpr qreal BlockHeight = 51.6;
constexpr qreal BlockLeft = 10.0;

struct PdfWord
{
    int page = 0; // from 1
    QString text;
    QRectF box; // mm from the top-left corner of the sheet
};

// Every word of a PDF with its box, as poppler's text extraction finds it.
QList<PdfWord> wordsOf(const QString &pdfFile, int *pageCount = nullptr)
{
    // The tool is looked up first so that a machine without it gets a message naming the package,
    // not a bare process failure.
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (tool.isEmpty())
        qFatal("pdftotext (poppler-utils) is needed by these tests");
    // The trailing "-" sends the result to standard output, which is read only once the process
    // has ended. A tool that cannot start, or that runs longer than 60 seconds, makes
    // waitForFinished() return false and ends the run.
    QProcess process;
    process.start(tool, {u"-bbox"_s, pdfFile, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("pdftotext failed");

    QList<PdfWord> words;
    // Pages are not numbered from an attribute but by counting page elements as they open: words
    // met after the second one get page 2. A page without words still counts, so the final value
    // is the number of pages.
    int page = 0;
    QXmlStreamReader xml(process.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == "page"_L1) {
            ++page;
        } else if (xml.name() == "word"_L1) {
            // The attributes are copied before readElementText() is called, because that call
            // moves the reader on to the end tag, where the word's coordinates are no longer
            // available.
            const QXmlStreamAttributes a = xml.attributes();
            const QPointF topLeft(a.value("xMin"_L1).toDouble(), a.value("yMin"_L1).toDouble());
            const QPointF bottomRight(a.value("xMax"_L1).toDouble(), a.value("yMax"_L1).toDouble());
            words.append(
                {page, xml.readElementText(), QRectF(topLeft * MmPerPoint, bottomRight * MmPerPoint)});
        }
    }
    // atEnd() is also true after a parse error, so without this check broken output would pass for
    // a shorter document.
    if (xml.hasError())
        qFatal("unreadable pdftotext output");
    if (pageCount)
        *pageCount = page;
    return words;
}

// Keeps the order of the input list.
QList<PdfWord> wordsOnPage(const QList<PdfWord> &words, int page)
{
    QList<PdfWord> result;
    for (const PdfWord &word : words)
        if (word.page == page)
            result.append(word);
    return result;
}

// Finds a word by its exact text on one page; occurrence counts from 0, so 1 asks for the second
// match. The countdown stands last in the condition and therefore runs only for words that already
// match page and text. Returns null when there are too few matches. The pointer refers into the
// given list, so that list must outlive it and stay unchanged.
const PdfWord *findWord(const QList<PdfWord> &words, const QString &text, int page = 1, int occurrence = 0)
{
    for (const PdfWord &word : words)
        if (word.page == page && word.text == text && occurrence-- == 0)
            return &word;
    return nullptr;
}

// The defaults let a test spell out only the fields it is about. Tests that search for a value of
// their own should pick one that differs from these.
ReportRow row(const QString &name, const QString &status = u"Агенство"_s,
              const QString &teleph = u"111-22-33"_s, const QString &address = {})
{
    return ReportRow{name, status, teleph, address};
}

// Words w1 w2 ... wN: a text whose visible part shows which of its words were printed.
QString numberedWords(int count, const QString &separator)
{
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words.append(u"w"_s + QString::number(i));
    return words.join(separator);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot it
// is named after, which then runs once per table row and reads its values with QFETCH; init() is
// no test but runs before each of those runs.
class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void pagination_data();
    void pagination();
    void rowsPrintInTheirOrder();
    void emptyInputPrintsOneEmptyBlock();
    void elementPositions_data();
    void elementPositions();
    void frameLines();
    void overlongTextStaysInItsBox_data();
    void overlongTextStaysInItsBox();
    void previewSetsUpThePrintJob();
    void failedPdfLeavesTheFileAsItWas_data();
    void failedPdfLeavesTheFileAsItWas();
    void tablePrintsEveryRowInItsColumn_data();
    void tablePrintsEveryRowInItsColumn();

private:
    QList<PdfWord> render(const QList<ReportRow> &rows, int *pageCount = nullptr);
    QString renderFile(const QList<ReportRow> &rows);

    // Replacing or destroying the pointer removes the directory with its files, so a path from
    // renderFile() is good only until the next init().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Fixed time and locale keep the printed date predictable: the tests look for 05.03.2024
    // whatever the clock and the system's settings say.
    const QDateTime m_printedAt{QDate(2024, 3, 5), QTime(14, 7, 9)};
    const QLocale m_locale{QLocale::Russian, QLocale::Russia};
};

// A new directory for every run, including each data row, so no test finds a report.pdf left by an
// earlier one.
void TestReport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Writes to the same name each time, so a second call within one test replaces the first file. It
// stops the whole run on failure, since a QVERIFY here could only leave this helper and not the
// test that called it.
QString TestReport::renderFile(const QList<ReportRow> &rows)
{
    ListRowSource source(rows);
    const QString file = m_dir->filePath(u"report.pdf"_s);
    if (!ReportRenderer::writePdf(RegisterReport().layOut(source, m_printedAt, m_locale), file))
        qFatal("the report could not be written");
    return file;
}

QList<PdfWord> TestReport::render(const QList<ReportRow> &rows, int *pageCount)
{
    return wordsOf(renderFile(rows), pageCount);
}

void TestReport::pagination_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QList<int>>("blocksPerPage");
    // An empty source still gives one page with one block. Otherwise pages fill four at a time: 9
    // rows give 4, 4 and 1.
    QTest::newRow("no rows") << 0 << QList<int>{1};
    QTest::newRow("one row") << 1 << QList<int>{1};
    QTest::newRow("a full page") << 4 << QList<int>{4};
    QTest::newRow("five rows") << 5 << QList<int>{4, 1};
    QTest::newRow("two full pages") << 8 << QList<int>{4, 4};
    QTest::newRow("nine rows") << 9 << QList<int>{4, 4, 1};
}

void TestReport::pagination()
{
    QFETCH(int, rowCount);
    QFETCH(QList<int>, blocksPerPage);
    QList<ReportRow> rows;
    for (int i = 0; i < rowCount; ++i)
        rows.append(row(u"Фирма"_s + QString::number(i)));

    int pages = 0;
    const QList<PdfWord> words = render(rows, &pages);
    QCOMPARE(pages, blocksPerPage.size());
    for (int page = 1; page <= pages; ++page) {
        const QList<PdfWord> onPage = wordsOnPage(words, page);
        // Each of these words occurs once in a block's fixed labels and in none of the test rows'
        // values, so its count on a page is the number of blocks there.
        for (const QString &label : {u"Название"_s, u"Статус"_s, u"Телефоны"_s, u"Дополнительная"_s}) {
            const auto count = std::count_if(onPage.begin(), onPage.end(),
                                             [&](const PdfWord &w) { return w.text == label; });
            // The list is indexed from 0 and pages from 1. The page count was compared above,
            // which keeps this index in range.
            QVERIFY2(count == blocksPerPage.at(page - 1),
                     qPrintable(label + u" on page "_s + QString::number(page)));
        }
        // Every page carries its own page items.
        QVERIFY(findWord(words, u"05.03.2024"_s, page));
        QVERIFY(findWord(words, u"Печать"_s, page));
        const PdfWord *caption = findWord(words, u"Страница"_s, page);
        // A lone digit can only be the page number here: names such as Фирма1 and phones such as
        // 111-22-33 come back as single longer words.
        const PdfWord *number = findWord(words, QString::number(page), page);
        QVERIFY(caption && number);
        QCOMPARE_LT(qAbs(caption->box.top() - 283.6), Tolerance);
        QCOMPARE_LT(qAbs(number->box.top() - 283.6), Tolerance);
        QVERIFY(caption->box.right() < number->box.left());
        // Caption and number are centred together: the middle of their common span lies at 105 mm,
        // half the width of an A4 sheet.
        QCOMPARE_LT(qAbs((caption->box.left() + number->box.right()) / 2 - 105.0), Tolerance);
    }
}

void TestReport::rowsPrintInTheirOrder()
{
    // Not in alphabetical order: the report keeps the order of its source.
    const QStringList names{u"Ясень"_s, u"Берёза"_s, u"Клён"_s, u"Акация"_s, u"Дуб"_s, u"Вяз"_s};
    QList<ReportRow> rows;
    for (const QString &name : names)
        rows.append(row(name));
    const QList<PdfWord> words = render(rows);

    // Row i belongs on page i / 4 + 1 in block i % 4. Row 5, the sixth name, is expected on page 2
    // in the block starting at 25 + 51.6 = 76.6 mm, with its name 2.1 mm lower.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int page = int(i / 4) + 1;
        const PdfWord *word = findWord(words, names.at(i), page);
        QVERIFY2(word, qPrintable(names.at(i)));
        const qreal blockTop = FirstBlockTop + (i % 4) * BlockHeight;
        QCOMPARE_LT(qAbs(word->box.top() - (blockTop + 2.1)), Tolerance);
    }
}

void TestReport::emptyInputPrintsOneEmptyBlock()
{
    int pages = 0;
    const QList<PdfWord> words = render({}, &pages);
    QCOMPARE(pages, 1);
    // The words that may appear when there is no data. Splitting at spaces matches the way the PDF
    // text comes back word by word, colons included.
    const QStringList fixed = (u"05.03.2024 Печать информации из базы данных Страница 1 "_s
                               u"Название организации: Статус организации: Телефоны организации: "_s
                               u"Дополнительная информация:"_s)
                                  .split(u' ');
    QStringList printed;
    for (const PdfWord &word : words)
        if (word.box.top() > 24) // below the page items: the one block
            printed.append(word.text);
    // The page number line at the foot also lies below 24 mm, which is why its two words are
    // counted with the eight of the labels. An extra word, such as a stray field value, would
    // break this count.
    QCOMPARE(printed.size(), 8 + 2); // four labels of two words, "Страница 1"
    for (const QString &text : std::as_const(printed))
        QVERIFY2(fixed.contains(text), qPrintable(text));
    QVERIFY(findWord(words, u"Название"_s));
    QCOMPARE_LT(qAbs(findWord(words, u"Название"_s)->box.top() - (FirstBlockTop + 2.1)), Tolerance);
}

void TestReport::elementPositions_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<qreal>("left");
    QTest::addColumn<qreal>("top");

    // Page items, from the corner of the sheet.
    QTest::newRow("QRSysData2 date") << u"05.03.2024"_s << 0 << 11.9 << 14.6;
    QTest::newRow("QRLabel1") << u"Печать"_s << 0 << 133.3 << 14.8;

    // Elements of the second block, from the block's corner.
    const qreal x = BlockLeft;
    const qreal y = FirstBlockTop + BlockHeight;
    // Labels are printed in both blocks, so occurrence 1 picks the second block's. Values use 0,
    // since only the second row holds them. This label is expected at 10 + 2.1 = 12.1 mm from the
    // left and 76.6 + 2.1 = 78.7 mm from the top.
    QTest::newRow("QRLabel3") << u"Название"_s << 1 << x + 2.1 << y + 2.1;
    QTest::newRow("QRDBText1 Name") << u"Второй"_s << 0 << x + 46.6 << y + 2.1;
    QTest::newRow("QRLabel4") << u"Статус"_s << 1 << x + 2.1 << y + 8.5;
    QTest::newRow("QRDBText2 Status") << u"Посредник"_s << 0 << x + 40.2 << y + 8.5;
    QTest::newRow("QRLabel5") << u"Телефоны"_s << 1 << x + 2.1 << y + 14.8;
    // The comma belongs to the searched word, because words are split at spaces only.
    QTest::newRow("QRDBText3 Teleph") << u"222-33-44,"_s << 0 << x + 48.7 << y + 14.8;
    QTest::newRow("QRLabel6") << u"Дополнительная"_s << 1 << x + 2.1 << y + 21.2;
    QTest::newRow("QRDBRichText1 Address") << u"Заметка"_s << 0 << x + 2.1 << y + 25.4;
}

void TestReport::elementPositions()
{
    QFETCH(QString, word);
    QFETCH(int, occurrence);
    QFETCH(qreal, left);
    QFETCH(qreal, top);
    // Each expected word is the first of its element, so the left edge of the word is also where
    // the element's text begins.
    const QList<PdfWord> words =
        render({row(u"Первый"_s),
                row(u"Второй"_s, u"Посредник"_s, u"222-33-44, 555 66 77"_s, u"Заметка о фирме"_s)});
    const PdfWord *found = findWord(words, word, 1, occurrence);
    QVERIFY(found);
    QCOMPARE_LT(qAbs(found->box.left() - left), Tolerance);
    QCOMPARE_LT(qAbs(found->box.top() - top), Tolerance);
}

void TestReport::frameLines()
{
    // At 10 pixels per millimetre, pixel row r covers the strip from r/10 to (r+1)/10 mm.
    const QString tool = QStandardPaths::findExecutable(u"pdftoppm"_s);
    QVERIFY2(!tool.isEmpty(), "pdftoppm (poppler-utils) is needed by this test");
    const QString pdf = renderFile({row(u"А"_s), row(u"Б"_s)});
    const QString prefix = m_dir->filePath(u"page"_s);
    // 254 dots per inch are 10 pixels per millimetre. With -singlefile the tool adds no page
    // number to the prefix, so the output is exactly page.pgm.
    QCOMPARE(QProcess::execute(tool, {u"-gray"_s, u"-r"_s, u"254"_s, u"-singlefile"_s, pdf, prefix}), 0);
    QImage page(prefix + u".pgm"_s);
    QVERIFY(!page.isNull());
    // One known pixel format, whatever the image reader chose for the file.
    page = page.convertToFormat(QImage::Format_Grayscale8);

    // Tells which share of the pixel columns between two positions meets something dark near a
    // given height. A column counts when any of five pixels, from two above to two below, is
    // darker than 128, so a line may be off by about 0.2 mm. For 10.2 to 199.8 mm it looks at
    // columns 102 to 1997. An empty span gives 0 instead of dividing by zero.
    auto darkFraction = [&](qreal topMm, qreal fromMm, qreal toMm) {
        int dark = 0;
        int all = 0;
        for (int x = qRound(fromMm * 10); x < qRound(toMm * 10); ++x, ++all) {
            bool hit = false;
            for (int y = qRound(topMm * 10) - 2; y <= qRound(topMm * 10) + 2; ++y)
                hit = hit || qGray(page.pixel(x, y)) < 128;
            dark += hit ? 1 : 0;
        }
        return all ? qreal(dark) / all : 0.0;
    };
    const struct
    {
        const char *what;
        qreal top;
    } lines[] = {{"bottom margin frame", 282.0}, {"first block", 25.0}, {"second block", 76.6}};
    for (const auto &line : lines) {
        // The line must run across the block, which spans 10 to 200 mm, and the next two checks
        // demand that both side margins stay blank at that height. The span tested stays 0.2 mm
        // inside the edges so that rounding there does not matter.
        QVERIFY2(darkFraction(line.top, 10.2, 199.8) > 0.99, line.what);
        QVERIFY2(darkFraction(line.top, 0.5, 9.5) == 0, line.what);
        QVERIFY2(darkFraction(line.top, 200.5, 209.5) == 0, line.what);
    }
    // No block is printed below the second one, so there is no line along the third block's top.
    QCOMPARE(darkFraction(128.2, 10.2, 199.8), 0.0);
}

void TestReport::overlongTextStaysInItsBox_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("box"); // in the first block, mm from the block's corner
    QTest::addColumn<int>("minimumLines");

    // The box starts 25.4 mm below the block's top and ends at 48.9 mm, inside the block height of
    // 51.6 mm.
    const QRectF address(2.1, 25.4, 184.4, 23.5);
    QTest::newRow("address, one long paragraph")
        << u"address"_s << numberedWords(400, u" "_s) << address << 5;
    // Here the lines are short and only their number is too great, so the cut must work by height
    // and not just by width.
    QTest::newRow("address, many short lines")
        << u"address"_s << numberedWords(40, u"\r\n"_s) << address << 5;
    // One-line fields run from their own left edge to the block's right edge, so the width is 190
    // minus that edge. The text must be cut there and not wrapped.
    QTest::newRow("name wider than the block")
        << u"name"_s << numberedWords(60, u" "_s) << QRectF(46.6, 2.1, 190.0 - 46.6, 4.5) << 1;
    QTest::newRow("phones wider than the block")
        << u"teleph"_s << numberedWords(60, u", "_s) << QRectF(48.7, 14.8, 190.0 - 48.7, 4.5) << 1;
}

void TestReport::overlongTextStaysInItsBox()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QRectF, box);
    QFETCH(int, minimumLines);

    ReportRow first = row(u"Первый"_s);
    if (field == u"address"_s)
        first.address = text;
    else if (field == u"name"_s)
        first.name = text;
    else
        first.teleph = text;
    const QList<PdfWord> words = render({first, row(u"Второй"_s)});

    // From block to sheet coordinates: the address box starts at 12.1 mm from the left and 50.4 mm
    // from the top.
    const QRectF sheetBox = box.translated(BlockLeft, FirstBlockTop);
    QList<int> printed;
    QSet<int> lineTops;
    for (const PdfWord &word : words) {
        // Only the numbered words start with a Latin w, so the filter drops labels and other
        // values. The phones are joined by commas, which stick to the word: "w12," is first cut to
        // "w12" and then read as 12.
        QString w = word.text;
        if (w.endsWith(u','))
            w.chop(1);
        if (!w.startsWith(u'w'))
            continue;
        printed.append(w.mid(1).toInt());
        QVERIFY2(word.box.bottom() <= sheetBox.bottom() + 0.01, qPrintable(word.text + u" below its box"_s));
        QVERIFY2(word.box.right() <= sheetBox.right() + 0.01, qPrintable(word.text + u" right of its box"_s));
        QCOMPARE_GE(word.box.top(), sheetBox.top() - Tolerance);
        // Tops are rounded to a tenth of a millimetre, so words on one line fall together and the
        // size of the set is the number of printed lines.
        lineTops.insert(qRound(word.box.top() * 10));
    }
    // The text is cut, not dropped: its words from the first, without a gap.
    QVERIFY(!printed.isEmpty());
    // Fewer words than were given proves that the text really was too long for the box; otherwise
    // the limits above would have been met without any cutting.
    QVERIFY(printed.size() < text.count(u'w'));
    // Both sides are in reading order, so the numbers must be 1, 2, 3 and so on. A word lost in
    // the middle or printed twice breaks the sequence.
    for (qsizetype i = 0; i < printed.size(); ++i)
        QCOMPARE(printed.at(i), i + 1);
    QCOMPARE_GE(lineTops.size(), minimumLines);
    // The block keeps its height: the next one starts where it always does.
    const PdfWord *next = findWord(words, u"Второй"_s);
    QVERIFY(next);
    QCOMPARE_LT(qAbs(next->box.top() - (FirstBlockTop + BlockHeight + 2.1)), Tolerance);
}

void TestReport::previewSetsUpThePrintJob()
{
    QList<ReportRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.append(row(u"Фирма"_s + QString::number(i)));
    ListRowSource source(rows);
    const ReportLayout layout = RegisterReport().layOut(source, m_printedAt, m_locale);

    // The starting values differ from the expected ones, so a callback that did not run cannot
    // look like success.
    QString title;
    bool maximised = false;
    int previewPages = -1;
    QString jobName;
    int copies = 0;
    QPageLayout pageLayout;
    bool shown = false;
    QObject scope;
    // Must be set up before exec(), which does not return while the dialog is open. The callback
    // copies out what the checks need while the dialog exists, then rejects it so that exec() can
    // return.
    whenModal(
        &scope, u"ReportPreview"_s,
        [&](QWidget &modal) {
            auto *dialog = qobject_cast<ReportPreviewDialog *>(&modal);
            title = dialog->windowTitle();
            maximised = dialog->windowState().testFlag(Qt::WindowMaximized);
            previewPages = dialog->pageView()->pageCount();
            jobName = dialog->printer()->docName();
            copies = dialog->printer()->copyCount();
            pageLayout = dialog->printer()->pageLayout();
            dialog->reject();
        },
        shown);
    ReportPreview::exec(layout);
    // Checked first, because the copied values mean nothing if the dialog never appeared.
    QVERIFY(shown);

    QCOMPARE(title, u"Печать"_s);
    QVERIFY(maximised);
    // Five rows at four to a page.
    QCOMPARE(previewPages, 2);
    QCOMPARE(jobName, u"Печать"_s);
    QCOMPARE(copies, 1);
    QCOMPARE(pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(pageLayout.orientation(), QPageLayout::Portrait);
}

void TestReport::failedPdfLeavesTheFileAsItWas_data()
{
    QTest::addColumn<int>("limit"); // the bytes a file may hold
    // With 0 the first byte already fails; with 2000 the write starts and breaks off partway,
    // which is the case that could leave a damaged file.
    QTest::newRow("nothing written") << 0;
    QTest::newRow("cut short") << 2000;
}

// A PDF written on a full disk is reported failed with the system's reason; the file that was there stays.
void TestReport::failedPdfLeavesTheFileAsItWas()
{
    QFETCH(int, limit);
    const QString file = m_dir->filePath(u"report.pdf"_s);
    {
        // The inner scope closes the file, which flushes the old content to disk before the report
        // is written over it.
        QFile before(file);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("what was there");
    }
    ListRowSource source({row(u"Фирма"_s)});
    const ReportLayout layout = RegisterReport().layOut(source, m_printedAt, m_locale);
    LayoutPages pages(layout);
    QString failure;
    ReportRenderer::Outcome outcome;
    {
        // The limit object lives only for this one write, so the checks below run after it has
        // gone.
        const FileSizeLimit full{rlim_t(limit)};
        outcome = ReportRenderer::writePdf(pages, file, {}, &failure);
    }
    QCOMPARE(outcome, ReportRenderer::Outcome::Failed);
    // EFBIG is the system's error for a file growing past its size limit, so the message must
    // carry that reason along with the file's path.
    QCOMPARE(failure,
             u"Файл %1 не записывается: %2"_s.arg(file, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The old bytes must be intact, not truncated and not replaced by a partial PDF.
    QCOMPARE(after.readAll(), QByteArray("what was there"));
    // Nor may a half-written helper file remain beside it under another name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"report.pdf"_s});
}

void TestReport::tablePrintsEveryRowInItsColumn_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("longCell"); // the phones of the second row, when given
    QTest::newRow("no rows") << 0 << QString();
    QTest::newRow("three rows") << 3 << QString();
    QTest::newRow("pages of rows") << 150 << QString();
    QTest::newRow("a cell of many lines") << 3 << numberedWords(100, u" "_s);
}

// A table prints its caption and headers on every page, then each row once, in order, every cell inside
// its column and no row below the foot; a long cell wraps to at most three lines and pushes the next row down.
void TestReport::tablePrintsEveryRowInItsColumn()
{
    QFETCH(int, rowCount);
    QFETCH(QString, longCell);
    const QList<TablePages::Column> columns{
        {u"Номер"_s, 35}, {u"Телефоны"_s, 50}, {u"Статус"_s, 35}, {u"Имя/Название"_s, 70}};
    // The column edges in millimetres: the widths above added up from 10, so 10 + 35 = 45, 45 + 50
    // = 95, and so on to 200. Change both lists together. There is one more edge than there are
    // columns, so the last column has a right edge as well.
    const QList<qreal> lefts{10, 45, 95, 130, 200};
    const auto inColumn = [&](const PdfWord &word, int column) {
        return word.box.left() >= lefts[column] && word.box.right() <= lefts[column + 1] + 0.1;
    };
    QList<QStringList> rows;
    // The first cell is a unique key, n0, n1 and so on, by which the rows are found again. Only
    // the row with index 1 takes the long cell, which leaves a row before it and one after it.
    for (int i = 0; i < rowCount; ++i)
        rows.append({u"n%1"_s.arg(i), i == 1 && !longCell.isEmpty() ? longCell : u"т%1"_s.arg(i), u"Агенство"_s,
                     u"Имя%1"_s.arg(i)});
    TablePages pages(u"Проверка списка номеров"_s, columns, rows);
    const QString file = m_dir->filePath(u"table.pdf"_s);
    QCOMPARE(ReportRenderer::writePdf(pages, file), ReportRenderer::Outcome::Done);
    int printedPages = 0;
    const QList<PdfWord> words = wordsOf(file, &printedPages);
    QCOMPARE(printedPages, pages.pageCount());
    // Ties the page count to the data: only the 150-row case may need more than one page.
    QCOMPARE(printedPages > 1, rowCount > 100);

    // Text is painted on white: no rule may lie under a cell painted after it.
    for (int page = 1; page <= pages.pageCount(); ++page) {
        const QList<ReportElement> elements = pages.page(page).elements;
        // Elements are painted in list order, so only those after a rule can cover it. This looks
        // at the layout itself, as the words read from the PDF do not show such damage. A text
        // passes if it lies wholly above, below, left or right of the rule. With a rule at 30 mm,
        // a box from 28 to 33 mm over the same width fails, and so does one starting exactly at
        // 30.
        for (qsizetype r = 0; r < elements.size(); ++r) {
            if (elements[r].kind != ReportElement::Kind::Line)
                continue;
            const QRectF rule = elements[r].rect;
            for (qsizetype t = r + 1; t < elements.size(); ++t) {
                const QRectF box = elements[t].rect;
                QVERIFY2(elements[t].kind != ReportElement::Kind::Text || box.top() > rule.top() ||
                             box.bottom() < rule.top() || box.right() <= rule.left() || box.left() >= rule.right(),
                         qPrintable(u"page %1: the rule at %2 mm lies under %3"_s.arg(page).arg(rule.top()).arg(
                             elements[t].lines.join(u' '))));
            }
        }
    }
    for (int page = 1; page <= printedPages; ++page) {
        const PdfWord *caption = findWord(words, u"Проверка"_s, page);
        // First and last word of the caption, so one cut short would be noticed.
        QVERIFY(caption && findWord(words, u"номеров"_s, page));
        QCOMPARE_LT(qAbs(caption->box.top() - TablePages::TopMargin), Tolerance);
        for (int c = 0; c < columns.size(); ++c) {
            // The headers are single words, which lets each be found as a whole.
            const PdfWord *header = findWord(words, columns[c].header, page);
            QVERIFY2(header && inColumn(*header, c) && header->box.top() > caption->box.bottom(),
                     qPrintable(columns[c].header));
        }
        QVERIFY(findWord(words, u"Страница"_s, page) && findWord(words, QString::number(page), page));
    }
    const PdfWord *previous = nullptr;
    for (int i = 0; i < rowCount; ++i) {
        const auto first = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) { return w.text == u"n%1"_s.arg(i); });
        QVERIFY2(first != words.end(), qPrintable(QString::number(i)));
        // The first match is the only one: a row repeated after a page break would show up here.
        QVERIFY(std::none_of(first + 1, words.end(), [&](const PdfWord &w) { return w.text == first->text; }));
        QVERIFY(inColumn(*first, 0) && first->box.bottom() <= TablePages::BodyBottom);
        // Each row lies on a later page than the one before or wholly below it on the same page,
        // so rows neither swap nor overlap.
        QVERIFY(!previous || first->page > previous->page ||
                (first->page == previous->page && first->box.top() > previous->box.bottom()));
        // Looked up on the page of the row's first cell and at the same height, so a row split
        // across two pages fails.
        const PdfWord *name = findWord(words, u"Имя%1"_s.arg(i), first->page);
        QVERIFY(name && inColumn(*name, 3) && qAbs(name->box.top() - first->box.top()) < Tolerance);
        previous = &*first;
    }
    if (longCell.isEmpty())
        return;
    QSet<int> lineTops;
    qreal lowest = 0;
    for (const PdfWord &word : words) {
        // Only the long cell's words start with a Latin w.
        if (!word.text.startsWith(u'w'))
            continue;
        QVERIFY2(inColumn(word, 1), qPrintable(word.text));
        lineTops.insert(qRound(word.box.top() * 10));
        lowest = std::max(lowest, word.box.bottom());
    }
    // A hundred words are far more than the cell may show, so exactly the maximum number of lines
    // is expected, not just at most that many.
    QCOMPARE(lineTops.size(), TablePages::maxLines);
    // Compares the next row with the bottom of the lowest wrapped line. This case needs at least
    // three rows, all on page 1, for n2 to be found.
    QCOMPARE_GT(findWord(words, u"n2"_s)->box.top(), lowest);
}

// Supplies main() with the application object that the preview dialog needs. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
