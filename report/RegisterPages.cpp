/*
 * Serves single report pages on demand, reading from the view just the rows the asked page holds.
 */
#include "report/RegisterPages.h"

#include "store/views/DataView.h"

#include <limits>

// The page count is worked out from m_rows, so m_rows must stay declared before m_pageCount.
RegisterPages::RegisterPages(const DataView &view, const QDateTime &printedAt, const QLocale &locale)
    : m_rows(view, view.recordCount()), m_fields(view),
      m_printedText(RegisterReport::printedText(printedAt, locale)),
      m_pageCount(int(
          std::min<qint64>(RegisterReport::pageCount(m_rows.rowCount()), std::numeric_limits<int>::max())))
{
}

QSizeF RegisterPages::paperSize() const
{
    return QSizeF(RegisterReport::PaperWidth, RegisterReport::PaperHeight);
}

ReportPage RegisterPages::page(int number)
{
    const int blocks = RegisterReport::blocksPerPage();
    QList<ReportRow> rows;
    // With four blocks to a page, page 3 starts at row position 8.
    for (const ViewRow &row : m_rows.rows(qint64(number - 1) * blocks, blocks))
        rows.append(m_fields.rowOf(row));
    return m_report.layOutPage(number, rows, m_printedText);
}
