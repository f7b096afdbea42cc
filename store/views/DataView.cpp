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

namespace {

QString joinConditions(const QStringList &parts)
{
    return parts.isEmpty() ? u"TRUE"_s : u"("_s + parts.join(u") AND ("_s) + u")"_s;
}

// A save that meets a change this session made through another view tries again over it, this many times
// at most: each try needs yet another such change, made in between by nobody but another operator.
constexpr int retriesOverOwnChanges = 8;

// A field that holds nothing is stored as null: an empty text and a missing value are the same thing.
QVariant storedValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

DataView::DataView(Database &db, const QString &table, const QStringList &fields, const QString &baseCondition,
                   QObject *parent)
    : QObject(parent), m_db(db), m_table(db.resolveTable(table)), m_fields(fields), m_baseCondition(baseCondition)
{
    const Schema::Table *schema = Schema::find(m_table);
    // A register opened read-only may be older than the table's own id column: the engine's stands in.
    m_idColumn = db.idColumnOf(m_table);
    m_idsReused = m_idColumn != schema->idColumn;
    m_keyStampColumn = schema->keyStampColumn;
    m_versionColumn = db.versionColumnOf(m_table);
    m_checksVersion = !schema->rowVersionColumn.isEmpty() && !m_versionColumn.isEmpty();
    for (const Schema::Order &order : schema->orders) {
        m_orders.append({order.index, order.keyColumn});
        m_keyColumnOfField.insert(order.field.toLower(), order.keyColumn);
    }
    for (const Schema::FilteredOrder &order : schema->filteredOrders)
        m_filteredOrders.append({order.filterKey, order.orderKey});
    QStringList columns{m_idColumn, u"%1"_s};
    columns.append(m_fields);
    columns.append(m_versionColumn.isEmpty() ? u"0"_s : m_versionColumn);
    m_selectList = columns.join(u", "_s);
}

DataView::~DataView() = default;

// ---- state ----

void DataView::requireOpen() const
{
    if (!isOpen())
        throw StoreError(u"Таблица %1 закрыта."_s.arg(m_table));
}

void DataView::requireWritable() const
{
    requireOpen();
    if (m_readOnly || m_forcedReadOnly)
        throw StoreError(u"Таблица %1 открыта только для чтения."_s.arg(m_table));
}

void DataView::requireEditing() const
{
    requireOpen();
    if (!isEditing())
        throw StoreError(u"Таблица %1 не в режиме правки или вставки."_s.arg(m_table));
}

int DataView::requireField(int position) const
{
    if (position < 0 || position >= m_fields.size())
        throw StoreError(u"В таблице %1 нет поля с номером %2."_s.arg(m_table).arg(position + 1));
    return position;
}

int DataView::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataView::setState(ViewState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (m_quiet > 0)
        m_pendingState = true;
    else
        emit stateChanged();
}

void DataView::setCurrent(const std::optional<ViewRow> &row)
{
    m_hasCurrent = row.has_value();
    m_current = row.value_or(ViewRow{});
}

void DataView::notify(bool content)
{
    if (m_quiet > 0) {
        m_pendingContent = m_pendingContent || content;
        m_pendingCurrent = true;
        return;
    }
    if (content)
        emit contentChanged();
    emit currentChanged();
}

void DataView::disableControls()
{
    ++m_quiet;
}

void DataView::enableControls()
{
    if (m_quiet == 0 || --m_quiet > 0)
        return;
    const bool content = m_pendingContent;
    const bool current = m_pendingCurrent;
    const bool state = m_pendingState;
    m_pendingContent = m_pendingCurrent = m_pendingState = false;
    if (state)
        emit stateChanged();
    if (content)
        emit contentChanged();
    if (content || current)
        emit currentChanged();
}

void DataView::open()
{
    if (isOpen())
        return;
    m_state = ViewState::Browse;
    m_filterKeepsMany.reset();
    const QList<ViewRow> rows = after({}, 1, true);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_bof = true;
    m_eof = rows.isEmpty();
    if (m_quiet > 0)
        m_pendingState = true;
    else
        emit stateChanged();
    notify(true);
}

void DataView::close()
{
    if (!isOpen())
        return;
    commitPending();
    setCurrent(std::nullopt);
    m_buffer.clear();
    m_eof = m_bof = true;
    setState(ViewState::Inactive);
    notify(true);
}

void DataView::reopen(bool readOnly)
{
    close();
    setReadOnly(readOnly);
    open();
}

void DataView::setReadOnly(bool readOnly)
{
    if (readOnly && isEditing())
        commitPending();
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (m_quiet > 0)
        m_pendingState = true;
    else
        emit stateChanged();
}

// ---- reading ----

QString DataView::rowCondition(QVariantList *binds, Seek seek) const
{
    QStringList parts;
    if (!m_baseCondition.isEmpty())
        parts.append(m_baseCondition);
    if (m_filtered && m_filterSet) {
        const QString key = m_keyColumnOfField.value(m_filterField.toLower());
        const bool prefix = isPrefixFilter();
        const QString value = prefix ? m_filterValue.chopped(1) : m_filterValue;
        const QString folded = TextFold::caseFolded(value);
        const QString foldedField = m_db.dialect().foldedExpression(m_filterField);
        QString part;
        if (!key.isEmpty()) {
            part = filterKeyTerms(filterWalksOrder() ? m_db.dialect().bypassingIndex(key) : key, binds,
                                  key == m_order.keyColumn ? seek : Seek::None) +
                   u" AND "_s;
        }
        if (prefix) {
            part += u"substr(%1, 1, ?) = ?"_s.arg(foldedField);
            binds->append(folded.size());
        } else {
            part += u"%1 = ?"_s.arg(foldedField);
        }
        binds->append(folded);
        parts.append(part);
    }
    return joinConditions(parts);
}

bool DataView::isPrefixFilter() const
{
    return m_filterValue.size() >= 2 && m_filterValue.endsWith(u'*');
}

QString DataView::filterKeyTerms(const QString &keyExpression, QVariantList *binds, Seek seek) const
{
    if (!isPrefixFilter()) {
        binds->append(TextFold::sortKey(m_filterValue));
        return u"%1 = ?"_s.arg(keyExpression);
    }
    const QString sortKey = TextFold::sortKey(m_filterValue.chopped(1));
    const QString end = TextFold::prefixEnd(sortKey);
    // Of two bounds on one side the index takes one: a statement's own seek is the tighter one there.
    const QString unindexed = m_db.dialect().bypassingIndex(keyExpression);
    const QString lower = u"%1 >= ?"_s.arg(seek == Seek::FromBelow ? unindexed : keyExpression);
    binds->append(sortKey);
    if (end.isEmpty())
        return lower;
    binds->append(end);
    return lower + u" AND %1 < ?"_s.arg(seek == Seek::FromAbove ? unindexed : keyExpression);
}

QString DataView::beyondKey(const QString &orderKey, bool upwards, bool inclusive, QVariantList *binds) const
{
    const QString &key = m_order.keyColumn;
    const bool rangeOfOrderKey = m_filtered && m_filterSet && isPrefixFilter() &&
                                 m_keyColumnOfField.value(m_filterField.toLower()) == key;
    if (rangeOfOrderKey) {
        // The range's own bound stands in for the statement's only where it keeps no more rows: the range
        // starts at the prefix itself, so a key equal to it bounds the rows after it only inclusively.
        const QString lower = TextFold::sortKey(m_filterValue.chopped(1));
        const QString upper = TextFold::prefixEnd(lower);
        if (upwards ? (m_db.keyPrecedes(orderKey, lower) || (inclusive && orderKey == lower))
                    : (!upper.isEmpty() && !m_db.keyPrecedes(orderKey, upper)))
            return rowCondition(binds);
    }
    const QString rows = rowCondition(binds, !rangeOfOrderKey ? Seek::None : upwards ? Seek::FromBelow : Seek::FromAbove);
    binds->append(orderKey);
    return u"%1 AND %2 %3 ?"_s.arg(rows, key, upwards ? (inclusive ? u">="_s : u">"_s) : (inclusive ? u"<="_s : u"<"_s));
}

bool DataView::filterWalksOrder() const
{
    const QString key = m_keyColumnOfField.value(m_filterField.toLower());
    const QString &order = m_order.keyColumn;
    if (key.isEmpty() || order == key)
        return false;
    // The filter key's own index holds the rows of one key in id order, and a composite one in its order.
    if (!isPrefixFilter() && (order.isEmpty() || std::any_of(m_filteredOrders.cbegin(), m_filteredOrders.cend(),
                                                             [&](const auto &pair) {
                                                                 return pair.first == key && pair.second == order;
                                                             })))
        return false;
    if (!m_filterKeepsMany) {
        // Sorting a few rows is cheap; past that, a screen of rows is found sooner along the order's index.
        constexpr int manyRows = 2000;
        QVariantList binds;
        const QString terms = filterKeyTerms(key, &binds);
        QSqlQuery query = m_db.prepare(
            u"SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT %3) AS probe"_s.arg(m_table, terms).arg(manyRows));
        m_db.execPrepared(query, binds);
        m_filterKeepsMany = query.next() && query.value(0).toLongLong() >= manyRows;
    }
    return *m_filterKeepsMany;
}

QString DataView::orderClause(bool unindexed) const
{
    if (m_order.keyColumn.isEmpty())
        return m_idColumn;
    return u"%1, %2"_s.arg(unindexed ? m_db.dialect().bypassingIndex(m_order.keyColumn) : m_order.keyColumn, m_idColumn);
}

QList<ViewRow> DataView::fetch(const QString &where, const QVariantList &binds, const QString &orderBy,
                               int limit, qint64 skip) const
{
    QList<ViewRow> rows;
    if (limit <= 0)
        return rows;
    const QString keyExpr = m_order.keyColumn.isEmpty() ? u"''"_s : m_order.keyColumn;
    // The skip is bound, so that one statement serves every position.
    const QString sql = u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5%6"_s.arg(m_selectList.arg(keyExpr), m_table,
                                                                                    where, orderBy)
                            .arg(limit)
                            .arg(skip > 0 ? u" OFFSET ?"_s : QString());
    const std::shared_ptr<QSqlQuery> kept = m_db.cachedStatement(sql);
    QSqlQuery &query = *kept;
    m_db.execPrepared(query, skip > 0 ? binds + QVariantList{skip} : binds);
    const int fieldCount = int(m_fields.size());
    while (query.next()) {
        ViewRow row;
        row.place.id = query.value(0).toLongLong();
        row.place.key = query.value(1).toString();
        row.place.valid = true;
        row.values.reserve(fieldCount);
        for (int i = 0; i < fieldCount; ++i)
            row.values.append(query.value(2 + i).toString());
        row.version = query.value(2 + fieldCount).toLongLong();
        rows.append(std::move(row));
    }
    query.finish();
    return rows;
}

