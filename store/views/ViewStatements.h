#pragma once

#include "store/views/DataView.h"

// Inside the store only: the SQL by which the store's own operations (the key pass, the search, the
// copy of marked rows) work over all rows of a view at once. Nothing above store/ includes this.
class ViewStatements
{
public:
    static int updateRows(DataView &view, const QString &assignments, const QVariantList &assignmentBinds,
                          const QString &condition, const QVariantList &conditionBinds,
                          DataView::RowCount size = DataView::RowCount::Few)
    {
        return view.updateRows(assignments, assignmentBinds, condition, conditionBinds, size);
    }
    static bool anyRow(const DataView &view, const QString &condition, const QVariantList &binds)
    {
        return view.anyRow(condition, binds);
    }
    static QString rowCondition(const DataView &view, QVariantList *binds)
    {
        return view.rowCondition(binds);
    }
    // The view's order for sorting rows that another index finds, such as the few marked ones.
    static QString sortClause(const DataView &view) { return view.orderClause(true); }
};
