#pragma once

#include "store/engine/Engine.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

// Rows gathered into INSERTs of many rows each: one statement prepared for a full batch, and one for the
// rest at the end.
class MultiRowInsert final : public Engine::BulkInsert
{
public:
    static constexpr int rowsPerStatement = 64;

    MultiRowInsert(Database &db, const QString &table, const QStringList &columns);

    void add(const QVariantList &row) override;
    void finish() override;

private:
    QString statement(int rows) const;
    void send(QSqlQuery &query);

    Database &m_db;
    QString m_table;
    QStringList m_columns;
    QSqlQuery m_full;
    QVariantList m_values;
    int m_held = 0;
};
