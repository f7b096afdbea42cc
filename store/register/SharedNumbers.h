#pragma once

#include <QList>
#include <QString>

class Database;
class Progress;

// The numbers that two or more register rows hold: each number in international form (NormalNumbers)
// that several rows' phone fields give, and each entry of their phone keys that is no valid number (the
// typed rule's piece between ',' and '.') that several keys have. Found by grouping the store's indexes
// of both; the rows' fields are read apart, for the rows shown. Nothing is marked.

struct SharedNumber
{
    QString number;     // "+74951234567", or an entry as the key has it
    QList<qint64> nums; // the rows holding it, in Num order
};

struct SharedRow
{
    qint64 num = 0;
    QString phones, status, name;
};

// Every shared number in the order of its text. A writable register fills the numbers of the rows left
// stale first; a read-only one reads them on the fly. WorkCancelled when `progress` stops it.
//
// An entry of a key is taken for a valid number only where each of its rows holds a shared form: a key
// that another program left behind its row's phones is judged by the numbers of the phones.
QList<SharedNumber> SharedNumbers(Database &db, Progress *progress = nullptr);

// The fields of these rows, in the order given; a row removed since is left out.
QList<SharedRow> SharedRows(const Database &db, const QList<qint64> &nums);
