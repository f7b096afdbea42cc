#pragma once

#include <QString>

// The five statements the program runs. None is ever built from input.
enum class FixedStatement {
    SelectionQuery,  // the register rows marked by the search: phones, status, name, address
    ClearMarks,      // every register row unmarked
    EmptyScratch,    // every copy in TempSelect removed
    EmptyStatusList, // every status in stat removed
    PermanentDelete, // the register row whose Num is PARNUM removed
};

// The statement's text, as the store's messages name it.
QString fixedStatementText(FixedStatement statement);
