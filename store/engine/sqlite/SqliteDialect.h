#pragma once

#include "store/engine/Dialect.h"

// SQLite's SQL for the store's statements, over the program's own functions (SqliteFunctions) and, where
// the file has it, the index of phone key entries.
class SqliteDialect final : public Dialect
{
public:
    // `entryIndex`: the engine's knowledge that the register's phone keys have their entry index.
    explicit SqliteDialect(const bool &entryIndex);

    bool keyPrecedes(const QString &a, const QString &b) const override;
    QString markedCondition(bool inMemory) const override;
    QString addSessionMarksStatement(const QString &selectNums) const override;
    QString clearSessionMarksStatement() const override;
    // Through the program's functions agv_casefold() and agv_strip_digit_separators().
    QString foldedExpression(const QString &column) const override;
    QString phoneKeyExpression(const QString &phoneColumn) const override;
    QString valuesDifferCondition(const QString &a, const QString &b) const override;
    Condition phoneMatchCondition(const QString &table, const QString &keyColumn,
                                  const QString &typedKey) const override;
    QString bypassingIndex(const QString &expression) const override;
    QString skippingLockedRows() const override { return {}; }
    // The driver reads a text back with every character.
    QString wholeText(const QString &expression) const override { return expression; }
    QString entryRowsStatement() const override;
    QString sharedEntriesStatement() const override;

private:
    const bool &m_entryIndex;
};