QList<ViewRow> DataView::after(const RowKey &place, int count, bool inclusive) const
{
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    const QString &key = m_order.keyColumn;
    if (!place.valid)
        return fetch(rows, binds, orderClause(), count);
    const QString idTest = inclusive ? u">="_s : u">"_s;
    if (key.isEmpty())
        return fetch(u"%1 AND %2 %3 ?"_s.arg(rows, m_idColumn, idTest), binds + QVariantList{place.id}, m_idColumn,
                     count);
    // Two seeks, so that a long run of equal keys never has to be walked: the rest of this key's run,
    // then the keys after it.
    QList<ViewRow> result = fetch(u"%1 AND %2 = ? AND %3 %4 ?"_s.arg(rows, key, m_idColumn, idTest),
                                  binds + QVariantList{place.key, place.id}, m_idColumn, count);
    if (result.size() < count) {
        QVariantList beyondBinds;
        const QString beyond = beyondKey(place.key, true, false, &beyondBinds);
        result += fetch(beyond, beyondBinds, orderClause(), count - int(result.size()));
    }
    return result;
}

QList<ViewRow> DataView::before(const RowKey &place, int count, bool inclusive) const
{
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    const QString &key = m_order.keyColumn;
    const QString descending = descendingOrderClause();
    QList<ViewRow> result;
    if (!place.valid) {
        result = fetch(rows, binds, descending, count);
    } else {
        const QString idTest = inclusive ? u"<="_s : u"<"_s;
        if (key.isEmpty()) {
            result = fetch(u"%1 AND %2 %3 ?"_s.arg(rows, m_idColumn, idTest), binds + QVariantList{place.id},
                           descending, count);
        } else {
            result = fetch(u"%1 AND %2 = ? AND %3 %4 ?"_s.arg(rows, key, m_idColumn, idTest),
                           binds + QVariantList{place.key, place.id}, u"%1 DESC"_s.arg(m_idColumn), count);
            if (result.size() < count) {
                QVariantList beyondBinds;
                const QString beyond = beyondKey(place.key, false, false, &beyondBinds);
                result += fetch(beyond, beyondBinds, descending, count - int(result.size()));
            }
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

QString DataView::descendingOrderClause() const
{
    const QString &key = m_order.keyColumn;
    return key.isEmpty() ? u"%1 DESC"_s.arg(m_idColumn) : u"%1 DESC, %2 DESC"_s.arg(key, m_idColumn);
}

std::optional<ViewRow> DataView::rowById(qint64 id) const
{
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    const QList<ViewRow> found = fetch(u"%1 AND %2 = ?"_s.arg(rows, m_idColumn), binds + QVariantList{id},
                                       m_idColumn, 1);
    return found.isEmpty() ? std::nullopt : std::optional<ViewRow>(found.first());
}

std::optional<ViewRow> DataView::nearestTo(const RowKey &place) const
{
    QList<ViewRow> rows = after(place, 1, true);
    if (rows.isEmpty())
        rows = before({}, 1, true);
    return rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first());
}

QList<ViewRow> DataView::rowsFrom(const RowKey &place, int count, bool forwards) const
{
    if (!isOpen())
        return {};
    return forwards ? after(place, count, true) : before(place, count, true);
}

QList<ViewRow> DataView::rowsPast(qint64 skip, int count, bool forwards) const
{
    if (!isOpen())
        return {};
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    if (forwards)
        return fetch(rows, binds, orderClause(), count, std::max<qint64>(skip, 0));
    QList<ViewRow> result = fetch(rows, binds, descendingOrderClause(), count, std::max<qint64>(skip, 0));
    std::reverse(result.begin(), result.end());
    return result;
}

qint64 DataView::recordCount() const
{
    requireOpen();
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    // With no condition at all SQLite counts from its smallest index without visiting the rows.
    const QString where = rows == joinConditions({}) ? QString() : u" WHERE "_s + rows;
    QSqlQuery query = m_db.prepare(u"SELECT count(*) FROM %1%2"_s.arg(m_table, where));
    m_db.execPrepared(query, binds);
    return query.next() ? query.value(0).toLongLong() : 0;
}

bool DataView::isEmpty() const
{
    return !m_hasCurrent && m_state != ViewState::Insert;
}

QString DataView::field(int position) const
{
    requireOpen();
    requireField(position);
    if (isEditing())
        return m_buffer[position];
    return m_hasCurrent ? m_current.values[position] : QString();
}

QString DataView::field(const QString &name) const
{
    const int position = fieldIndex(name);
    if (position < 0)
        throw StoreError(u"Поле \"%1\" не найдено в таблице %2."_s.arg(name, m_table));
    return field(position);
}

qint64 DataView::fieldInt(const QString &name) const
{
    const QString text = field(name);
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw StoreError(u"\"%1\" не является целым числом (поле %2)."_s.arg(text, name));
    return value;
}

// ---- moving ----

void DataView::first()
{
    requireOpen();
    commitPending();
    const QList<ViewRow> rows = after({}, 1, true);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_bof = true;
    m_eof = rows.isEmpty();
    notify(false);
}

void DataView::last()
{
    requireOpen();
    commitPending();
    const QList<ViewRow> rows = before({}, 1, true);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_eof = true;
    m_bof = rows.isEmpty();
    notify(false);
}

void DataView::next()
{
    moveBy(1);
}

void DataView::prior()
{
    moveBy(-1);
}

int DataView::moveBy(int distance)
{
    requireOpen();
    commitPending();
    if (distance == 0)
        return 0;
    if (!m_hasCurrent) {
        m_eof = m_bof = true;
        return 0;
    }
    const bool forwards = distance > 0;
    const int wanted = forwards ? distance : -distance;
    const QList<ViewRow> rows = forwards ? after(m_current.place, wanted, false)
                                         : before(m_current.place, wanted, false);
    if (!rows.isEmpty())
        setCurrent(forwards ? rows.last() : rows.first());
    if (forwards) {
        m_eof = rows.size() < wanted;
        m_bof = false;
    } else {
        m_bof = rows.size() < wanted;
        m_eof = false;
    }
    if (!rows.isEmpty())
        notify(false);
    return forwards ? int(rows.size()) : -int(rows.size());
}

void DataView::refresh()
{
    requireOpen();
    commitPending();
    m_filterKeepsMany.reset();
    std::optional<ViewRow> row;
    if (m_hasCurrent) {
        row = rowById(m_current.place.id);
        if (!row)
            row = nearestTo(m_current.place);
    } else {
        const QList<ViewRow> rows = after({}, 1, true);
        if (!rows.isEmpty())
            row = rows.first();
    }
    setCurrent(row);
    m_eof = m_bof = !row.has_value();
    notify(true);
}

bool DataView::precedes(const RowKey &a, const RowKey &b) const
{
    if (a.key != b.key)
        return m_db.keyPrecedes(a.key, b.key);
    return a.id < b.id;
}

void DataView::moveTo(const RowKey &place)
{
    requireOpen();
    if (!place.valid || (m_hasCurrent && !isEditing() && m_current.place == place))
        return;
    commitPending();
    std::optional<ViewRow> row = rowById(place.id);
    if (!row)
        row = nearestTo(place);
    setCurrent(row);
    m_eof = m_bof = !row.has_value();
    notify(false);
}

bool DataView::locateId(const QString &idText)
{
    requireOpen();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok || QString::number(id) != idText)
        return false;
    commitPending();
    const std::optional<ViewRow> row = rowById(id);
    if (!row)
        return false;
    setCurrent(row);
    m_eof = m_bof = false;
    notify(false);
    return true;
}

// ---- editing ----

void DataView::insert()
{
    requireWritable();
    commitPending();
    m_insertBefore = m_hasCurrent ? m_current.place : RowKey();
    m_buffer = QStringList(m_fields.size());
    m_changed = QList<bool>(m_fields.size(), false);
    m_modified = false;
    setState(ViewState::Insert);
    notify(true);
}

void DataView::append()
{
    insert();
    m_insertBefore = RowKey();
    notify(true);
}

void DataView::edit()
{
    requireWritable();
    if (isEditing())
        return;
    if (!m_hasCurrent) {
        insert();
        return;
    }
    m_buffer = m_current.values;
    m_changed = QList<bool>(m_fields.size(), false);
    m_modified = false;
    setState(ViewState::Edit);
}

void DataView::setField(int position, const QString &value)
{
    requireEditing();
    requireField(position);
    if (m_fields[position] == m_idColumn)
        throw StoreError(u"Поле %1 назначается хранилищем и не изменяется."_s.arg(m_idColumn));
    m_buffer[position] = value;
    m_changed[position] = true;
    m_modified = true;
    notify(false);
}

void DataView::setField(const QString &name, const QString &value)
{
    const int position = fieldIndex(name);
    if (position < 0)
        throw StoreError(u"Поле \"%1\" не найдено в таблице %2."_s.arg(name, m_table));
    setField(position, value);
}

DataView::Saved DataView::writeBuffer(qint64 *id)
{
    QStringList columns;
    QVariantList binds;
    const bool inserting = m_state == ViewState::Insert;
    for (int i = 0; i < m_fields.size(); ++i) {
        const QString &name = m_fields[i];
        if (name == m_idColumn || (!inserting && !m_changed[i]))
            continue;
        if (inserting && !m_changed[i] && !m_keyColumnOfField.contains(name.toLower()))
            continue;
        columns.append(name);
        binds.append(storedValue(m_buffer[i]));
        const QString key = m_keyColumnOfField.value(name.toLower());
        if (!key.isEmpty()) {
            columns.append(key);
            binds.append(TextFold::sortKey(m_buffer[i]));
        }
    }
    if (inserting) {
        *id = insertRow(columns, binds);
        return Saved::Done;
    }
    *id = m_current.place.id;
    return columns.isEmpty() ? Saved::Done : updateRow(columns, binds);
}

qint64 DataView::insertRow(const QStringList &columns, const QVariantList &binds)
{
    const QString values = columns.isEmpty() ? u"DEFAULT VALUES"_s
                                             : u"(%1) VALUES (%2)"_s.arg(columns.join(u", "_s),
                                                                        QStringList(columns.size(), u"?"_s).join(u", "_s));
    QSqlQuery query = m_db.prepare(u"INSERT INTO %1 %2 RETURNING %3"_s.arg(m_table, values, m_idColumn));
    m_db.execPrepared(query, binds);
    const qint64 id = query.next() ? query.value(0).toLongLong() : 0;
    // The statement is saved only when it runs to its end: a commit refused there is a failed save.
    if (query.next() || query.lastError().isValid())
        m_db.fail(query);
    query.finish();
    return id;
}

DataView::Saved DataView::updateRow(const QStringList &columns, QVariantList binds)
{
    QStringList assignments;
    bool writesKey = false;
    for (const QString &column : columns) {
        assignments.append(column + u" = ?"_s);
        writesKey = writesKey || std::any_of(m_orders.cbegin(), m_orders.cend(),
                                             [&](const auto &order) { return order.second == column; });
    }
    // The store's own save of a field writes its key too; only another program's leaves the key stale.
    if (writesKey && !m_keyStampColumn.isEmpty())
        assignments.append(u"%1 = %1 + 1"_s.arg(m_keyStampColumn));
    const qint64 id = m_current.place.id;
    binds.append(id);
    if (!m_checksVersion) {
        // Saves of the same set of fields reuse one prepared statement.
        const QString sql = u"UPDATE %1 SET %2 WHERE %3 = ?"_s.arg(m_table, assignments.join(u", "_s), m_idColumn);
        const std::shared_ptr<QSqlQuery> kept = m_db.cachedStatement(sql);
        QSqlQuery &query = *kept;
        const auto done = qScopeGuard([&] { query.finish(); });
        m_db.execPrepared(query, binds);
        return query.numRowsAffected() > 0 ? Saved::Done : Saved::GoneHere;
    }
    // The row is saved only while it holds the version this view read; a change this session made through
    // another view is no other operator's, and the save goes on over it.
    assignments.append(u"%1 = %1 + 1"_s.arg(m_versionColumn));
    const QString sql = u"UPDATE %1 SET %2 WHERE %3 = ? AND %4 = ? RETURNING %4"_s.arg(
        m_table, assignments.join(u", "_s), m_idColumn, m_versionColumn);
    const std::shared_ptr<QSqlQuery> kept = m_db.cachedStatement(sql);
    QSqlQuery &query = *kept;
    qint64 expected = m_current.version;
    for (int attempt = 0; attempt < retriesOverOwnChanges; ++attempt) {
        std::optional<qint64> saved;
        {
            const auto done = qScopeGuard([&] { query.finish(); });
            m_db.execPrepared(query, binds + QVariantList{expected});
            if (query.next())
                saved = query.value(0).toLongLong();
            // The statement is saved only when it runs to its end: a commit refused there is a failed save.
            if (query.next() || query.lastError().isValid())
                m_db.fail(query);
        }
        if (saved) {
            m_db.noteOwnSave(id, expected, *saved);
            m_current.version = *saved;
            return attempt > 0 ? Saved::OverOwnChange : Saved::Done;
        }
        const std::optional<qint64> now = storedVersion(id);
        if (!m_db.changedOnlyHere(id, expected, now))
            return now ? Saved::Changed : Saved::Deleted;
        if (!now)
            return Saved::GoneHere;
        expected = *now;
    }
    return Saved::Changed;
}

std::optional<qint64> DataView::storedVersion(qint64 id) const
{
    QSqlQuery query = m_db.prepare(u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(m_versionColumn, m_table, m_idColumn));
    m_db.execPrepared(query, {id});
    return query.next() ? std::optional<qint64>(query.value(0).toLongLong()) : std::nullopt;
}

QStringList DataView::typedValues() const
{
    QStringList typed;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_changed.value(i))
            typed.append(u"%1: %2"_s.arg(RowConflict::captionOf(m_fields[i]), m_buffer[i]));
    }
    return typed;
}

