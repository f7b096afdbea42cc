#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The tables of the register as the store keeps them: the fields the views offer, the id that orders
// them naturally, and the orders with the folded key column each one sorts by.
namespace Schema {

struct Order
{
    QString index;     // index name
    QString field;     // the one field it orders by
    QString keyColumn; // folded key of that field, written by the store on every save
};

struct Table
{
    QString name;
    QString idColumn; // store-assigned, never written by the windows
    QStringList fields;
    QList<Order> orders;
    QStringList createStatements;
};

const QList<Table> &tables();
const Table *find(const QString &sqlName);
const Order *orderOf(const Table &table, const QString &indexOrField, bool byField);
QString keyColumnOf(const Table &table, const QString &field); // empty when the field has no order

} // namespace Schema
