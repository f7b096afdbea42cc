#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <string_view>

class DataView;
class TableView;
class QueryView;

// The rules for phone keys and for matching a typed number against them.

// The text without any '-' and without any ' '.
QString StripDigitSeparators(QStringView text);

// Removes every leading and trailing character whose code is 32 or less.
QStringView TrimControl(QStringView text);

// The character at a 1-based position as a text of one character; empty outside the text.
QString CharAtPosition(QStringView text, qsizetype position);

// Yes when both keys are non-empty and some occurrence of the typed key stands as a whole entry of the
// stored key's list: it begins at the start or right after ',' or '.', and ends at the end or right
// before ',' or '.'. Exact and case-sensitive; the caller trims.
bool MatchPhoneList(QStringView storedKey, QStringView typedKey);
bool MatchPhoneList(std::string_view storedKey, std::string_view typedKey); // the same rule on UTF-8

enum class Completeness { Complete, Incomplete };

// Gives every row of the view that has phone, status and name the key of its phone, and tells whether
// some row lacked one of the three. Commits the pending edit first; leaves the view on its last row.
Completeness RefreshPhoneKeys(DataView &view, const QString &phoneField, const QString &statusField,
                              const QString &nameField, const QString &keyField);

enum class SearchResult { Refused, Done };

// The search pass: marks with Sel = "1" every register row whose phone key holds the typed number as a
// whole entry, then re-runs the selection query. An empty input calls `refusedEmpty` (which shows the
// message and focuses the input) and changes nothing.
SearchResult MarkPhoneMatches(const QString &input, TableView &table, QueryView &selection,
                              const std::function<void()> &refusedEmpty);

// Copies every row of `table` whose Sel is exactly "1", in the table's order, into the scratch view:
// Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2 and NumOld from the row's fields as text.
// Returns whether any row was copied. The scratch view is refreshed and put on its first row.
bool CopyMarkedRows(TableView &table, TableView &scratch);
