#include "store/views/PositionedRows.h"

#include "store/views/DataView.h"

PositionedRows::PositionedRows(const DataView &view, qint64 rowCount) : m_view(view), m_rowCount(rowCount) {}

QList<ViewRow> PositionedRows::rows(qint64 position, int count)
{
    const qint64 end = std::min(position + count, m_rowCount);
    if (position < 0 || count <= 0 || position >= end)
        return {};
    const int wanted = int(end - position);
    QList<ViewRow> result = byPlace(position, wanted);
    if (result.isEmpty())
        result = bySkipping(position, wanted);
    if (!result.isEmpty()) {
        m_lastStart = position;
        m_lastEnd = position + result.size();
        m_lastFirst = result.first().place;
        m_lastLast = result.last().place;
    }
    return result;
}

// Empty when the run does not border on the last one read, or when the rows there have changed.
QList<ViewRow> PositionedRows::byPlace(qint64 position, int count) const
{
    if (m_lastStart < 0)
        return {};
    if (position == m_lastEnd) {
        // A read from a place includes the row there: the last row of the last run.
        QList<ViewRow> found = m_view.rowsFrom(m_lastLast, count + 1, true);
        if (found.isEmpty() || found.first().place != m_lastLast)
            return {};
        found.removeFirst();
        return found;
    }
    if (position + count == m_lastStart) {
        QList<ViewRow> found = m_view.rowsFrom(m_lastFirst, count + 1, false);
        if (found.size() != count + 1 || found.last().place != m_lastFirst)
            return {};
        found.removeLast();
        return found;
    }
    return {};
}

QList<ViewRow> PositionedRows::bySkipping(qint64 position, int count) const
{
    const qint64 after = m_rowCount - position - count; // rows of the view past the run
    if (position <= after)
        return m_view.rowsPast(position, count, true);
    return m_view.rowsPast(after, count, false);
}
