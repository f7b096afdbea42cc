/*
 * Breaks a table into pages by measuring every row once in the constructor, which keeps just the
 * index of each page's first row. A page is then built on request: caption, header, its span of
 * rows and the page number. The constructor and placeRow must reckon a row's height alike, through
 * linesOf, lineHeight and RowPadding, or rows would run past BodyBottom.
 */
#include "report/TablePages.h"

#include "report/ReportFont.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal CellPadding = 1.0; // mm on each side of a cell's text
constexpr qreal RowPadding = 1.0;  // mm below a row's text, its rule in the middle
constexpr qreal HeaderTop = TablePages::TopMargin + 7.0;
constexpr qreal PageNumberTop = 283.6;

ReportElement rule(qreal top, qreal width)
{
    return ReportElement::line(u"Rule"_s, TablePages::LeftMargin, top, width);
}

} // namespace

TablePages::TablePages(const QString &caption, const QList<Column> &columns, const QList<QStringList> &rows)
    : m_caption(caption), m_columns(columns), m_rows(rows)
{
    const qreal rowsTop = HeaderTop + linesOf(headers(), true) * lineHeight(true) + RowPadding;
    // Page 1 exists even without rows and then shows the header alone.
    m_pageStarts.append(0);
    qreal top = rowsTop;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        const qreal height = linesOf(m_rows[r], false) * lineHeight(false) + RowPadding;
        // If rows 0 to 39 fit and row 40 does not, the starts become 0 and 40. A row too tall for
        // any page stays where it starts a page; without the second test its index would be added
        // twice, leaving an empty page.
        if (top + height > BodyBottom && r > m_pageStarts.last()) {
            m_pageStarts.append(r);
            top = rowsTop;
        }
        top += height;
    }
}

QStringList TablePages::headers() const
{
    QStringList headers;
    for (const Column &column : m_columns)
        headers.append(column.header);
    return headers;
}

qreal TablePages::width() const
{
    qreal width = 0;
    for (const Column &column : m_columns)
        width += column.width;
    return width;
}

qreal TablePages::lineHeight(bool bold) const
{
    return m_fitter.lineHeight(ReportFont::font(bold));
}

// The tallest cell sets the row: cells of 1, 3 and 2 lines give 3. An empty row still counts as
// one line, and cells beyond the columns are ignored.
int TablePages::linesOf(const QStringList &cells, bool bold) const
{
    const QFont font = ReportFont::font(bold);
    int lines = 1;
    for (qsizetype c = 0; c < std::min(cells.size(), m_columns.size()); ++c) {
        const qreal width = m_columns[c].width - 2 * CellPadding;
        lines = std::max(lines, int(m_fitter.fit(cells[c], font, width, maxLines * lineHeight(bold)).lines.size()));
    }
    return lines;
}

qreal TablePages::placeRow(ReportPage &page, qreal top, const QStringList &cells, bool bold,
                           const QString &name) const
{
    const qreal height = linesOf(cells, bold) * lineHeight(bold);
    qreal left = LeftMargin;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        // value() gives an empty text for a missing cell, so a short row still fills every column.
        ReportElement cell =
            ReportElement::fittedText(m_fitter, name, {left + CellPadding, top}, cells.value(c), bold,
                                      m_columns[c].width - 2 * CellPadding, height);
        // The box takes the column's full text width, 28 mm in a 30 mm column, however short the
        // text.
        cell.rect.setWidth(m_columns[c].width - 2 * CellPadding);
        page.elements.append(cell);
        left += m_columns[c].width;
    }
    // Within the padding below the text: the next row's cells, painted on white, must not cover it.
    page.elements.append(rule(top + height + RowPadding / 2, width()));
    return top + height + RowPadding;
}

ReportPage TablePages::page(int number)
{
    ReportPage page;
    page.number = number;
    page.elements.append(ReportElement::fittedText(m_fitter, u"Caption"_s, {LeftMargin, TopMargin}, m_caption,
                                                   true, width(), lineHeight(true)));
    page.elements.append(rule(HeaderTop - RowPadding, width()));
    qreal top = placeRow(page, HeaderTop, headers(), true, u"Header"_s);
    const qsizetype first = m_pageStarts.value(number - 1, m_rows.size());
    // Pages count from 1, so `number` is the index of the next page's start. With starts 0 and 40
    // and 55 rows, page 1 takes rows 0 to 39 and page 2 takes 40 to 54.
    const qsizetype end = number < m_pageStarts.size() ? m_pageStarts[number] : m_rows.size();
    for (qsizetype r = first; r < end; ++r)
        top = placeRow(page, top, m_rows[r], false, u"Cell"_s);

    page.elements.append(
        ReportElement::pageNumber(m_fitter, u"PageNumber"_s, number, PaperWidth, PageNumberTop, lineHeight(false)));
    return page;
}
