#pragma once

#include "store/views/RowKey.h"

#include <QList>

class DataView;

// Every row of a view from the first to the last, in its order and under its filter, read a page at a
// time by place, so that the view's current row does not move and a table of any size is never loaded.
class ViewPages
{
public:
    explicit ViewPages(const DataView &view, int pageSize = 256);

    // The next row; nullptr after the last. Valid until the following call.
    const ViewRow *next();

private:
    const DataView &m_view;
    int m_pageSize;
    QList<ViewRow> m_page;
    qsizetype m_next = 0;
    RowKey m_lastPlace;
    bool m_atEnd = false;
};
