#pragma once

#include <QString>

class Database;

// Saves one field of a register row through a table view of its own, as the register window saves an
// edit; false when the view finds no row of that Num.
bool saveThroughView(Database &db, qint64 num, const QString &field, const QString &value);
