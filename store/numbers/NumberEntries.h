#pragma once

#include "store/numbers/NumberPlan.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

class Database;
class Progress;

// The numbers of every register row in their international form (NormalNumbers), kept by the store in
// the indexed table TelNormal (Number, Num) beside the rows. Since reading a number takes the phone number
// library, a plain SQL trigger only marks a row stale (its Num in TelNormalStale) when it is added or its
// Teleph changes, by the store or any other program; the store fills the rows it saves at once, and the
// rest at the next start or refresh. Rows still stale are read where they are asked about, so that no
// answer depends on whether they were filled yet. TelNormalPlan notes the plan the entries were read with.
namespace NumberEntries {

// The engine made the tables (every writable register, and a read-only one made so). The rows are filled
// by Database::fillStaleNumbers, fillNumbersOf and followNumberPlan, defined beside these.
bool present(const Database &db);

// The plan the register's entries were read with; empty for none.
QString notedPlan(const Database &db);

// The condition (over Agenstvo's Num) that a row holds the number, given in its international form, among
// the numbers of its phone field; with the values it binds, in order.
struct Condition
{
    QString sql;
    QVariantList binds;
};
Condition holdingCondition(const Database &db, const QString &form);

// The rows not filled yet, each under the forms of its numbers, read once so that many forms can be asked
// about (holdingRows); every row where the register keeps no entries for its plan.
struct UnfilledRows
{
    bool entriesCurrent = false;           // TelNormal holds the forms of the other rows
    QHash<QString, QList<qint64>> holders; // form -> Nums, in Num order
};
UnfilledRows unfilledRows(const Database &db);

// The Nums, in Num order, of the rows holding each of the numbers, given in their international form:
// among `unfilled` (read in the same transaction) and the filled rows, a few seeks for many forms. A form
// no row holds is left out.
QHash<QString, QList<qint64>> holdingRows(const Database &db, const UnfilledRows &unfilled, const QStringList &forms);

} // namespace NumberEntries
