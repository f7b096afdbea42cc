/*
 * Finds the register rows that hold a phone number, by the stored key and, for a call, by the
 * international form as well. matching() lets the database narrow the rows and then tests each one
 * in code; calling() starts from that result and merges in the rows NumberEntries finds. Both
 * answer with a reference to the same m_rows, so the next call of either replaces what an earlier
 * one returned.
 */
#include "store/register/EntryLookup.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/PhoneRules.h"

#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

// Prepared once and run again for each lookup, so `db` must outlive this object.
EntryLookup::EntryLookup(Database &db) : m_db(db), m_query(db.prepare(db.dialect().entryRowsStatement()))
{
}

const QList<EntryLookup::Row> &EntryLookup::matching(const QString &typedKey)
{
    m_rows.clear();
    if (typedKey.isEmpty())
        return m_rows;
    // The statement is given only LongestEntry() of the key, so its rows are candidates;
    // MatchPhoneList() below decides against the whole key.
    m_db.execPrepared(m_query, {LongestEntry(typedKey)});
    while (m_query.next()) {
        const QString key = m_query.value(5).toString();
        if (!MatchPhoneList(TrimControl(key), typedKey))
            continue;
        m_rows.append({m_query.value(0).toLongLong(), m_query.value(1).toString(), m_query.value(2).toString(),
                       m_query.value(3).toString(), m_query.value(4).toString(), key});
    }
    m_query.finish();
    return m_rows;
}

const QList<EntryLookup::Row> &EntryLookup::calling(const QString &number)
{
    matching(TrimControl(StripDigitSeparators(number)).toString());
    const QString form = NormalNumber(number, m_db.numberPlan());
    // Text that is no valid number under the plan, such as a short internal one, is answered by
    // the key match alone.
    if (form.isEmpty())
        return m_rows;
    const NumberEntries::Condition holding = NumberEntries::holdingCondition(m_db, form);
    QSqlQuery query = m_db.prepare(
        u"SELECT Num, Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo WHERE %1 ORDER BY Num"_s.arg(holding.sql));
    m_db.execPrepared(query, holding.binds);
    QList<Row> found;
    while (query.next()) {
        found.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toString(), query.value(4).toString(), query.value(5).toString()});
    }
    // A row found both ways is taken once, by its Num.
    for (const Row &row : std::as_const(m_rows)) {
        if (std::none_of(found.cbegin(), found.cend(), [&](const Row &f) { return f.num == row.num; }))
            found.append(row);
    }
    std::sort(found.begin(), found.end(), [](const Row &a, const Row &b) { return a.num < b.num; });
    m_rows = found;
    return m_rows;
}

QStringList KeyEntries(QStringView key)
{
    QStringList entries;
    const QStringView trimmed = TrimControl(key);
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed too; the end is tested before
    // the character is read. "12,,34.12" gives "12" and "34": empty and repeated pieces are
    // dropped.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i == trimmed.size() || trimmed[i] == u',' || trimmed[i] == u'.') {
            const QString piece = trimmed.mid(start, i - start).toString();
            if (!piece.isEmpty() && !entries.contains(piece))
                entries.append(piece);
            start = i + 1;
        }
    }
    return entries;
}
