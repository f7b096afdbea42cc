/*
 * Runs one fixed changing statement against the register, chosen at construction. Parameters are
 * set first, then run() picks the SQL by the statement's kind and returns once it has been carried
 * out. A statement that yields rows is refused with StoreError.
 */
#include "store/Statement.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/StoreError.h"

#include <optional>

using namespace Qt::StringLiterals;

Statement::Statement(Database &db, FixedStatement statement, QObject *parent)
    : QObject(parent), m_db(db), m_statement(statement)
{
    // setParam() changes only names already present, so this entry makes PARNUM settable here and
    // leaves the other statements without parameters. Unset, it stays 0.
    if (statement == FixedStatement::PermanentDelete)
        m_params.insert(u"PARNUM"_s, 0);
}

void Statement::setParam(const QString &name, qint64 value)
{
    const auto it = std::find_if(m_params.keyBegin(), m_params.keyEnd(),
                                 [&](const QString &key) { return key.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_params.keyEnd())
        throw StoreError(u"Параметр %1 не найден."_s.arg(name));
    // Writes under the stored spelling: "parnum" updates PARNUM, the exact key run() reads.
    m_params[*it] = value;
}

void Statement::run()
{
    m_db.followServer();
    switch (m_statement) {
    case FixedStatement::ClearMarks: {
        if (m_db.marksInMemory()) {
            m_db.exec(m_db.dialect().clearSessionMarksStatement());
            return;
        }
        // Only rows whose mark is not "0" yet are written; both conditions seek a small partial index.
        Database::Transaction transaction(m_db);
        m_db.exec(u"UPDATE Agenstvo SET Sel = '0' WHERE Sel <> '0'"_s);
        // In SQL, NULL <> '0' is not true, so the update above passes over rows never marked.
        m_db.exec(u"UPDATE Agenstvo SET Sel = '0' WHERE Sel IS NULL"_s);
        transaction.commit();
        return;
    }
    case FixedStatement::EmptyScratch:
        m_db.exec(u"DELETE FROM TempSelect"_s);
        return;
    case FixedStatement::EmptyStatusList:
        m_db.exec(u"DELETE FROM stat"_s);
        return;
    case FixedStatement::PermanentDelete: {
        const qint64 num = m_params.value(u"PARNUM"_s).toLongLong();
        // The deletion and the name of who made it in the history are one transaction.
        std::optional<Database::Transaction> transaction;
        if (m_db.namesDeletions())
            transaction.emplace(m_db, Database::Transaction::Lock::Immediate, Database::Transaction::OnFailure::RollBack);
        // The deletion is noted only when a row really went; a Num already gone is no error.
        if (m_db.exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {num}) > 0)
            m_db.noteOwnDeletion(num);
        if (transaction)
            transaction->commit();
        return;
    }
    case FixedStatement::SelectionQuery:
        break;
    }
    // Only SelectionQuery gets here, as the other cases return.
    throw StoreError(u"Оператор \"%1\" открывается как запрос."_s.arg(fixedStatementText(m_statement)));
}
