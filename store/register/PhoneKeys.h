#pragma once

#include <QString>

class DataView;

// The phone key pass over a view; the rules it keys by are PhoneRules.h.

enum class Completeness { Complete, Incomplete };

// Gives every row of the view that has phone, status and name the key of its phone, and tells whether
// some row lacked one of the three. Commits the pending edit first; leaves the view on its last row.
Completeness RefreshPhoneKeys(DataView &view, const QString &phoneField, const QString &statusField,
                              const QString &nameField, const QString &keyField);
