/*
 * Keeps one current row over a table and moves it by place, that is by order key and id, reading
 * just the rows a move or a screen needs. The base condition and the filter become SQL in
 * rowCondition(), after() and before() add seeks from a place, and fetch() runs the SELECT and
 * builds the rows. Moves settle a pending edit first, then replace the current row and its end
 * flags, and notify last. Signals raised while controls are disabled are collected and sent once
 * by the outermost enableControls().
 */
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

// Each part gets its own parentheses, so an OR inside one cannot swallow its neighbours: parts a
// and b give "(a) AND (b)". No parts give TRUE, which lets callers append " AND ..." without
// asking whether there was a condition; recordCount() also compares against that text to see that
// nothing is filtered.
QString joinConditions(const QStringList &parts)
{
    return parts.isEmpty() ? u"TRUE"_s : u"("_s + parts.join(u") AND ("_s) + u")"_s;
}

} // namespace

DataView::DataView(Database &db, const QString &table, const QStringList &fields, const QString &baseCondition,
                   QObject *parent)
    : QObject(parent), m_db(db), m_table(db.resolveTable(table)), m_fields(fields), m_baseCondition(baseCondition)
{
    // The resolved table has to be one that Schema describes: its description is read from here on
    // without a test.
    const Schema::Table *schema = Schema::find(m_table);
    // A register opened read-only may be older than the table's own id column: the engine's stands in.
    m_idColumn = db.idColumnOf(m_table);
    m_idsReused = m_idColumn != schema->idColumn;
    m_keyStampColumn = schema->keyStampColumn;
    m_numbersField = schema->numbersField;
    m_versionColumn = db.versionColumnOf(m_table);
    // Versions are checked only when the schema declares a row version column and this database
    // has a version column to read. A version column alone is still selected below.
    m_checksVersion = !schema->rowVersionColumn.isEmpty() && !m_versionColumn.isEmpty();
    if (db.hasHistory())
        m_changedByColumn = schema->changedByColumn;
    // Field names match without regard to case, so the map holds them lower-cased and lookups must
    // lower-case theirs too.
    for (const Schema::Order &order : schema->orders) {
        m_orders.append({order.index, order.keyColumn});
        m_keyColumnOfField.insert(order.field.toLower(), order.keyColumn);
    }
    for (const Schema::FilteredOrder &order : schema->filteredOrders)
        m_filteredOrders.append({order.filterKey, order.orderKey});
    // The column order is a contract with fetch(), which reads by position: id, order key, the
    // fields from 2 on, then the version. The %1 stays open until fetch() puts in the key of the
    // order then in force, and the constant 0 keeps the version's place where there is no such
    // column.
    QStringList columns{m_idColumn, u"%1"_s};
    columns.append(m_fields);
    columns.append(m_versionColumn.isEmpty() ? u"0"_s : m_versionColumn);
    m_selectList = columns.join(u", "_s);
}

DataView::~DataView() = default;

void DataView::requireOpen() const
{
    if (!isOpen())
        throw StoreError(u"Таблица %1 закрыта."_s.arg(m_table));
}

// Either flag forbids writing. setReadOnly() changes only m_readOnly, so it cannot lift
// m_forcedReadOnly.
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

// Positions count from 0, but the message counts from 1: position 4 is reported as field 5.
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
    notifyState();
}

void DataView::setCurrent(const std::optional<ViewRow> &row)
{
    m_hasCurrent = row.has_value();
    m_current = row.value_or(ViewRow{});
}

void DataView::notifyState()
{
    if (m_quiet > 0)
        m_pendingState = true;
    else
        emit stateChanged();
}

// A content change implies a current row change, so currentChanged follows in both cases, after
// contentChanged.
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

