#include "report/DataViewRowSource.h"

#include "store/DataView.h"

using namespace Qt::StringLiterals;

namespace {
constexpr int BatchSize = 256;
}

DataViewRowSource::DataViewRowSource(const DataView &view)
    : m_view(view), m_name(view.fieldIndex(u"Name"_s)), m_status(view.fieldIndex(u"Status"_s)),
      m_teleph(view.fieldIndex(u"Teleph"_s)), m_address(view.fieldIndex(u"Address"_s))
{
}

std::optional<ReportRow> DataViewRowSource::nextRow()
{
    if (m_next >= m_batch.size()) {
        if (m_atEnd)
            return std::nullopt;
        // A batch read forwards from a place includes that place: the row already printed.
        m_batch = m_view.rowsFrom(m_lastPlace, BatchSize + (m_lastPlace.valid ? 1 : 0), true);
        m_next = 0;
        if (m_lastPlace.valid && !m_batch.isEmpty() && m_batch.first().place == m_lastPlace)
            m_next = 1;
        if (m_batch.size() - m_next < BatchSize)
            m_atEnd = true;
        if (m_next >= m_batch.size())
            return std::nullopt;
    }
    const ViewRow &row = m_batch.at(m_next++);
    m_lastPlace = row.place;
    return ReportRow{valueAt(row.values, m_name), valueAt(row.values, m_status),
                     valueAt(row.values, m_teleph), valueAt(row.values, m_address)};
}

QString DataViewRowSource::valueAt(const QStringList &values, int position) const
{
    return position >= 0 && position < values.size() ? values.at(position) : QString();
}
