#include "store/engine/sqlite/SqliteDialect.h"

#include "store/PhoneRules.h"

#include <QList>
#include <algorithm>

using namespace Qt::StringLiterals;

SqliteDialect::SqliteDialect(const bool &entryIndex) : m_entryIndex(entryIndex)
{
}

QString SqliteDialect::markedCondition(bool inMemory) const
{
    return inMemory ? u"Num IN (SELECT Num FROM temp.SessionMarks)"_s : u"Sel <> '0'"_s;
}

QString SqliteDialect::addSessionMarksStatement(const QString &selectNums) const
{
    return u"INSERT OR IGNORE INTO temp.SessionMarks (Num) %1"_s.arg(selectNums);
}

QString SqliteDialect::clearSessionMarksStatement() const
{
    return u"DELETE FROM temp.SessionMarks"_s;
}

QString SqliteDialect::foldedExpression(const QString &column) const
{
    return u"agv_casefold(%1)"_s.arg(column);
}

QString SqliteDialect::phoneKeyExpression(const QString &phoneColumn) const
{
    return u"agv_strip_digit_separators(%1)"_s.arg(phoneColumn);
}

// The register's rows are found through the entry index, by the longest piece of the typed key (or through
// the rows whose key it could not split); other tables, and a read-only file made without the index, by
// instr(), which finds the rows holding the key anywhere, cheaply. The whole-entry rule decides in the end.
Dialect::Condition SqliteDialect::phoneMatchCondition(const QString &table, const QString &keyColumn,
                                                     const QString &typedKey) const
{
    if (m_entryIndex && table == u"Agenstvo"_s && keyColumn == u"TelNoSpase"_s) {
        return {u"Num IN (SELECT Num FROM TelEntry WHERE Entry IN (?, ',')) AND agv_phone_match(%1, ?)"_s.arg(
                    keyColumn),
                {LongestEntry(typedKey), typedKey}};
    }
    return {u"instr(%1, ?) > 0 AND agv_phone_match(%1, ?)"_s.arg(keyColumn), {typedKey, typedKey}};
}

QString SqliteDialect::valuesDifferCondition(const QString &a, const QString &b) const
{
    return u"%1 IS NOT %2"_s.arg(a, b);
}

// Unary plus keeps the value and its collation and leaves the planner no index for the term.
QString SqliteDialect::bypassingIndex(const QString &expression) const
{
    return u"+%1"_s.arg(expression);
}

// Text columns compare with the built-in BINARY collation: UTF-8 bytes, which is code point order.
bool SqliteDialect::keyPrecedes(const QString &a, const QString &b) const
{
    const QList<uint> ka = a.toUcs4();
    const QList<uint> kb = b.toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

QString SqliteDialect::entryRowsStatement() const
{
    if (m_entryIndex) {
        return u"SELECT a.Num, a.Teleph, a.Status, a.Name, a.Address, a.TelNoSpase FROM TelEntry e "
               "CROSS JOIN Agenstvo a ON a.Num = e.Num WHERE e.Entry IN (?1, ',') ORDER BY a.Num"_s;
    }
    return u"SELECT Num, Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo WHERE instr(TelNoSpase, ?1) > 0 "
           "ORDER BY Num"_s;
}

// The groups are read off TelEntry's own order, and each shared entry's rows sought there by entry.
QString SqliteDialect::sharedEntriesStatement() const
{
    if (!m_entryIndex)
        return {};
    return u"SELECT e.Entry, e.Num FROM (SELECT Entry FROM TelEntry GROUP BY Entry HAVING count(*) > 1 AND "
           "Entry NOT IN ('', ',')) g CROSS JOIN TelEntry e ON e.Entry = g.Entry"_s;
}
