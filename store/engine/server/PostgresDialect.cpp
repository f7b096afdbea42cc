#include "store/engine/server/PostgresDialect.h"

#include "store/engine/server/PostgresEngineDetail.h"
#include "store/PhoneRules.h"

#include <QList>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace serverengine;

PostgresDialect::PostgresDialect(const bool &icu) : m_icu(icu)
{
}

QString PostgresDialect::markedCondition(bool) const
{
    return u"Num IN (SELECT Num FROM pg_temp.SessionMarks)"_s;
}

QString PostgresDialect::addSessionMarksStatement(const QString &selectNums) const
{
    return u"INSERT INTO pg_temp.SessionMarks (Num) %1 ON CONFLICT DO NOTHING"_s.arg(selectNums);
}

QString PostgresDialect::clearSessionMarksStatement() const
{
    return u"DELETE FROM pg_temp.SessionMarks"_s;
}

// Simple case mapping both ways folds as Qt's case folding does for the letters of every alphabet.
QString PostgresDialect::foldedExpression(const QString &column) const
{
    return m_icu ? u"lower(upper(%1 COLLATE \"und-x-icu\"))"_s.arg(column) : u"lower(upper(%1))"_s.arg(column);
}

QString PostgresDialect::phoneKeyExpression(const QString &phoneColumn) const
{
    return u"nullif(replace(replace(%1, '-', ''), ' ', ''), '')"_s.arg(phoneColumn);
}

// The register's rows are found through the index of their keys' entries, by the longest piece of the
// typed key; other tables by strpos(). The whole-entry rule decides in the end.
Dialect::Condition PostgresDialect::phoneMatchCondition(const QString &table, const QString &keyColumn,
                                                       const QString &typedKey) const
{
    if (table == u"Agenstvo"_s && keyColumn == u"TelNoSpase"_s) {
        return {u"agv_phone_entries(TelNoSpase) @> ARRAY[left(CAST(? AS text), %1)] AND "
                "agv_phone_match(TelNoSpase, CAST(? AS text))"_s.arg(entryPrefix),
                {LongestEntry(typedKey), typedKey}};
    }
    return {u"strpos(%1, CAST(? AS text)) > 0 AND agv_phone_match(%1, CAST(? AS text))"_s.arg(keyColumn),
            {typedKey, typedKey}};
}

// The rows that may hold the bound text as an entry, through the server's index of entries.
QString PostgresDialect::entryRowsStatement() const
{
    return u"SELECT Num, Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo "
           "WHERE agv_phone_entries(TelNoSpase) @> ARRAY[left(CAST(? AS text), %1)] ORDER BY Num"_s.arg(entryPrefix);
}

// The whole pieces of every key, each once a row (the index holds their first characters only).
QString PostgresDialect::sharedEntriesStatement() const
{
    return u"WITH e AS (SELECT DISTINCT x.Entry, a.Num FROM Agenstvo a CROSS JOIN LATERAL unnest(string_to_array("
           "translate(btrim(a.TelNoSpase, %1), '.', ','), ',')) AS x(Entry) WHERE x.Entry <> '') "
           "SELECT Entry, Num FROM e WHERE Entry IN (SELECT Entry FROM e GROUP BY Entry HAVING count(*) > 1)"_s
        .arg(controlCharacters());
}

// The server's planner weighs its indexes by the statistics it keeps: the expression goes as it is.
QString PostgresDialect::bypassingIndex(const QString &expression) const
{
    return expression;
}

QString PostgresDialect::skippingLockedRows() const
{
    return u" FOR UPDATE SKIP LOCKED"_s;
}

// Qt's driver decodes a text as QString::fromUtf8 does, which drops a first U+FEFF.
QString PostgresDialect::wholeText(const QString &expression) const
{
    return u"convert_to(%1, 'UTF8')"_s.arg(expression);
}

QString PostgresDialect::valuesDifferCondition(const QString &a, const QString &b) const
{
    return u"%1 IS DISTINCT FROM %2"_s.arg(a, b);
}

// The key columns compare in the "C" collation: UTF-8 bytes, which is code point order.
bool PostgresDialect::keyPrecedes(const QString &a, const QString &b) const
{
    const QList<uint> ka = a.toUcs4();
    const QList<uint> kb = b.toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}