void DataView::keepTypedOver(const ViewRow &row)
{
    QStringList buffer = row.values;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_changed.value(i))
            buffer[i] = m_buffer[i];
    }
    setCurrent(row);
    m_buffer = buffer;
    notify(true);
}

bool DataView::editedRowIsGone() const
{
    if (!m_idsReused)
        return false;
    // Its id may now name a row added since: the row is still there only while it holds what it held.
    const QList<ViewRow> found = fetch(u"%1 = ?"_s.arg(m_idColumn), {m_current.place.id}, m_idColumn, 1);
    return found.isEmpty() || found.first().values != m_current.values;
}

void DataView::dropEditOfGoneRow()
{
    browseAt(nearestTo(m_current.place));
}

void DataView::browseAt(const std::optional<ViewRow> &row)
{
    m_buffer.clear();
    m_modified = false;
    m_insertBefore = RowKey();
    setCurrent(row);
    m_eof = m_bof = !row.has_value();
    setState(ViewState::Browse);
    notify(true);
}

void DataView::post()
{
    requireEditing();
    if (m_state == ViewState::Edit && !m_modified) {
        m_buffer.clear();
        setState(ViewState::Browse);
        return;
    }
    requireWritable();
    qint64 id = 0;
    const Saved saved = m_state == ViewState::Edit && editedRowIsGone() ? Saved::GoneHere : writeBuffer(&id);
    switch (saved) {
    case Saved::Done:
    case Saved::OverOwnChange:
        break;
    case Saved::GoneHere:
        dropEditOfGoneRow();
        return;
    case Saved::Deleted: {
        const QStringList typed = typedValues();
        dropEditOfGoneRow();
        throw RowConflict::deletedWhileEditing(typed);
    }
    case Saved::Changed:
        if (const std::optional<ViewRow> now = rowById(id)) {
            keepTypedOver(*now);
            throw RowConflict::changedWhileEditing({});
        }
        const QStringList typed = typedValues();
        dropEditOfGoneRow();
        throw RowConflict::changedWhileEditing(typed);
    }
    const QString orderValue = [&] {
        for (const auto &[field, key] : m_keyColumnOfField.asKeyValueRange()) {
            if (key == m_order.keyColumn && fieldIndex(field) >= 0)
                return TextFold::sortKey(m_buffer[fieldIndex(field)]);
        }
        return QString();
    }();
    std::optional<ViewRow> row;
    if (m_state == ViewState::Edit && m_baseCondition.isEmpty() && !m_filtered && saved == Saved::Done) {
        // Nothing can hide the saved row, and what the file now holds is the buffer: no need to read it.
        row = ViewRow{RowKey{m_order.keyColumn.isEmpty() ? QString() : orderValue, id, true}, m_buffer,
                      m_current.version};
    } else {
        row = rowById(id);
        if (!row)
            row = nearestTo(RowKey{orderValue, id, true});
    }
    browseAt(row);
}

