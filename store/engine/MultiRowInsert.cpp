/*
 * Rows' values lie end to end in one list and are bound by position, so each row must follow the
 * column order; a last partial batch is sent only by finish().
 */
#include "store/engine/MultiRowInsert.h"

#include "store/Database.h"

using namespace Qt::StringLiterals;

MultiRowInsert::MultiRowInsert(Database &db, const QString &table, const QStringList &columns)
    : m_db(db), m_table(table), m_columns(columns), m_full(db.prepare(statement(rowsPerStatement)))
{
}

void MultiRowInsert::add(const QVariantList &row)
{
    m_values.append(row);
    if (++m_held == rowsPerStatement)
        send(m_full);
}

void MultiRowInsert::finish()
{
    // Also the case after exactly 64 or 128 rows; VALUES with no row after it would be invalid
    // SQL.
    if (m_held == 0)
        return;
    QSqlQuery rest = m_db.prepare(statement(m_held));
    send(rest);
}

QString MultiRowInsert::statement(int rows) const
{
    // Two columns and three rows give (?, ?), (?, ?), (?, ?).
    const QString one = u"("_s + QStringList(m_columns.size(), u"?"_s).join(u", "_s) + u")"_s;
    return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u", "_s),
                                                  QStringList(rows, one).join(u", "_s));
}

void MultiRowInsert::send(QSqlQuery &query)
{
    m_db.execPrepared(query, m_values);
    query.finish();
    // Cleared together with the count, so that the next batch's values match its placeholders.
    m_values.clear();
    m_held = 0;
}
