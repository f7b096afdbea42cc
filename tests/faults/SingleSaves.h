#pragma once

#include <QString>

// A run of single saves of the fault tests' register (register_driver saves): what the i-th save writes
// over its row, the row it goes to first, and which of them delete their row instead.
namespace SingleSaves {

using namespace Qt::StringLiterals;

inline QString nameOf(qint64 i) { return u"Сохранение %1"_s.arg(i); }
inline QString addressOf(qint64 i) { return u"адрес сохранения %1"_s.arg(i); }
inline qint64 rowOf(qint64 i, qint64 rows) { return 1 + (i * 37) % rows; }
inline bool deletes(qint64 i) { return i % 10 == 0; }

} // namespace SingleSaves
