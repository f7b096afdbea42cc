/*
 * Hands out the stored rows in order, then nullopt on each further call.
 */
#include "report/ListRowSource.h"

std::optional<ReportRow> ListRowSource::nextRow()
{
    if (m_next >= m_rows.size())
        return std::nullopt;
    return m_rows.at(m_next++);
}
