/*
 * Chooses an engine's own handling by the database type of the query's driver, falling back to
 * general behaviour for a query with no driver or of another type. It also supplies a bulk insert
 * that sends full batches from add() and the remainder from finish().
 */
#include "store/engine/Engine.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngine.h"
#include "store/engine/sqlite/SqliteEngine.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

QString Engine::describe(const QSqlQuery &query)
{
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        PostgresEngine::endFailedTransaction(query);
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::SQLite)
        return SqliteEngine::describe(query);
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        return PostgresEngine::describe(query);
    const QString engineText = query.lastError().text();
    return engineText.isEmpty() ? u"Ошибка базы данных."_s : u"Ошибка базы данных. (%1)"_s.arg(engineText);
}

bool Engine::isForgotten(const QSqlQuery &query)
{
    return query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL && PostgresEngine::isForgotten(query);
}

void Engine::requireStorable(const QSqlQuery &query, const QVariantList &binds)
{
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        PostgresEngine::requireStorable(binds);
}

QVariant Engine::bindable(const QSqlQuery &query, const QVariant &value)
{
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::SQLite)
        return SqliteEngine::bindable(value);
    return value;
}

namespace {

// Rows gathered into INSERTs of many rows each: one statement prepared for a full batch, and one for the
// rest at the end.
class MultiRowInsert final : public Engine::BulkInsert
{
public:
    // The values bound by one statement grow with this: 11 columns make 704, and engines limit
    // that number.
    static constexpr int rowsPerStatement = 64;

    MultiRowInsert(Database &db, const QString &table, const QStringList &columns)
        : m_db(db), m_table(table), m_columns(columns), m_full(db.prepare(statement(rowsPerStatement)))
    {
    }

    // Values are joined into one flat list, so a row must have exactly one value for each column;
    // otherwise later values slide into the wrong places.
    void add(const QVariantList &row) override
    {
        m_values.append(row);
        if (++m_held == rowsPerStatement)
            send(m_full);
    }

    // Must be called after the last row, as destruction sends nothing: of 150 rows, add() sends
    // two batches of 64 and this sends the other 22.
    void finish() override
    {
        if (m_held == 0)
            return;
        QSqlQuery rest = m_db.prepare(statement(m_held));
        send(rest);
    }

private:
    QString statement(int rows) const
    {
        // Two columns and three rows give "(?, ?), (?, ?), (?, ?)".
        const QString one = u"("_s + QStringList(m_columns.size(), u"?"_s).join(u", "_s) + u")"_s;
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u", "_s),
                                                      QStringList(rows, one).join(u", "_s));
    }

    void send(QSqlQuery &query)
    {
        Database::execPrepared(query, m_values);
        // Releases the executed statement, so that m_full can be bound and run again for the next
        // batch.
        query.finish();
        m_values.clear();
        m_held = 0;
    }

    Database &m_db;
    QString m_table;
    QStringList m_columns;
    // Stays declared below m_table and m_columns: members are initialised in declaration order,
    // and preparing this one calls statement(), which reads both.
    QSqlQuery m_full;
    QVariantList m_values;
    int m_held = 0;
};

} // namespace

// The returned object keeps a reference to the database, which must outlive it.
std::unique_ptr<Engine::BulkInsert> Engine::bulkInsert(Database &db, const QString &table,
                                                       const QStringList &columns) const
{
    return std::make_unique<MultiRowInsert>(db, table, columns);
}
