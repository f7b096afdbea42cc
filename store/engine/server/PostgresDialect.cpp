#include "store/engine/server/PostgresDialect.h"

#include "store/engine/server/PostgresEngineDetail.h"
#include "store/PhoneRules.h"
#include "store/Schema.h"

#include <QList>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace serverengine;

QString serverengine::sessionMarksArray()
{
    return u"CAST(string_to_array(nullif(current_setting('%1', true), ''), ',') AS bigint[])"_s.arg(
        QLatin1StringView(sessionMarksSetting));
}

PostgresDialect::PostgresDialect(const bool &icu, const bool &readOnly) : m_icu(icu), m_readOnly(readOnly)
{
}

// On a server that takes no writes (a standby) no table can be made, not even a temporary one: the marks
// are a setting of the session there (sessionMarksSetting), which set_config() changes as anywhere.
QString PostgresDialect::markedCondition(bool) const
{
    if (m_readOnly)
        return u"Num = ANY (%1)"_s.arg(sessionMarksArray());
    return u"Num IN (SELECT Num FROM pg_temp.SessionMarks)"_s;
}

QString PostgresDialect::addSessionMarksStatement(const QString &selectNums) const
{
    if (m_readOnly)
        return u"SELECT set_config('%1', coalesce(string_agg(CAST(Num AS text), ','), ''), false) FROM "
               "(SELECT unnest(%2) AS Num UNION %3) AS marks"_s.arg(QLatin1StringView(sessionMarksSetting),
                                                                    sessionMarksArray(), selectNums);
    return u"INSERT INTO pg_temp.SessionMarks (Num) %1 ON CONFLICT DO NOTHING"_s.arg(selectNums);
}

QString PostgresDialect::clearSessionMarksStatement() const
{
    if (m_readOnly)
        return u"SELECT set_config('%1', '', false)"_s.arg(QLatin1StringView(sessionMarksSetting));
    return u"DELETE FROM pg_temp.SessionMarks"_s;
}

// The scratch copies are made by a write, so a session that takes none has none: an empty row set of
// their columns stands in for the temporary table it cannot make.
QString PostgresDialect::tableSource(const QString &table) const
{
    const Schema::Table *scratch = Schema::find(u"TempSelect"_s);
    if (!m_readOnly || table.compare(scratch->name, Qt::CaseInsensitive) != 0)
        return table;
    QStringList columns{u"CAST(NULL AS bigint) AS %1"_s.arg(scratch->idColumn)};
    for (const QString &field : scratch->fields)
        columns.append(u"CAST(NULL AS text) AS %1"_s.arg(field));
    columns.append(u"CAST(0 AS bigint) AS %1"_s.arg(scratch->copiedVersionColumn));
    return u"(SELECT %1 WHERE false) AS %2"_s.arg(columns.join(u", "_s), scratch->name);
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
