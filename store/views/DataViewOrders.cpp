// A view's orders, key search and filter, and its passes over every row.
#include "store/views/DataView.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"
#include "store/views/RowConflict.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

// Changes the order without losing the place: the current row is looked up again by its id and
// stays current if the view still has it, otherwise the first row in the new order takes over. A
// closed view only remembers the order.
void DataView::applyOrder(const Order &order)
{
    // Pending changes are dealt with before m_order changes, while the view still stands in the
    // order they were made in.
    if (isOpen())
        commitPending();
    m_order = order;
    m_indexName = order.index;
    if (!isOpen())
        return;
    std::optional<ViewRow> row;
    if (m_hasCurrent)
        row = rowById(m_current.place.id);
    // No row was current, or its id is no longer found. On an empty view row stays unset and
    // setCurrent receives no row.
    if (!row) {
        const QList<ViewRow> rows = after({}, 1, true);
        if (!rows.isEmpty())
            row = rows.first();
    }
    setCurrent(row);
    notify(true);
}

void DataView::setIndexName(const QString &name)
{
    if (name.isEmpty()) {
        applyOrder({});
        return;
    }
    // The name matches in any case, and the order takes the index's own spelling from m_orders,
    // not the caller's.
    for (const auto &[index, key] : m_orders) {
        if (index.compare(name, Qt::CaseInsensitive) == 0) {
            applyOrder({index, key});
            return;
        }
    }
    throw StoreError(u"Индекс \"%1\" не найден в таблице %2."_s.arg(name, m_table));
}

void DataView::setIndexFieldNames(const QString &fieldNames)
{
    const QString field = fieldNames.trimmed();
    if (field.isEmpty()) {
        applyOrder({});
        return;
    }
    // A field without a key column gives an empty key, which the loop refuses to match, so it ends
    // in the error below.
    const QString key = m_keyColumnOfField.value(field.toLower());
    for (const auto &[index, column] : m_orders) {
        if (!key.isEmpty() && column == key) {
            applyOrder({index, column});
            return;
        }
    }
    throw StoreError(u"В таблице %1 нет индекса по полю \"%2\"."_s.arg(m_table, fieldNames));
}

void DataView::findNearest(const QString &value)
{
    requireOpen();
    commitPending();
    if (m_order.keyColumn.isEmpty())
        throw StoreError(u"Для поиска по ключу в таблице %1 не выбран индекс."_s.arg(m_table));
    QVariantList binds;
    const QString rows = beyondKey(TextFold::sortKey(value), true, true, &binds);
    QList<ViewRow> found = fetch(rows, binds, orderClause(), 1);
    // Nothing stands at or after the value, so the last row is the nearest.
    if (found.isEmpty())
        found = before({}, 1, true);
    setCurrent(found.isEmpty() ? std::nullopt : std::optional<ViewRow>(found.first()));
    // Either a row was found and the view is at neither end, or the view is empty and at both.
    m_eof = m_bof = found.isEmpty();
    notify(false);
}

void DataView::setFilterCondition(const QString &fieldName, const QString &value)
{
    if (fieldIndex(fieldName) < 0)
        throw StoreError(u"Поле \"%1\" не найдено в таблице %2."_s.arg(fieldName, m_table));
    m_filterField = m_fields[fieldIndex(fieldName)];
    m_filterValue = value;
    m_filterSet = true;
    filterConditionChanged();
}

void DataView::clearFilterCondition()
{
    m_filterField.clear();
    m_filterValue.clear();
    m_filterSet = false;
    filterConditionChanged();
}

void DataView::filterConditionChanged()
{
    // The remembered answer belonged to the old condition.
    m_filterKeepsMany.reset();
    if (m_filtered && isOpen()) {
        commitPending();
        first();
        notify(true);
    }
}

void DataView::setFiltered(bool on)
{
    if (isOpen())
        commitPending();
    m_filtered = on;
    m_filterKeepsMany.reset();
    if (isOpen()) {
        first();
        notify(true);
    }
}

int DataView::updateRows(const QString &assignments, const QVariantList &assignmentBinds, const QString &condition,
                         const QVariantList &conditionBinds, RowCount size)
{
    requireWritable();
    commitPending();
    QVariantList binds = assignmentBinds;
    // Binds follow the placeholders in the SQL text: the assignments, then the view's own row
    // condition, then the caller's condition.
    const QString rows = rowCondition(&binds);
    binds += conditionBinds;
    Database::Transaction transaction(m_db);
    int changed = 0;
    bool all = size == RowCount::Few;
    if (!all) {
        // Usually few rows need the change: up to a batch of them are written as every save writes them;
        // when the batch is full the rest are many, written as bulk work.
        constexpr int batch = 1000;
        changed = m_db.exec(u"UPDATE %1 SET %2 WHERE %3 IN (SELECT %3 FROM %1 WHERE %4 AND (%5) LIMIT %6)"_s.arg(
                                m_table, assignments, m_idColumn, rows, condition, QString::number(batch)),
                            binds);
        // With 2500 matching rows the first statement changes 1000, the batch is full and the
        // second statement takes the other 1500. This needs a condition that no longer holds for a
        // row once it is updated; otherwise the first 1000 are written and counted twice.
        all = changed == batch;
        if (all)
            m_db.deferEntryUpkeep();
    }
    if (all)
        changed += m_db.exec(u"UPDATE %1 SET %2 WHERE %3 AND (%4)"_s.arg(m_table, assignments, rows, condition), binds);
    transaction.commit();
    // The update went past the view's copy of its current row, so that row is read again.
    if (m_hasCurrent) {
        if (const std::optional<ViewRow> row = rowById(m_current.place.id))
            setCurrent(row);
    }
    notify(true);
    return changed;
}

bool DataView::anyRow(const QString &condition, const QVariantList &binds) const
{
    requireOpen();
    QVariantList all;
    const QString rows = rowCondition(&all);
    all += binds;
    QSqlQuery query =
        m_db.prepare(u"SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 AND (%3))"_s.arg(source(), rows, condition));
    m_db.execPrepared(query, all);
    return query.next() && query.value(0).toBool();
}
