#include "support/RegisterFixture.h"

#include "store/RowBatch.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

RegisterFixture::RegisterFixture() : m_db(std::make_unique<Database>(m_dir.path()))
{
}

void RegisterFixture::reopen()
{
    m_db.reset();
    m_db = std::make_unique<Database>(m_dir.path());
}

qint64 RegisterFixture::addRow(const QString &phones, const QString &status, const QString &name,
                               const QString &address, const QString &key)
{
    RowBatch batch(*m_db);
    const qint64 num = batch.add({phones, status, name, address});
    // A key other than the store's own stands for one left stale by an older save.
    if (!key.isNull())
        m_db->exec(u"UPDATE Agenstvo SET TelNoSpase = ? WHERE Num = ?"_s,
                   {key.isEmpty() ? QVariant() : QVariant(key), num});
    batch.commit();
    return num;
}

QString RegisterFixture::stored(qint64 num, const QString &column)
{
    QSqlQuery query = m_db->prepare(u"SELECT %1 FROM Agenstvo WHERE Num = ?"_s.arg(column));
    Database::execPrepared(query, {num});
    if (!query.next())
        return u"<no row>"_s;
    return query.isNull(0) ? u"<null>"_s : query.value(0).toString();
}

qint64 RegisterFixture::count(const QString &table)
{
    QSqlQuery query = m_db->prepare(u"SELECT count(*) FROM %1"_s.arg(table));
    Database::execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : -1;
}
