#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>

class Database;

// Finds register rows by their phone key without a pass over the register: seeks the engine's index of
// key entries by the longest piece of a typed key and confirms each row found with the search's rule
// (MatchPhoneList); a call also through the numbers in international form. Only reads; marks nothing.
class EntryLookup
{
public:
    struct Row
    {
        qint64 num = 0;
        QString phones, status, name, address, key;
    };

    explicit EntryLookup(Database &db);

    // The rows whose key holds the typed key (already trimmed and stripped) as a whole entry, in Num order.
    // Valid until the next call.
    const QList<Row> &matching(const QString &typedKey);
    // The rows a call from this number finds: those whose key holds it as typed (stripped and trimmed
    // here), and those holding it in international form, each once, in Num order. Valid until the next call.
    const QList<Row> &calling(const QString &number);

private:
    const Database &m_db;
    QSqlQuery m_query;
    QList<Row> m_rows;
};

// The non-empty entries of a phone key, each once: the pieces between ',' and '.' of the key trimmed of
// the characters up to ' ' at its ends.
QStringList KeyEntries(QStringView key);