// Calls nest: after two disableControls() and ten moves, the first enableControls() sends nothing
// and the second sends one currentChanged. A call without a matching disable is ignored.
void DataView::enableControls()
{
    if (m_quiet == 0 || --m_quiet > 0)
        return;
    const bool content = m_pendingContent;
    const bool current = m_pendingCurrent;
    const bool state = m_pendingState;
    // The flags are copied and cleared before any signal goes out, because a slot may call back
    // into the view and set them anew; clearing them afterwards would lose that change.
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
    // The state is set directly, not through setState(), so that stateChanged is sent only after
    // the first row has been read.
    m_state = ViewState::Browse;
    m_filterKeepsMany.reset();
    placeAtEnd(false);
    notifyState();
    notify(true);
}

void DataView::close()
{
    if (!isOpen())
        return;
    // The edit is settled while its row and buffer still exist; the lines below drop both.
    commitPending();
    setCurrent(std::nullopt);
    m_buffer.clear();
    m_eof = m_bof = true;
    setState(ViewState::Inactive);
    notify(true);
}

// Closing first settles an edit under the old mode, so the new mode is set on a view with nothing
// pending.
void DataView::reopen(bool readOnly)
{
    close();
    setReadOnly(readOnly);
    open();
}

void DataView::setReadOnly(bool readOnly)
{
    // An edit in progress is settled before the flag changes, while the view still counts as
    // writable.
    if (readOnly && isEditing())
        commitPending();
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    notifyState();
}

// Appends to `binds` in the order the placeholders stand in the returned text, so callers must put
// their own terms and values after it. The base condition must hold no placeholders, since nothing
// is bound for it here. A filter on a field with an order key gives two tests: the key terms
// narrow the rows through an index, and the folded comparison of the field itself decides.
QString DataView::rowCondition(QVariantList *binds, Seek seek) const
{
    QStringList parts;
    const QString base = baseCondition();
    if (!base.isEmpty())
        parts.append(base);
    if (m_filtered && m_filterSet) {
        const QString key = m_keyColumnOfField.value(m_filterField.toLower());
        const bool prefix = isPrefixFilter();
        const QString value = prefix ? m_filterValue.chopped(1) : m_filterValue;
        const QString folded = TextFold::caseFolded(value);
        const QString foldedField = m_db.dialect().foldedExpression(m_filterField);
        QString part;
        if (!key.isEmpty()) {
            // `seek` matters only when the filter and the order use the same key; otherwise a
            // statement's bound on the order key does not compete with the filter's. When the
            // order's index is to be walked, the filter key is wrapped so that its own index is
            // not chosen.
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

// A lone "*" is not a prefix filter but an exact match for that text; "a*" is the shortest prefix.
bool DataView::isPrefixFilter() const
{
    return m_filterValue.size() >= 2 && m_filterValue.endsWith(u'*');
}

// An exact filter is one equality; a prefix is the half-open range from its sort key up to, but
// not including, prefixEnd().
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
    // An empty end means there is no upper bound to give. The range is then open above, and the
    // folded comparison in rowCondition() still drops the rows without the prefix.
    if (end.isEmpty())
        return lower;
    binds->append(end);
    return lower + u" AND %1 < ?"_s.arg(seek == Seek::FromAbove ? unindexed : keyExpression);
}

// Builds the condition for the rows on one side of an order key. Take a prefix filter on the
// order's own field with the range "m" to "n". Upwards from "c" the range alone is enough, and so
// it is downwards from "z". Upwards from "mk" the term key > "mk" is added and takes the index
// seek, while the range's lower bound is kept off the index.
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
    // Bound after rowCondition() has added its values, because this placeholder comes last in the
    // text.
    binds->append(orderKey);
    return u"%1 AND %2 %3 ?"_s.arg(rows, key, upwards ? (inclusive ? u">="_s : u">"_s) : (inclusive ? u"<="_s : u"<"_s));
}

// Chooses between finding the filtered rows by the filter key and sorting them, and walking the
// order's index while testing each row. Walking never pays when the filter has no key or shares
// the order's key.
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
        // The probe uses filterKeyTerms() and not rowCondition(), which calls this method and
        // would recurse without end. LIMIT bounds its cost: with 50000 matching rows it stops at
        // 2000 and answers true, with 300 it answers false. The answer is kept until reset, as
        // open() and refresh() do.
        QVariantList binds;
        const QString terms = filterKeyTerms(key, &binds);
        QSqlQuery query = m_db.prepare(
            u"SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT %3) AS probe"_s.arg(source(), terms).arg(manyRows));
        m_db.execPrepared(query, binds);
        m_filterKeepsMany = query.next() && query.value(0).toLongLong() >= manyRows;
    }
    return *m_filterKeepsMany;
}

