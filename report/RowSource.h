#pragma once

#include "report/ReportRow.h"

#include <optional>

// Yields the rows the report prints, in order, each once; the report walks a source to its end once.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual std::optional<ReportRow> nextRow() = 0; // nullopt after the last row
};
