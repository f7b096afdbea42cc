#pragma once

#include "store/register/RegisterRow.h"

#include "store/register/PhoneKeys.h"

#include <QStringList>

class Database;
class QueryView;
class Statement;
class TableView;

// The register's own operations, as the windows call them: each works on the windows' views, leaves
// them where the windows expect them, and raises StoreError at the failing step with what was saved
// before it kept.

// The statuses a new register starts with, and the status list is reset to, in this order.
const QStringList &DefaultStatuses();

// "Очистить список": runs the fixed statement that empties stat, then saves the default statuses; the
// status view is refreshed.
void ResetStatusList(Statement &emptyStatusList, TableView &statuses);

// Whether the status of a new row is among the statuses offered: a new one is saved in stat first.
enum class StatusEntry { Listed, New };

// Adds a register row with its phone key; the new row becomes current in `rows`.
qint64 AddRegisterRow(TableView &rows, TableView &statuses, const RegisterRow &row, StatusEntry status);

enum class SearchResult { Refused, Done };

// How the search finds a number: in the phone keys as typed (each whole entry of a key), or also among
// each row's numbers in international form (a call, which comes as the telephone network writes it).
enum class NumberMatching { TypedKey, AnyForm };

// The search pass: marks with Sel = "1" every register row whose phone key holds the typed number as a
// whole entry (and with AnyForm every row holding the number the input is, in international form), then
// re-runs the selection query. An empty input is refused and changes nothing. The register view is
// read-only before and after the pass.
SearchResult MarkPhoneMatches(const QString &input, TableView &table, QueryView &selection,
                              NumberMatching matching = NumberMatching::TypedKey);

// Copies every row of `table` whose Sel is exactly "1", in the table's order, into the scratch view:
// Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2 and NumOld from the row's fields as text, and
// the version of the row they were copied at.
// Returns whether any row was copied. The scratch view is refreshed and put on its first row.
bool CopyMarkedRows(TableView &table, TableView &scratch);

// Writes every copy of the scratch view, in its order, over the register row whose Num written as text
// is its NumOld exactly (a later copy of the same row overwrites an earlier one), in one transaction.
// The read-only register view is writable only meanwhile; afterwards it is on its first row and the
// selection query is re-run. A copy whose row another operator or program changed or deleted since it
// was copied is not written: the others are, and then StoreError names each copy left out by phone and
// name. Changes this session made since, the write-back's own included, are no one else's.
void WriteBackCopies(TableView &scratch, TableView &table, QueryView &selection);
// The selection window's apply: the phone key pass over the copies and, when every copy has phone,
// status and name, their write-back, together in one transaction (one commit). An incomplete pass
// writes nothing back; the keys it made stay saved. Copies of rows changed since are left out as
// WriteBackCopies leaves them, and reported after the rest is committed.
Completeness ApplyCopies(TableView &scratch, TableView &table, QueryView &selection);

// The selection window's "Удалить навсегда" of the current copy: deletes the register row whose Num is the
// copy's NumOld, and the copy, together. A row another operator or program changed or deleted since it
// was copied is not deleted, and the copy stays: StoreError names it by phone and name.
// `permanentDelete` deletes on a register that keeps no row versions.
void DeleteCopiedRow(Statement &permanentDelete, TableView &scratch);
