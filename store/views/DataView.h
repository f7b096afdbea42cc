#pragma once

#include "store/views/RowKey.h"
#include "store/views/ViewState.h"

#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <optional>

class Database;

// A view of one table of the register (or of the fixed selection query over it): an ordered, optionally
// filtered set of rows with one current row and an edit buffer. It reads only the rows it is asked for,
// by their place in the order (keyset), so it stays fast on a table of any size. Every move, refresh and
// change of order or filter commits the pending edit first. Store failures raise StoreError.
class DataView : public QObject
{
    Q_OBJECT
public:
    // How many rows a pass of the store over the view may change (updateRows).
    enum class RowCount { Few, Many };
    ~DataView() override;

    Database &database() const { return m_db; }
    QString tableName() const { return m_table; }

    // Opening puts the view on its first row; closing drops an unposted edit buffer.
    void open();
    void close();
    bool isOpen() const { return m_state != ViewState::Inactive; }

    // Closes the view, sets its read-only setting and opens it again on its first row.
    void reopen(bool readOnly);

    // A read-only view refuses every change with a StoreError.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    ViewState state() const { return m_state; }
    bool isEditing() const { return m_state == ViewState::Edit || m_state == ViewState::Insert; }

    // The fields the view offers, in their table order.
    const QStringList &fieldNames() const { return m_fields; }
    int fieldIndex(const QString &name) const; // -1 when the view has no such field
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }

    // Navigation. eof() becomes true when next() is called on the last row; an empty view is at
    // eof() and bof() at once.
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance); // returns how far it moved; stops at either end
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const;

    // Re-reads the view from the store; the current row stays current while it still exists.
    void refresh();

    // Editing. Reading a field gives the edit buffer while editing; a null field reads as "".
    void insert(); // a new empty row, shown before the row that was current
    void append(); // a new empty row, shown after the last row
    void edit();
    void setField(const QString &name, const QString &value);
    void setField(int position, const QString &value);
    QString field(const QString &name) const;
    QString field(int position) const;
    qint64 fieldInt(const QString &name) const; // StoreError when the text is not a whole number
    bool isModified() const { return m_modified; }
    // Saves the edit buffer into the row it was started on. When that row has gone meanwhile (deleted,
    // or its table emptied and refilled) the edit is dropped, and the view goes to the nearest row.
    // A register row that another operator changed or deleted since the view read it is not saved:
    // RowConflict, the view then holding the row as it now is with the typed values over it (still
    // editing), or on the nearest row when the row has gone or left the view.
    void post();
    void cancel();
    void commitPending(); // posts a changed edit buffer, drops an unchanged one, does nothing when browsing
    // Deletes the current row; the next row (or the new last row) becomes current, also when another
    // operator deleted it first. A register row another operator changed since it was read is kept:
    // RowConflict, the view showing the row as it now is.
    void remove();
    // The version the current row was read at (of a copy: the version of the row it copies).
    qint64 currentVersion() const { return m_current.version; }

    // The current row's place in the order; not valid on an empty view or a pending insert.
    RowKey currentPlace() const { return m_state == ViewState::Insert ? RowKey() : m_current.place; }
    // Where a pending insert stands: before this row, or after the last row when the key is not valid.
    RowKey insertAnchor() const { return m_insertBefore; }

    // Orders. The natural order is the table's own (by id). Index names and field names compare
    // without regard to case; the current row stays current.
    QString indexName() const { return m_indexName; }
    void setIndexName(const QString &name);
    void setIndexFieldNames(const QString &fieldNames);

    // Key search on the field of the current order: the first row whose value is equal to or after the
    // value, ignoring case; the last row when every value is before it.
    void findNearest(const QString &value);

    // The filter "field equals value", ignoring case; a value of two or more characters ending with '*'
    // keeps every row whose field begins with the text before the '*'. Switching the filter on or off
    // commits the pending edit and goes to the first row.
    void setFilterCondition(const QString &fieldName, const QString &value);
    void clearFilterCondition();
    bool isFiltered() const { return m_filtered; }
    void setFiltered(bool on);

    // Rows of the view counted in the store (not the rows read so far).
    qint64 recordCount() const;

    // For grids: up to count rows from a place, forwards (from it, inclusive) or backwards (ending at it,
    // inclusive, returned in view order), without moving the current row. An invalid place means the
    // start (forwards) or the end (backwards) of the view.
    QList<ViewRow> rowsFrom(const RowKey &place, int count, bool forwards) const;
    // Up to count rows by position: forwards, those after the view's first `skip` rows; backwards, those
    // before its last `skip` rows (returned in view order). The store walks past the skipped rows' index
    // entries without reading the rows.
    QList<ViewRow> rowsPast(qint64 skip, int count, bool forwards) const;
    // The current row's values as the view shows them (the edit buffer while editing).
    QStringList currentValues() const { return isEditing() ? m_buffer : m_current.values; }

    // Whether one place comes before another in the view's order, as the store orders them.
    bool precedes(const RowKey &a, const RowKey &b) const;
    // Moves to the row with this place (a row a grid showed), or to the nearest row when it is gone.
    void moveTo(const RowKey &place);
    // Moves to the row whose id written as decimal text equals the text exactly; false when none.
    bool locateId(const QString &idText);

    // Controls bound to the view are held still between these calls (no signal reaches them); they
    // catch up at the end.
    void disableControls();
    void enableControls();

signals:
    void currentChanged(); // another row became current, or the current row's values changed
    void stateChanged();   // browse / edit / insert / inactive, or the read-only setting changed
    void commitRequested(); // the pending edit is about to be committed: controls hand over what is typed
    void contentChanged(); // rows may differ: opened, closed, refreshed, posted, deleted, reordered, filtered

