/*
 * Looks the field positions up once per view, then maps each row by them without searching names
 * again.
 */
#include "report/ReportFields.h"

#include "store/views/DataView.h"

using namespace Qt::StringLiterals;

namespace {

QString valueAt(const QStringList &values, int position)
{
    // Covers both a field not found and a row with too few values.
    return position >= 0 && position < values.size() ? values.at(position) : QString();
}

} // namespace

ReportFields::ReportFields(const DataView &view)
    : m_name(view.fieldIndex(u"Name"_s)), m_status(view.fieldIndex(u"Status"_s)),
      m_teleph(view.fieldIndex(u"Teleph"_s)), m_address(view.fieldIndex(u"Address"_s))
{
}

ReportRow ReportFields::rowOf(const ViewRow &row) const
{
    // Filled by position, so the order matters.
    return ReportRow{valueAt(row.values, m_name), valueAt(row.values, m_status),
                     valueAt(row.values, m_teleph), valueAt(row.values, m_address)};
}
