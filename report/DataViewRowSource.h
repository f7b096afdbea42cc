#pragma once

#include "report/ReportFields.h"
#include "report/RowSource.h"
#include "store/views/ViewPages.h"

class DataView;

// A row source over a store view: its rows from the first to the last in the view's current order and
// under its filter, read in pages by place so that the current row of the view does not move.
class DataViewRowSource : public RowSource
{
public:
    explicit DataViewRowSource(const DataView &view);
    std::optional<ReportRow> nextRow() override;

private:
    ViewPages m_pages;
    ReportFields m_fields;
};
