#pragma once

#include "store/FixedStatement.h"
#include "store/views/DataView.h"

// The read-only result of a fixed query statement, in the store's natural order. Re-running it (close and
// open) makes it reflect the table.
class QueryView : public DataView
{
    Q_OBJECT
public:
    QueryView(Database &db, FixedStatement statement, QObject *parent = nullptr);

    FixedStatement statement() const { return m_statement; }

protected:
    // The marks move between the session's table and its setting when its server changes.
    QString baseCondition() const override;

private:
    FixedStatement m_statement;
};
