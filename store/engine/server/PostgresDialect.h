#pragma once

#include "store/engine/Dialect.h"

// The server's SQL for the store's statements, over the functions and the index of phone key entries
// that the engine's schema gives the register.
class PostgresDialect final : public Dialect
{
public:
    // `icu`: the engine's knowledge that the server has ICU's root collation; `readOnly`, that the
    // session's server takes no writes.
    PostgresDialect(const bool &icu, const bool &readOnly);

    bool keyPrecedes(const QString &a, const QString &b) const override;
    QString markedCondition(bool inMemory) const override;
    QString addSessionMarksStatement(const QString &selectNums) const override;
    QString clearSessionMarksStatement() const override;
    QString tableSource(const QString &table) const override;
    // In ICU's root collation where the server has it.
    QString foldedExpression(const QString &column) const override;
    QString phoneKeyExpression(const QString &phoneColumn) const override;
    QString valuesDifferCondition(const QString &a, const QString &b) const override;
    Condition phoneMatchCondition(const QString &table, const QString &keyColumn,
                                  const QString &typedKey) const override;
    // The planner weighs the indexes itself: the expression as it is.
    QString bypassingIndex(const QString &expression) const override;
    QString skippingLockedRows() const override;
    // The bytes of the text's UTF-8, which the driver would read without a first U+FEFF.
    QString wholeText(const QString &expression) const override;
    QString entryRowsStatement() const override;
    QString sharedEntriesStatement() const override;

private:
    const bool &m_icu;
    const bool &m_readOnly;
};
