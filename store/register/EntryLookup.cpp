#include "store/register/EntryLookup.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/PhoneRules.h"

EntryLookup::EntryLookup(Database &db) : m_db(db), m_query(db.prepare(db.dialect().entryRowsStatement()))
{
}

const QList<EntryLookup::Row> &EntryLookup::matching(const QString &typedKey)
{
    m_rows.clear();
    if (typedKey.isEmpty())
        return m_rows;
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

QStringList KeyEntries(QStringView key)
{
    QStringList entries;
    const QStringView trimmed = TrimControl(key);
    qsizetype start = 0;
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