QString DataView::source() const
{
    return m_db.dialect().tableSource(m_table);
}

// The id breaks ties between equal keys, so that the order is total and a place of key and id
// marks exactly one position.
QString DataView::orderClause(bool unindexed) const
{
    if (m_order.keyColumn.isEmpty())
        return m_idColumn;
    return u"%1, %2"_s.arg(unindexed ? m_db.dialect().bypassingIndex(m_order.keyColumn) : m_order.keyColumn, m_idColumn);
}

// `binds` must match the placeholders of `where` in order; the skip is added last because OFFSET
// ends the statement. A limit of zero or less gives no rows without asking the database.
QList<ViewRow> DataView::fetch(const QString &where, const QVariantList &binds, const QString &orderBy,
                               int limit, qint64 skip) const
{
    QList<ViewRow> rows;
    if (limit <= 0)
        return rows;
    // Without an order key an empty text is selected in its place, so the columns after it do not
    // shift.
    const QString keyExpr = m_order.keyColumn.isEmpty() ? u"''"_s : m_order.keyColumn;
    // The skip is bound, so that one statement serves every position.
    const QString sql = u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5%6"_s.arg(m_selectList.arg(keyExpr), source(),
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
    // The statement outlives this call in the cache, so it is reset here; left active, it would
    // keep its read open.
    query.finish();
    return rows;
}

// Returns up to `count` rows from a place on; an invalid place means the start. With rows (b,7),
// (b,9), (c,2), (c,5) and three wanted after (b,7), the first seek gives (b,9) and the second,
// limited to two, gives (c,2) and (c,5). `inclusive` affects only the id test, since the second
// seek starts past the whole run of the key.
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
        // A separate bind list is needed: beyondKey() builds the row condition again, and its
        // terms and values come with the new text.
        QVariantList beyondBinds;
        const QString beyond = beyondKey(place.key, true, false, &beyondBinds);
        result += fetch(beyond, beyondBinds, orderClause(), count - int(result.size()));
    }
    return result;
}

// The mirror of after(): it reads downwards so that the limit keeps the rows nearest the place,
// then reverses them into view order. For three rows before (c,5) among (b,7), (b,9), (c,2),
// (c,5), it reads (c,2), (b,9), (b,7) and returns (b,7), (b,9), (c,2). An invalid place means the
// end.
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

// Both columns descend, which makes this the exact reverse of orderClause(); with the id left
// ascending, runs of equal keys would come out in the wrong order.
QString DataView::descendingOrderClause() const
{
    const QString &key = m_order.keyColumn;
    return key.isEmpty() ? u"%1 DESC"_s.arg(m_idColumn) : u"%1 DESC, %2 DESC"_s.arg(key, m_idColumn);
}

// The view's condition applies here too, so a row that exists but is filtered out counts as not
// found.
std::optional<ViewRow> DataView::rowById(qint64 id) const
{
    QVariantList binds;
    const QString rows = rowCondition(&binds);
    const QList<ViewRow> found = fetch(u"%1 AND %2 = ?"_s.arg(rows, m_idColumn), binds + QVariantList{id},
                                       m_idColumn, 1);
    return found.isEmpty() ? std::nullopt : std::optional<ViewRow>(found.first());
}

// Takes the first row at or after the place, or the view's last row when nothing follows. Only a
// view without rows gives nothing.
std::optional<ViewRow> DataView::nearestTo(const RowKey &place) const
{
    QList<ViewRow> rows = after(place, 1, true);
    if (rows.isEmpty())
        rows = before({}, 1, true);
    return rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first());
}

