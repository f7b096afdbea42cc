#include "store/register/RowBatch.h"

#include "store/PhoneRules.h"
#include "store/TextFold.h"

using namespace Qt::StringLiterals;

namespace {

// What a save stores for a text: a field that holds nothing is null.
QVariant stored(const QString &text, RowBatch::Empty empty = RowBatch::Empty::Null)
{
    return text.isNull() || (text.isEmpty() && empty == RowBatch::Empty::Null) ? QVariant() : QVariant(text);
}

} // namespace

RowBatch::RowBatch(Database &db, Marks marks, Size size) : m_db(db), m_transaction(db)
{
    // Many rows at once: the entry index is brought up to date once, when the batch commits.
    db.deferEntryUpkeep(size == Size::Most);
    m_insert = db.prepare(
        marks == Marks::New
            ? u"INSERT INTO Agenstvo (Teleph, Status, Name, Address, TelNoSpase, NameKey, TelephKey, "
              "StatusKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING Num"_s
            : u"INSERT INTO Agenstvo (Teleph, Status, Name, Address, TelNoSpase, NameKey, TelephKey, "
              "StatusKey, Sel) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '0') RETURNING Num"_s);
}

qint64 RowBatch::add(const RegisterRow &row, Empty empty)
{
    m_db.execPrepared(m_insert, {stored(row.phones, empty), stored(row.status, empty), stored(row.name, empty),
                                 stored(row.address, empty), stored(StripDigitSeparators(row.phones)),
                                 TextFold::sortKey(row.name), TextFold::sortKey(row.phones),
                                 TextFold::sortKey(row.status)});
    const qint64 num = m_insert.next() ? m_insert.value(0).toLongLong() : 0;
    m_insert.finish();
    return num;
}

void RowBatch::commit()
{
    m_insert.finish();
    m_transaction.commit();
}
