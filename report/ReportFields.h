#pragma once

#include "report/ReportRow.h"

class DataView;
struct ViewRow;

// Where the fields the report prints stand in a view's rows; a field the view lacks prints empty.
class ReportFields
{
public:
    explicit ReportFields(const DataView &view);
    ReportRow rowOf(const ViewRow &row) const;

private:
    int m_name;
    int m_status;
    int m_teleph;
    int m_address;
};
