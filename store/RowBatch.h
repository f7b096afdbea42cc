#pragma once

#include "store/Database.h"
#include "store/RegisterRow.h"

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

    explicit RowBatch(Database &db, Marks marks = Marks::New);
    RowBatch(const RowBatch &) = delete;
    RowBatch &operator=(const RowBatch &) = delete;

    qint64 add(const RegisterRow &row); // returns the new row's Num
    void commit();

private:
    Database::Transaction m_transaction;
    QSqlQuery m_insert;
};
