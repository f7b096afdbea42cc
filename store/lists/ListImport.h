#pragma once

#include "store/register/RegisterOperations.h"
#include "store/register/RegisterRow.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Database;
class Progress;

// Import of register rows from a CSV or tab-separated file as spreadsheets save them. Rows are stored as
// the register window adds them (phone key, order keys; a new status joins the status list), the whole
// import in one transaction: stopped or failed, the register is as it was.

// How a file is read.
struct ListFormat
{
    QByteArray encoding = "UTF-8";
    char separator = ',';
    bool header = true; // the first record names the columns and is not imported
};

// Which column (from 0) holds which field; -1 for none.
struct ListColumns
{
    int phones = -1;
    int status = -1;
    int name = -1;
    int address = -1;
};

// The start of a file as the import dialog first shows it.
struct ListPreview
{
    ListFormat format;          // as guessed, or as asked for
    QList<QStringList> records; // the first records as they will be read, the header among them
    QList<qint64> lines;        // the file's line each record begins on
    QStringList refusals;       // why each record will not be read; empty when it will
    ListColumns columns;        // guessed from the header's names
};

// Guesses the encoding, separator and header of a file and reads its first records. StoreError, in the
// operator's words, for a file that cannot be read, is empty or is not text.
ListPreview PreviewList(const QString &path, int records = 20);
// The first records read with a format the operator chose.
ListPreview PreviewList(const QString &path, const ListFormat &format, int records = 20);
// Columns named in a header: Телефоны, Статус, Имя/Название, Адрес and their usual other names.
ListColumns ColumnsNamed(const QStringList &header);

struct ListRefusal
{
    qint64 line = 0;
    QString reason;
};

// A row whose phone key shares an entry with a row of the register, or with an earlier row of the file;
// with NumberMatching::AnyForm also one holding a number in international form that a register row holds.
struct ListDuplicate
{
    qint64 line = 0;
    RegisterRow row;
    qint64 existingNum = 0;   // the register row it meets, or 0
    qint64 earlierLine = 0;   // the earlier row of the file it meets, or 0
    RegisterRow existing;     // the row it meets
};

struct ImportRequest
{
    QString path;
    ListFormat format;
    ListColumns columns;
    bool addDuplicates = false; // what becomes of a likely duplicate...
    QSet<qint64> flipped;       // ...unless its line is here, which gets the other choice
    NumberMatching matching = NumberMatching::TypedKey; // how a row meets a register row
};

struct ImportReport
{
    qint64 records = 0;    // records read, the header and empty lines left out
    qint64 added = 0;
    qint64 skipped = 0;    // refused and duplicates not added
    qint64 duplicates = 0; // likely duplicates found
    QList<ListRefusal> refused;        // each refused record, at most refusalsKept of them
    QList<ListDuplicate> duplicateRows; // at most duplicatesKept of them
    static constexpr qsizetype refusalsKept = 10000;
    static constexpr qsizetype duplicatesKept = 10000;
};

// Reads the file as the import would, writing nothing: the refused records and likely duplicates, for the
// operator to decide on before importing.
ImportReport ScanList(Database &db, const ImportRequest &request, Progress *progress = nullptr);
// Imports the file in one transaction. StoreError (or WorkCancelled) leaves the register as it was; rows
// added are told to the register's changes.
ImportReport ImportList(Database &db, const ImportRequest &request, Progress *progress = nullptr);
