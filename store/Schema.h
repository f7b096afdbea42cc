#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The tables of the register as the store keeps them, whatever the engine: the fields the views offer,
// the id that orders them naturally, and the orders with the folded key column each one sorts by. Each
// engine makes the tables, their indexes and triggers from this in its own dialect.
namespace Schema {

struct Order
{
    QString index;     // index name
    QString field;     // the one field it orders by
    QString keyColumn; // folded key of that field, written by the store on every save
};

// An index over a filter's key and an order's key: the rows with one filter key, in that order.
struct FilteredOrder
{
    QString index;
    QString filterKey;
    QString orderKey;
};

struct Table
{
    QString name;
    QString idColumn; // store-assigned, never written by the windows
    QStringList fields;
    QList<Order> orders;
    // Counts the store's saves of the ordered fields of a row. An update by another program leaves it
    // as it was, and a trigger then marks that row's keys stale, to be filled in at the next start.
    QString keyStampColumn;
    QList<FilteredOrder> filteredOrders;
    // Moved by every change of a row's fields, the store's saves and any other program's writes alike: a
    // save or deletion of the store carries the version it read and is refused once the row has another.
    QString rowVersionColumn;
    // The fields whose change by another program moves the version: not the phone key, which follows the
    // phones, nor the search's marks.
    QStringList versionedFields;
    // A copy's record of the version of the register row it was copied from.
    QString copiedVersionColumn;
    // The phone field whose numbers the store keeps in international form (NumberEntries).
    QString numbersField;
    // Written by every save of the store with the operator's name; another program's write leaves it as
    // it was, and the history then names another program.
    QString changedByColumn;
    // Where triggers keep the earlier versions of the versioned fields and the deleted rows.
    QString historyTable;
};

const QList<Table> &tables();
// The statuses a new register's stat starts with, and the status list is reset to, in this order.
const QStringList &defaultStatuses();
const Table *find(const QString &sqlName);
const Order *orderOf(const Table &table, const QString &indexOrField, bool byField);

} // namespace Schema
