#include "report/DataViewRowSource.h"

#include "store/DataView.h"

using namespace Qt::StringLiterals;

DataViewRowSource::DataViewRowSource(const DataView &view)
    : m_pages(view), m_name(view.fieldIndex(u"Name"_s)), m_status(view.fieldIndex(u"Status"_s)),
      m_teleph(view.fieldIndex(u"Teleph"_s)), m_address(view.fieldIndex(u"Address"_s))
{
}

std::optional<ReportRow> DataViewRowSource::nextRow()
{
    const ViewRow *row = m_pages.next();
    if (!row)
        return std::nullopt;
    return ReportRow{valueAt(row->values, m_name), valueAt(row->values, m_status),
                     valueAt(row->values, m_teleph), valueAt(row->values, m_address)};
}

QString DataViewRowSource::valueAt(const QStringList &values, int position) const
{
    return position >= 0 && position < values.size() ? values.at(position) : QString();
}
