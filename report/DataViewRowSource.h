#pragma once

#include "report/RowSource.h"
#include "store/RowKey.h"

#include <QList>

class DataView;

// A row source over a store view: its rows from the first to the last in the view's current order and
// under its filter, read in batches by place so that the current row of the view does not move.
class DataViewRowSource : public RowSource
{
public:
    explicit DataViewRowSource(const DataView &view);
    std::optional<ReportRow> nextRow() override;

private:
    QString valueAt(const QStringList &values, int position) const;

    const DataView &m_view;
    int m_name;
    int m_status;
    int m_teleph;
    int m_address;
    QList<ViewRow> m_batch;
    qsizetype m_next = 0;
    RowKey m_lastPlace;
    bool m_atEnd = false;
};
