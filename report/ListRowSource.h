#pragma once

#include "report/RowSource.h"

#include <QList>

// A row source over rows held in memory.
class ListRowSource : public RowSource
{
public:
    explicit ListRowSource(QList<ReportRow> rows) : m_rows(std::move(rows)) {}
    std::optional<ReportRow> nextRow() override;

private:
    QList<ReportRow> m_rows;
    qsizetype m_next = 0;
};
