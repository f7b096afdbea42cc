#include "support/RegisterFixture.h"

#include "store/PhoneKeys.h"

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
    TableView table(*m_db, u"Agenstvo"_s);
    table.open();
    table.insert();
    table.setField(u"Teleph"_s, phones);
    table.setField(u"Status"_s, status);
    table.setField(u"Name"_s, name);
    table.setField(u"Address"_s, address);
    table.setField(u"TelNoSpase"_s, key.isNull() ? StripDigitSeparators(phones) : key);
    table.post();
    return table.field(u"Num"_s).toLongLong();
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
