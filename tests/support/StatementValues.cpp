/*
 * Runs a statement through the database's own prepare and execPrepared and gathers the results as
 * text for easy comparison. No rows give an empty list.
 */
#include "support/StatementValues.h"

#include "store/Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

QStringList columnValues(Database &db, const QString &sql, const QVariantList &params)
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, params);
    QStringList values;
    // A null value becomes a null QString, which compares equal to an empty text.
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

QList<QStringList> rowValues(Database &db, const QString &sql)
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, {});
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i).toString());
        rows.append(row);
    }
    return rows;
}
