#pragma once

#include "store/Database.h"
#include "store/register/RegisterRow.h"

#include <QSqlQuery>

// Adds many register rows in one transaction, each stored as the register window's "Применить" stores
// it (phone key and order keys computed by the store): for building large registers at once. It leaves
// the status list alone. Dropped without commit() it keeps the rows added so far.
class RowBatch
{
public:
    // A new row has no mark until the lookup window clears the marks; a register built as it stands
    // after that has every row unmarked ("0") at once, without a second pass over it.
    enum class Marks { New, Cleared };

    // A batch that writes most of the register's rows (building a register) has the indexes of the
    // orders made anew when it commits, instead of kept row by row.
    enum class Size { Some, Most };

    explicit RowBatch(Database &db, Marks marks = Marks::New, Size size = Size::Some);
    RowBatch(const RowBatch &) = delete;
    RowBatch &operator=(const RowBatch &) = delete;

    // What an empty text becomes: null, as a save of the window stores it, or kept as '' when it is not a
    // null QString (a file that tells the two apart).
    enum class Empty { Null, Kept };

    qint64 add(const RegisterRow &row, Empty empty = Empty::Null); // returns the new row's Num
    void commit();

private:
    Database &m_db;
    Database::Transaction m_transaction;
    QSqlQuery m_insert;
};
