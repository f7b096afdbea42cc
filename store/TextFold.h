#pragma once

#include <QString>
#include <QStringView>

// Folded text for orders and filters that ignore letter case in every alphabet and follow Russian
// alphabetical order ("Ё" stands with "Е"). The store keeps this beside every ordered field.
namespace TextFold {
QString sortKey(QStringView text);    // case folded, ё as е
QString caseFolded(QStringView text); // case folded only: what "equal ignoring case" compares
// The least text that sorts after every text starting with the prefix; empty when there is none.
QString prefixEnd(const QString &prefix);
} // namespace TextFold
