#pragma once

#include "store/views/RowKey.h"

#include <QList>

class DataView;

// A view's rows read by their position in its order, for a reader that jumps about (a preview turning to
// any page of a printout). The run just after or just before the last run read comes by place from its
// ends; any other run by skipping from the nearer end of the view. Only the rows asked for are read, and
// only the ends of the last run are kept.
class PositionedRows
{
public:
    // `rowCount` is the view's count of rows when reading starts; positions run from 0.
    PositionedRows(const DataView &view, qint64 rowCount);

    qint64 rowCount() const { return m_rowCount; }
    // The rows from `position` up to `position + count` (exclusive), fewer at the end of the view.
    QList<ViewRow> rows(qint64 position, int count);

private:
    QList<ViewRow> byPlace(qint64 position, int count) const;
    QList<ViewRow> bySkipping(qint64 position, int count) const;

    const DataView &m_view;
    qint64 m_rowCount;
    qint64 m_lastStart = -1; // position of the first row of the last run read; -1 before any
    qint64 m_lastEnd = -1;   // exclusive
    RowKey m_lastFirst;
    RowKey m_lastLast;
};
