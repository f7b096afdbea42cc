#pragma once

#include <QtGlobal>

class Database;
class Progress;

// What a copy of a register moved.
struct CopiedRegister
{
    qint64 rows = 0;     // of Agenstvo
    qint64 statuses = 0; // of stat
    qint64 historyEntries = 0; // of AgenstvoHistory
};

// Copies the register rows, statuses and the history of the rows of `from` into `to`, which must be empty
// (no register rows, no status but the ones a new register starts with, no history), in one transaction
// on `to`: every field as it is, the ids, order keys and row versions included, and the ids `to` hands out
// afterwards continue after the last `from` did.
// The source is read as one snapshot. The counts of both tables on `to` are checked against `from`
// before the commit. StoreError (or WorkCancelled when `progress` stops it) leaves `to` as empty as it
// was.
CopiedRegister CopyRegister(Database &from, Database &to, Progress *progress = nullptr);
