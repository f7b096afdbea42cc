/*
 * Turns register rows into page elements placed in millimetres. layOut pulls a whole run from a
 * RowSource and opens pages as it goes, while layOutPage builds one page from rows already picked
 * by the caller. Both draw through addPageItems and addBlock, so they give the same pages only
 * while the page break in layOut agrees with blocksPerPage. The report keeps no state between
 * calls; the current page and height are local to each run.
 */
#include "report/RegisterReport.h"

#include "report/TextFitter.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qreal ItemHeight = 4.5;
// 297 - 15 = 282 mm from the top of the sheet.
constexpr qreal FrameLineTop = RegisterReport::PaperHeight - RegisterReport::BottomMargin;

struct Placed
{
    const char16_t *name;
    qreal left;
    qreal top;
};

// Labels of a record block, bold, and the data fields beside them; positions inside the block.
constexpr Placed NameLabel{u"QRLabel3", 2.1, 2.1};
constexpr Placed NameField{u"QRDBText1", 46.6, 2.1};
constexpr Placed StatusLabel{u"QRLabel4", 2.1, 8.5};
constexpr Placed StatusField{u"QRDBText2", 40.2, 8.5};
constexpr Placed TelephLabel{u"QRLabel5", 2.1, 14.8};
constexpr Placed TelephField{u"QRDBText3", 48.7, 14.8};
constexpr Placed AddressLabel{u"QRLabel6", 2.1, 21.2};
constexpr Placed AddressBox{u"QRDBRichText1", 2.1, 25.4};
constexpr QSizeF AddressSize{184.4, 23.5};

ReportElement textElement(const TextFitter &fitter, const QString &name, QPointF topLeft, const QString &text,
                          bool bold, qreal maxWidth, qreal height = ItemHeight)
{
    return ReportElement::fittedText(fitter, name, topLeft, text, bold, maxWidth, height);
}

} // namespace

QString RegisterReport::title()
{
    return u"Печать"_s;
}

QString RegisterReport::printedText(const QDateTime &printedAt, const QLocale &locale)
{
    // The two locale patterns are joined into one, so date and time are formatted in a single
    // call.
    return locale.toString(printedAt, locale.dateFormat(QLocale::ShortFormat) + u' ' +
                                          locale.timeFormat(QLocale::LongFormat));
}

int RegisterReport::blocksPerPage()
{
    // The test layOut applies before each block: a page takes blocks while the next one ends above the
    // frame line, and always takes its first.
    int blocks = 1;
    // Four blocks end at 25 + 4 * 51.6 = 231.4 and a fifth would end at 283, past 282, so the
    // result is 4. The small tolerance keeps rounding from rejecting a block that fits exactly.
    while (TopMargin + (blocks + 1) * BlockHeight <= FrameLineTop + 1e-9)
        ++blocks;
    return blocks;
}

qint64 RegisterReport::pageCount(qint64 rowCount)
{
    // Rounds up: 8 rows give 11 / 4 = 2 pages, 9 rows give 12 / 4 = 3.
    return rowCount <= 0 ? 1 : (rowCount + blocksPerPage() - 1) / blocksPerPage();
}

// Does not break pages itself: more rows than blocksPerPage() would run on past the frame line.
ReportPage RegisterReport::layOutPage(int number, const QList<ReportRow> &rows,
                                      const QString &printedText) const
{
    ReportPage page;
    page.number = number;
    addPageItems(page, printedText);
    qreal top = TopMargin;
    for (const ReportRow &row : rows) {
        addBlock(page, top, row);
        top += BlockHeight;
    }
    if (rows.isEmpty())
        addBlock(page, top, ReportRow{});
    return page;
}

ReportLayout RegisterReport::layOut(RowSource &rows, const QDateTime &printedAt, const QLocale &locale) const
{
    const QString printedText = RegisterReport::printedText(printedAt, locale);

    ReportLayout layout;
    layout.paperSize = QSizeF(PaperWidth, PaperHeight);
    auto startPage = [&] {
        ReportPage page;
        page.number = int(layout.pages.size()) + 1;
        addPageItems(page, printedText);
        layout.pages.append(page);
    };

    // Opened before any row is read, because place adds to the last page and a run without rows
    // still prints one.
    startPage();
    qreal top = TopMargin;
    bool anyRow = false;
    auto place = [&](const ReportRow &row) {
        // Breaks before a block that would cross the frame line. The second condition lets the
        // first block of a page through whatever its height, so no page is left without a block.
        if (top + BlockHeight > FrameLineTop + 1e-9 && top > TopMargin) {
            startPage();
            top = TopMargin;
        }
        addBlock(layout.pages.last(), top, row);
        top += BlockHeight;
    };
    while (const std::optional<ReportRow> row = rows.nextRow()) {
        anyRow = true;
        place(*row);
    }
    if (!anyRow)
        place(ReportRow{});
    return layout;
}

void RegisterReport::addPageItems(ReportPage &page, const QString &printedAt) const
{
    const TextFitter fitter;
    // Page items are placed from the corner of the sheet, not from the margins as blocks are, and
    // their text may run to the right edge of the paper.
    page.elements.append(
        textElement(fitter, u"QRSysData2"_s, {11.9, 14.6}, printedAt, false, PaperWidth - 11.9));
    page.elements.append(textElement(fitter, u"QRLabel1"_s, {133.3, 14.8},
                                     u"Печать информации из базы данных"_s, true, PaperWidth - 133.3));

    // Its top at 283.6 lies just below the frame line at 282.
    page.elements.append(
        ReportElement::pageNumber(fitter, u"QRSysData1"_s, page.number, PaperWidth, 283.6, ItemHeight));
    page.elements.append(
        ReportElement::line(u"Frame"_s, LeftMargin, FrameLineTop, PaperWidth - LeftMargin - RightMargin));
}

void RegisterReport::addBlock(ReportPage &page, qreal top, const ReportRow &row) const
{
    const TextFitter fitter;
    const QPointF origin(LeftMargin, top);

    ReportElement band;
    band.kind = ReportElement::Kind::Band;
    band.name = u"QRSubDetail1"_s;
    band.rect = QRectF(origin, QSizeF(BlockWidth, BlockHeight));
    // The band goes in ahead of the block's texts: it is a white box, and drawn after them it
    // would cover them.
    page.elements.append(band);

    // Shifts a place inside the block to the sheet and limits the text to the block's right edge:
    // a field at 46.6 has 143.4 mm left.
    auto add = [&](const Placed &at, const QString &text, bool bold) {
        const QPointF topLeft = origin + QPointF(at.left, at.top);
        page.elements.append(
            textElement(fitter, QString::fromUtf16(at.name), topLeft, text, bold, BlockWidth - at.left));
    };
    add(NameLabel, u"Название организации:"_s, true);
    add(NameField, row.name, false);
    add(StatusLabel, u"Статус организации:"_s, true);
    add(StatusField, row.status, false);
    add(TelephLabel, u"Телефоны организации:"_s, true);
    add(TelephField, row.teleph, false);
    add(AddressLabel, u"Дополнительная информация:"_s, true);

    ReportElement address = textElement(fitter, QString::fromUtf16(AddressBox.name),
                                        origin + QPointF(AddressBox.left, AddressBox.top), row.address, false,
                                        AddressSize.width(), AddressSize.height());
    // The fitted box is only as wide as its text; this one keeps its full 184.4 mm even when the
    // address is short or empty.
    address.rect.setWidth(AddressSize.width());
    page.elements.append(address);
}
