#pragma once

#include <QString>
#include <QStringView>
#include <string_view>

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

// The longest piece of a typed key between the number separators (the first of equal ones). Every piece of
// a typed key is a whole entry of each stored key that holds the typed key as a whole entry, so the longest
// is the one to look the stored keys up by.
QString LongestEntry(QStringView typedKey);
