#pragma once

#include <QString>
#include <QVariantList>

// The SQL an engine writes in its own way: the pieces of the store's run-time statements, over column
// names of the register's own, that differ between engines. Each engine has one (Engine::dialect).
class Dialect
{
public:
    // A condition with the values it binds, in order.
    struct Condition
    {
        QString sql;
        QVariantList binds;
    };

    virtual ~Dialect() = default;

    // The order of the folded key columns' index, for comparing places outside the database.
    virtual bool keyPrecedes(const QString &a, const QString &b) const = 0;
    // The condition that a register row is marked, on a writable and on a read-only database.
    virtual QString markedCondition(bool inMemory) const = 0;
    // Statements for the marks a read-only database keeps for the session: adding the Nums a query
    // selects (each once), and forgetting them all.
    virtual QString addSessionMarksStatement(const QString &selectNums) const = 0;
    virtual QString clearSessionMarksStatement() const = 0;
    // What a statement reads a table's rows from: the table, or what stands in for it in this session.
    virtual QString tableSource(const QString &table) const { return table; }

    // The dialect of the store's own run-time statements, over column names of the register's own:
    // a text folded for comparing without regard to case; a phone field without its digit separators;
    // two values that differ, nulls included.
    virtual QString foldedExpression(const QString &column) const = 0;
    virtual QString phoneKeyExpression(const QString &phoneColumn) const = 0;
    virtual QString valuesDifferCondition(const QString &a, const QString &b) const = 0;
    // The rows of a table whose phone key column holds the typed (trimmed) key as a whole entry, found
    // through the engine's index of key entries where the table has one.
    virtual Condition phoneMatchCondition(const QString &table, const QString &keyColumn,
                                          const QString &typedKey) const = 0;

    // The same value as the expression, in a form that no index serves: it steers a statement to the
    // other index that serves it better (its order, or a few rows found another way).
    virtual QString bypassingIndex(const QString &expression) const = 0;
    // The end of a query of rows to change that passes over, with no wait, the rows another session is
    // changing; empty where one writer has the database to itself.
    virtual QString skippingLockedRows() const = 0;
    // A text expression as a statement reads it back with every character: a text, or when the driver
    // would change it, the bytes of its UTF-8 (a QByteArray).
    virtual QString wholeText(const QString &expression) const = 0;
    // A query of Num, Teleph, Status, Name, Address, TelNoSpase of the register rows whose phone key has
    // the one bound text as an entry (a piece between ',' and '.'), found through the engine's index of
    // entries; it may also give rows that do not have it (keys the index could not split, or every row
    // holding the text where there is no index), so the caller confirms each row with MatchPhoneList.
    virtual QString entryRowsStatement() const = 0;
    // A query of Entry, Num: each entry of a phone key (a piece between ',' and '.') that two or more
    // register rows have, once with each of those rows, grouped through the engine's index of entries
    // where it has one; the empty entry and SQLite's ',' (which stands for the keys it could not split)
    // left out. Empty where there is no such index: the caller reads the keys itself.
    virtual QString sharedEntriesStatement() const = 0;
};