// The row at the place itself is included, and the rows come in view order in both directions.
QList<ViewRow> DataView::rowsFrom(const RowKey &place, int count, bool forwards) const
{
    if (!isOpen())
        return {};
    return forwards ? after(place, count, true) : before(place, count, true);
}

// Backwards, the skip counts from the end: of ten rows, skip 2 and count 3 read rows 8, 7, 6 and
// return 6, 7, 8. A negative skip counts as zero.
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
    // The kept count is asked for only without a condition and for this table; otherwise, or when
    // none is kept, the rows are counted.
    if (where.isEmpty() && m_table == u"Agenstvo"_s) {
        if (const std::optional<qint64> kept = m_db.keptRowCount())
            return *kept;
    }
    QSqlQuery query = m_db.prepare(u"SELECT count(*) FROM %1%2"_s.arg(source(), where));
    m_db.execPrepared(query, binds);
    return query.next() ? query.value(0).toLongLong() : 0;
}

// A row being inserted makes the view non-empty even when no saved row is current.
bool DataView::isEmpty() const
{
    return !m_hasCurrent && m_state != ViewState::Insert;
}

QString DataView::field(int position) const
{
    requireOpen();
    requireField(position);
    // During an edit or insert the buffer is read, so callers see the values not yet saved;
    // otherwise a view without a current row gives an empty text.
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

// Spaces around the number are accepted, but an empty field raises StoreError just as other text
// does.
qint64 DataView::fieldInt(const QString &name) const
{
    const QString text = field(name);
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw StoreError(u"\"%1\" не является целым числом (поле %2)."_s.arg(text, name));
    return value;
}

// Sets the flag of the end it goes to and clears the other; with no rows both are set. It sends no
// signal, which is left to the caller.
void DataView::placeAtEnd(bool last)
{
    const QList<ViewRow> rows = last ? before({}, 1, true) : after({}, 1, true);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_bof = !last || rows.isEmpty();
    m_eof = last || rows.isEmpty();
}

void DataView::first()
{
    requireOpen();
    // Settled before the row is read, so that the end is looked up with the edit already dealt
    // with.
    commitPending();
    placeAtEnd(false);
    notify(false);
}

void DataView::last()
{
    requireOpen();
    commitPending();
    placeAtEnd(true);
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

// Returns the signed number of rows actually moved. With three rows left, a move by 5 lands on the
// last one, sets m_eof and returns 3; a move by 3 lands there too but leaves m_eof clear, and only
// a further step finds nothing and sets it.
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
    // When nothing was found the current row stays as it was, so no change is announced although
    // an end flag may now be set.
    if (!rows.isEmpty())
        notify(false);
    return forwards ? int(rows.size()) : -int(rows.size());
}

// Stays on the same row by id, even if its order key has changed. If the row is gone or no longer
// passes the filter, the nearest one to its old place is taken, and a view that had no current row
// goes to its first.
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

// Keys are compared through the database object and not with QString's own operator, so that the
// answer can follow the order the statements use. Equal keys fall back to the id, as in
// orderClause().
bool DataView::precedes(const RowKey &a, const RowKey &b) const
{
    if (a.key != b.key)
        return m_db.keyPrecedes(a.key, b.key);
    return a.id < b.id;
}

void DataView::moveTo(const RowKey &place)
{
    requireOpen();
    // Moving to the row that is already current does nothing, except during an edit, which the
    // move still has to settle. An invalid place is ignored.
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
    // The text must be exactly how the id is written: "007" and "+7" parse as 7 but are refused,
    // because 7 is written "7". This test comes before commitPending(), so malformed text leaves
    // an edit untouched.
    if (!ok || QString::number(id) != idText)
        return false;
    commitPending();
    const std::optional<ViewRow> row = rowById(id);
    // A missing or filtered-out row leaves the current row where it was, though a pending edit has
    // been settled by now.
    if (!row)
        return false;
    setCurrent(row);
    m_eof = m_bof = false;
    notify(false);
    return true;
}