void DataView::cancel()
{
    requireOpen();
    if (!isEditing())
        return;
    const bool wasInsert = m_state == ViewState::Insert;
    m_buffer.clear();
    m_modified = false;
    m_insertBefore = RowKey();
    setState(ViewState::Browse);
    notify(wasInsert);
}

void DataView::commitPending()
{
    emit commitRequested();
    if (!isEditing())
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void DataView::remove()
{
    requireWritable();
    if (m_state == ViewState::Insert) {
        cancel();
        return;
    }
    if (m_state == ViewState::Edit)
        cancel();
    if (!m_hasCurrent)
        throw StoreError(u"Операция невозможна: в таблице %1 нет записей."_s.arg(m_table));
    const RowKey place = m_current.place;
    if (!m_checksVersion) {
        m_db.exec(u"DELETE FROM %1 WHERE %2 = ?"_s.arg(m_table, m_idColumn), {place.id});
    } else {
        // As a save: the row goes only while it holds the version read, or one this session gave it since.
        qint64 expected = m_current.version;
        for (int attempt = 0;; ++attempt) {
            if (m_db.exec(u"DELETE FROM %1 WHERE %2 = ? AND %3 = ?"_s.arg(m_table, m_idColumn, m_versionColumn),
                          {place.id, expected}) > 0) {
                m_db.noteOwnDeletion(place.id);
                break;
            }
            const std::optional<qint64> now = storedVersion(place.id);
            if (!now)
                break;
            if (attempt == retriesOverOwnChanges || !m_db.changedOnlyHere(place.id, expected, now)) {
                setCurrent(rowById(place.id));
                if (!m_hasCurrent)
                    setCurrent(nearestTo(place));
                m_eof = m_bof = !m_hasCurrent;
                notify(true);
                throw RowConflict::changedBeforeRemoval();
            }
            expected = *now;
        }
    }
    QList<ViewRow> rows = after(place, 1, false);
    if (rows.isEmpty())
        rows = before(place, 1, false);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_eof = m_bof = rows.isEmpty();
    notify(true);
}

// ---- orders, key search, filter ----

void DataView::applyOrder(const Order &order)
{
    if (isOpen())
        commitPending();
    m_order = order;
    m_indexName = order.index;
    if (!isOpen())
        return;
    std::optional<ViewRow> row;
    if (m_hasCurrent)
        row = rowById(m_current.place.id);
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
    if (found.isEmpty())
        found = before({}, 1, true);
    setCurrent(found.isEmpty() ? std::nullopt : std::optional<ViewRow>(found.first()));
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
    m_filterKeepsMany.reset();
    if (m_filtered && isOpen()) {
        commitPending();
        first();
        notify(true);
    }
}

void DataView::clearFilterCondition()
{
    m_filterField.clear();
    m_filterValue.clear();
    m_filterSet = false;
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

// ---- passes over every row ----

int DataView::updateRows(const QString &assignments, const QVariantList &assignmentBinds, const QString &condition,
                         const QVariantList &conditionBinds, RowCount size)
{
    requireWritable();
    commitPending();
    QVariantList binds = assignmentBinds;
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
        all = changed == batch;
        if (all)
            m_db.deferEntryUpkeep();
    }
    if (all)
        changed += m_db.exec(u"UPDATE %1 SET %2 WHERE %3 AND (%4)"_s.arg(m_table, assignments, rows, condition), binds);
    transaction.commit();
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
        m_db.prepare(u"SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 AND (%3))"_s.arg(m_table, rows, condition));
    m_db.execPrepared(query, all);
    return query.next() && query.value(0).toBool();
}
