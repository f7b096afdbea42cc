/*
 * Turns a fixed statement into a read-only view: definitionOf supplies the table, fields and
 * condition the DataView base is built from, and baseCondition later asks the database for the
 * condition afresh rather than relying on the one given at construction.
 */
#include "store/views/QueryView.h"

#include "store/Database.h"
#include "store/StoreError.h"

using namespace Qt::StringLiterals;

namespace {

struct QueryDefinition
{
    QString table;
    QStringList fields;
    QString condition;
};

QueryDefinition definitionOf(const Database &db, FixedStatement statement)
{
    // Any other statement throws here, before the base is constructed.
    if (statement != FixedStatement::SelectionQuery)
        throw StoreError(u"Оператор \"%1\" не возвращает записей."_s.arg(fixedStatementText(statement)));
    // Rows whose mark holds nothing are not marked; the partial index SelMarked serves this condition.
    return {u"Agenstvo"_s, {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s}, db.markedCondition()};
}

} // namespace

QueryView::QueryView(Database &db, FixedStatement statement, QObject *parent)
    : DataView(db, definitionOf(db, statement).table, definitionOf(db, statement).fields, definitionOf(db, statement).condition,
               parent),
      m_statement(statement)
{
    setForcedReadOnly(true);
}

QString QueryView::baseCondition() const
{
    return database().markedCondition();
}
