#pragma once

#include "store/register/RegisterOperations.h"

#include <QList>
#include <QString>
#include <QStringList>

class Database;
class Progress;

// Checking a list of numbers against the register: each number is looked up with the search's rule, as
// "Найти" would look it up (with AnyForm also among the rows holding it in international form), but
// nothing is marked and nothing is written.

struct CheckedRow
{
    qint64 num = 0;
    QString phones, status, name;
};

struct CheckedNumber
{
    QString number;   // as given
    QString typedKey; // as the search reads it
    QList<CheckedRow> rows; // in Num order; empty: not found
};

// The text of a file of numbers, in its own encoding as ListEncoding::detect tells it. StoreError, in the
// operator's words, for a file that cannot be read, is too large for a list of numbers or is not text.
QString ReadNumberList(const QString &path);

// The numbers of a pasted or loaded text: one a line, or separated by commas; blank ones left out.
QStringList SplitNumberList(const QString &text);

// Looks every number up, in the order given. WorkCancelled when `progress` stops it.
QList<CheckedNumber> CheckPhoneList(Database &db, const QStringList &numbers, Progress *progress = nullptr,
                                    NumberMatching matching = NumberMatching::TypedKey);

// Writes lines of cells as a CSV file in UTF-8 with a BOM, ';' between cells, as the export writes its
// rows; the file is written whole or not at all, StoreError saying why.
void WriteCheckedList(const QString &path, const QList<QStringList> &lines);
