// A view's editing: the buffer of the current row, saving it against the row's version, inserting and deleting.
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
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A save that meets a change this session made through another view tries again over it, this many times
// at most: each try needs yet another such change, made in between by nobody but another operator.
constexpr int retriesOverOwnChanges = 8;

// A field that holds nothing is stored as null: an empty text and a missing value are the same thing.
QVariant storedValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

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
    if (!m_changedByColumn.isEmpty()) {
        assignments.append(m_changedByColumn + u" = ?"_s);
        binds.insert(binds.size() - 1, m_db.operatorName());
    }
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
    QSqlQuery query = m_db.prepare(u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(m_versionColumn, source(), m_idColumn));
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
    // A register whose server takes writes again saves there.
    m_db.followServer();
    qint64 id = 0;
    const bool writesNumbers = !m_numbersField.isEmpty() &&
                               (m_state == ViewState::Insert || m_changed.value(fieldIndex(m_numbersField)));
    // The row and its numbers in international form are saved with one commit, or neither is.
    std::optional<Database::Transaction> withNumbers;
    if (writesNumbers)
        withNumbers.emplace(m_db, Database::Transaction::Lock::Immediate, Database::Transaction::OnFailure::RollBack);
    const Saved saved = m_state == ViewState::Edit && editedRowIsGone() ? Saved::GoneHere : writeBuffer(&id);
    switch (saved) {
    case Saved::Done:
    case Saved::OverOwnChange:
        if (withNumbers) {
            m_db.fillNumbersOf(id);
            withNumbers->commit();
        }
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
    m_db.followServer();
    const RowKey place = m_current.place;
    if (!m_checksVersion) {
        m_db.exec(u"DELETE FROM %1 WHERE %2 = ?"_s.arg(m_table, m_idColumn), {place.id});
    } else {
        // As a save: the row goes only while it holds the version read, or one this session gave it since.
        // The deletion and the name of who made it in the history are one transaction.
        std::optional<Database::Transaction> transaction;
        if (m_db.namesDeletions())
            transaction.emplace(m_db, Database::Transaction::Lock::Immediate, Database::Transaction::OnFailure::RollBack);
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
        if (transaction)
            transaction->commit();
    }
    QList<ViewRow> rows = after(place, 1, false);
    if (rows.isEmpty())
        rows = before(place, 1, false);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<ViewRow>(rows.first()));
    m_eof = m_bof = rows.isEmpty();
    notify(true);
}
