#pragma once

#include <QString>

// The five statements the program runs. None is ever built from input.
enum class FixedStatement {
    SelectionQuery,  // "SELECT Teleph, Status, Name, Address FROM Agenstvo.db WHERE Sel <> '0'"
    ClearMarks,      // "UPDATE Agenstvo.db SET Sel = '0'"
    EmptyScratch,    // "DELETE FROM TempSelect.db"
    EmptyStatusList, // "DELETE FROM stat.db"
    PermanentDelete, // "DELETE FROM Agenstvo.db WHERE Num = :PARNUM"
};

// The statement's text as the register's definition gives it.
QString fixedStatementText(FixedStatement statement);
