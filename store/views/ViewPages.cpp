/*
 * Reads a view forwards page by page, each page starting from the place of the last row given out.
 */
#include "store/views/ViewPages.h"

#include "store/views/DataView.h"

ViewPages::ViewPages(const DataView &view, int pageSize) : m_view(view), m_pageSize(pageSize) {}

const ViewRow *ViewPages::next()
{
    if (m_next >= m_page.size()) {
        if (m_atEnd)
            return nullptr;
        // A page read forwards from a place includes that place: the row already given.
        m_page = m_view.rowsFrom(m_lastPlace, m_pageSize + (m_lastPlace.valid ? 1 : 0), true);
        m_next = 0;
        // If that row has since been deleted or moved, the page begins with a new row and nothing
        // is skipped.
        if (m_lastPlace.valid && !m_page.isEmpty() && m_page.first().place == m_lastPlace)
            m_next = 1;
        // Fewer new rows than a full page mean the end, which saves one empty read.
        if (m_page.size() - m_next < m_pageSize)
            m_atEnd = true;
        if (m_next >= m_page.size())
            return nullptr;
    }
    const ViewRow *row = &m_page.at(m_next++);
    m_lastPlace = row->place;
    return row;
}
