/*
 * Chooses by the driver behind a query which engine words its failure, tells whether its statement
 * is forgotten and checks its binds, so that a caller holding only a QSqlQuery needs no engine
 * object. A query without a driver is not forgotten, and its binds go unchecked.
 */
#include "store/Engine.h"

#include "store/PostgresEngine.h"
#include "store/SqliteEngine.h"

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
    // For other drivers, the driver's own text goes in brackets, which are dropped when it is
    // empty.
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
