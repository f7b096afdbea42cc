#pragma once

#include <QByteArray>
#include <sqlite3.h>

inline void bindText(sqlite3_stmt *statement, int position, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Runs sql once for each row, past the store, in one transaction: bindRow(statement, row) binds a row's
// values. Returns how many rows the runs changed.
template <typename Rows, typename BindRow>
int runBareStatements(sqlite3 *handle, const char *sql, const Rows &rows, BindRow bindRow)
{
    sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    int changed = 0;
    for (const auto &row : rows) {
        bindRow(statement, row);
        sqlite3_step(statement);
        changed += sqlite3_changes(handle);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    return changed;
}
