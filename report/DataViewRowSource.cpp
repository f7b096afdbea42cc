/*
 * Feeds the report from a view: each call takes the next paged row and picks out its printed
 * fields.
 */
#include "report/DataViewRowSource.h"

#include "store/views/DataView.h"

DataViewRowSource::DataViewRowSource(const DataView &view) : m_pages(view), m_fields(view) {}

std::optional<ReportRow> DataViewRowSource::nextRow()
{
    const ViewRow *row = m_pages.next();
    if (!row)
        return std::nullopt;
    return m_fields.rowOf(*row);
}
