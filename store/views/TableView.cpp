/*
 * Builds a DataView on one table, with the fields Schema gives for it and no condition.
 */
#include "store/views/TableView.h"

#include "store/Database.h"
#include "store/Schema.h"

TableView::TableView(Database &db, const QString &tableName, QObject *parent)
    : DataView(db, tableName, Schema::find(db.resolveTable(tableName))->fields, QString(), parent)
{
}
