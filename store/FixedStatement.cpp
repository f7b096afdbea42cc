/*
 * Maps each fixed statement to constant SQL text, in which the row number of the permanent
 * deletion stays a named placeholder for the caller to bind.
 */
#include "store/FixedStatement.h"

using namespace Qt::StringLiterals;

QString fixedStatementText(FixedStatement statement)
{
    switch (statement) {
    case FixedStatement::SelectionQuery:
        return u"SELECT Teleph, Status, Name, Address FROM Agenstvo.db WHERE Sel <> '0'"_s;
    case FixedStatement::ClearMarks:
        return u"UPDATE Agenstvo.db SET Sel = '0'"_s;
    case FixedStatement::EmptyScratch:
        return u"DELETE FROM TempSelect.db"_s;
    case FixedStatement::EmptyStatusList:
        return u"DELETE FROM stat.db"_s;
    case FixedStatement::PermanentDelete:
        return u"DELETE FROM Agenstvo.db WHERE Num = :PARNUM"_s;
    }
    // Reached only by a value outside the enumeration.
    return {};
}