protected:
    // A view over table `table` offering `fields` (SQL column names). `baseCondition` is fixed SQL.
    DataView(Database &db, const QString &table, const QStringList &fields, const QString &baseCondition,
             QObject *parent);
    void setForcedReadOnly(bool forced) { m_forcedReadOnly = forced; }
    // The fixed SQL that every row of the view meets: the given one, unless a view reads it anew.
    virtual QString baseCondition() const { return m_baseCondition; }

private:
    // The store's own passes over the view's rows reach these through ViewStatements only.
    friend class ViewStatements;

    // Runs "UPDATE <table> SET <assignments> WHERE <the view's rows> AND <condition>" in one
    // transaction. Only fixed statement text may be given; values are bound. Refused on a read-only view.
    // A pass that may change many rows says so: when they are many, it runs as bulk work
    // (Database::deferEntryUpkeep); the condition must then hold no more for a row once it is changed.
    int updateRows(const QString &assignments, const QVariantList &assignmentBinds, const QString &condition,
                   const QVariantList &conditionBinds, RowCount size = RowCount::Few);
    bool anyRow(const QString &condition, const QVariantList &binds) const;
    // How a statement bounds the order's key itself: from below (after a key) or from above (before one).
    enum class Seek { None, FromBelow, FromAbove };
    // The SQL condition that selects the view's rows (base condition and filter), with its binds.
    QString rowCondition(QVariantList *binds, Seek seek = Seek::None) const;
    // The view's rows whose order key is after the key (upwards) or before it, or equal too when inclusive.
    QString beyondKey(const QString &orderKey, bool upwards, bool inclusive, QVariantList *binds) const;
    // What the view's reads take its rows from (Dialect::tableSource).
    QString source() const;
    // The SQL ordering of the view's rows; unindexed, for sorting a few rows found by another index.
    QString orderClause(bool unindexed = false) const;
    bool isPrefixFilter() const;
    // The filter's terms on its folded key column (or an expression over it), with their binds.
    QString filterKeyTerms(const QString &keyExpression, QVariantList *binds, Seek seek = Seek::None) const;
    // Whether the filter's key terms are kept off the indexes, so that the order's index is walked: when
    // no index gives the filter's rows in the view's order and the filter keeps many rows.
    bool filterWalksOrder() const;

    struct Order
    {
        QString index;     // the index name as the store knows it; empty for the natural order
        QString keyColumn; // the folded key column; empty for the natural order
    };

    void requireOpen() const;
    void requireWritable() const;
    void requireEditing() const;
    int requireField(int position) const;
    void setState(ViewState state);
    void setCurrent(const std::optional<ViewRow> &row);
    // Makes the first row current (the last one), the view at that end; at both ends when it has no rows.
    void placeAtEnd(bool last);
    // A filtered open view shows the rows of the new condition from the first.
    void filterConditionChanged();
    void notify(bool content);
    // stateChanged now, or once the controls are enabled again.
    void notifyState();
    QList<ViewRow> fetch(const QString &where, const QVariantList &binds, const QString &orderBy, int limit,
                         qint64 skip = 0) const;
    QString descendingOrderClause() const;
    QList<ViewRow> after(const RowKey &place, int count, bool inclusive) const;
    QList<ViewRow> before(const RowKey &place, int count, bool inclusive) const;
    std::optional<ViewRow> rowById(qint64 id) const;
    std::optional<ViewRow> nearestTo(const RowKey &place) const;
    void applyOrder(const Order &order);
    // How a save of the edit buffer ended.
    enum class Saved {
        Done,
        OverOwnChange, // done, over a change this session made through another view
        GoneHere,      // the row is gone, deleted through another view or never a versioned one
        Deleted,       // deleted by another operator
        Changed,       // changed by another operator
    };
    Saved writeBuffer(qint64 *id);
    qint64 insertRow(const QStringList &columns, const QVariantList &binds);
    Saved updateRow(const QStringList &columns, QVariantList binds);
    std::optional<qint64> storedVersion(qint64 id) const; // nothing when no row has the id
    QStringList typedValues() const;
    void keepTypedOver(const ViewRow &row); // the edit goes on over the row as it now is
    bool editedRowIsGone() const;
    void dropEditOfGoneRow();
    void browseAt(const std::optional<ViewRow> &row); // ends editing with this row current

    Database &m_db;
    QString m_table;
    QStringList m_fields;
    QString m_baseCondition;
    QString m_idColumn;
    bool m_idsReused = false;                    // the store may give a deleted row's id to a new row
    QList<std::pair<QString, QString>> m_orders; // index name, key column
    QHash<QString, QString> m_keyColumnOfField;  // lower-case field name -> folded key column
    QList<std::pair<QString, QString>> m_filteredOrders; // filter key column, order key column
    mutable std::optional<bool> m_filterKeepsMany;        // asked of the store once per filter
    QString m_keyStampColumn;
    QString m_numbersField;
    QString m_changedByColumn; // named in the history as the writer of each save
    QString m_versionColumn;     // read into each row's version
    bool m_checksVersion = false; // saves and deletions carry the version read
    QString m_selectList;

    ViewState m_state = ViewState::Inactive;
    bool m_readOnly = false;
    bool m_forcedReadOnly = false;
    Order m_order;
    QString m_indexName;

    QString m_filterField;
    QString m_filterValue;
    bool m_filterSet = false;
    bool m_filtered = false;

    ViewRow m_current; // as stored; while editing the values being typed are in m_buffer
    bool m_hasCurrent = false;
    QStringList m_buffer;
    QList<bool> m_changed;
    bool m_modified = false;
    RowKey m_insertBefore;
    bool m_eof = true;
    bool m_bof = true;

    int m_quiet = 0;
    bool m_pendingCurrent = false;
    bool m_pendingContent = false;
    bool m_pendingState = false;
};
