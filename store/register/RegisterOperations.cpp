#include "store/register/RegisterOperations.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/PhoneRules.h"
#include "store/register/PhoneKeys.h"
#include "store/Schema.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/ControlsHold.h"
#include "store/views/QueryView.h"
#include "store/views/RowConflict.h"
#include "store/views/TableView.h"
#include "store/views/ViewPages.h"
#include "store/views/ViewStatements.h"
#include "store/views/WritablePass.h"

#include <QSqlQuery>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Marks every row of the view whose phone key holds the typed key as a whole entry, and with `form` every
// row holding that number in international form.
void markMatches(TableView &table, const QString &typed, const QString &form)
{
    if (typed.isEmpty())
        return;
    Database &db = table.database();
    const Dialect &dialect = db.dialect();
    // A call's search reads and marks in one transaction: rows another program wrote since the last fill
    // are filled first, for this search and every later one.
    std::optional<Database::Transaction> whole;
    if (!form.isEmpty() && !db.isReadOnly()) {
        whole.emplace(db);
        db.fillStaleNumbers();
    }
    Dialect::Condition matches = dialect.phoneMatchCondition(table.tableName(), u"TelNoSpase"_s, typed);
    if (!form.isEmpty()) {
        const NumberEntries::Condition holding = NumberEntries::holdingCondition(table.database(), form);
        matches = {u"((%1) OR %2)"_s.arg(matches.sql, holding.sql), matches.binds + holding.binds};
    }
    if (table.database().marksInMemory()) {
        QVariantList binds;
        const QString rows = ViewStatements::rowCondition(table, &binds);
        table.database().exec(dialect.addSessionMarksStatement(
                                  u"SELECT Num FROM %1 WHERE %2 AND %3"_s.arg(table.tableName(), rows, matches.sql)),
                              binds + matches.binds);
    } else {
        ViewStatements::updateRows(table, u"%1 = '1'"_s.arg(table.fieldNames().value(6)), {}, matches.sql,
                                   matches.binds);
    }
    if (whole)
        whole->commit();
}

// A copy whose row was changed or deleted elsewhere since it was copied, as the operator is told of it.
QString staleCopyLine(const QString &phones, const QString &name)
{
    return u"%1 — %2"_s.arg(phones, name);
}

// The copies are written over their rows while those hold what was copied (or what this session's own
// saves made of it since); the others are left out and returned, each as the operator is told of it.
QStringList writeCopies(const TableView &scratch, TableView &registerView)
{
    static const QStringList copyFields = {u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"AddressMemo2"_s,
                                           u"TelNoSpase2"_s};
    static const QStringList rowFields = {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"TelNoSpase"_s};
    QList<int> copyPositions;
    for (const QString &field : copyFields)
        copyPositions.append(scratch.fieldIndex(field));
    const int numOldPosition = scratch.fieldIndex(u"NumOld"_s);
    const Database &db = registerView.database();

    QStringList stale;
    ViewPages copies(scratch);
    while (const ViewRow *row = copies.next()) {
        const QStringList &copy = row->values;
        const QString numOld = copy.value(numOldPosition);
        const qint64 num = numOld.toLongLong();
        if (!registerView.locateId(numOld)) {
            // A copy whose NumOld is not a row's number as written never had a row. A row this session
            // deleted (the copy's "Удалить навсегда") is no loss to report.
            if (QString::number(num) == numOld && !db.changedOnlyHere(num, row->version, std::nullopt))
                stale.append(staleCopyLine(copy.value(copyPositions[0]), copy.value(copyPositions[2])));
            continue;
        }
        if (registerView.currentVersion() != row->version &&
            !db.changedOnlyHere(num, row->version, registerView.currentVersion())) {
            stale.append(staleCopyLine(copy.value(copyPositions[0]), copy.value(copyPositions[2])));
            continue;
        }
        registerView.edit();
        // A field that already holds the text is left alone, so that its order key is not rewritten.
        for (qsizetype f = 0; f < rowFields.size(); ++f) {
            const QString value = copy.value(copyPositions[f]);
            if (registerView.field(rowFields[f]) != value)
                registerView.setField(rowFields[f], value);
        }
        try {
            registerView.post();
        } catch (const RowConflict &) {
            // Changed elsewhere between the look above and the save (a shared register).
            registerView.cancel();
            stale.append(staleCopyLine(copy.value(copyPositions[0]), copy.value(copyPositions[2])));
        }
    }
    return stale;
}

[[noreturn]] void reportStaleCopies(const QStringList &stale)
{
    constexpr int listed = 50;
    QString message = u"Эти копии не записаны: их записи изменены или удалены другой программой или другим "
                      "оператором после того, как были скопированы (остальные копии записаны):\n"_s +
                      stale.mid(0, listed).join(u'\n');
    if (stale.size() > listed)
        message += u"\n…и ещё %1."_s.arg(stale.size() - listed);
    throw StoreError(message);
}

// The write-back of every copy in one transaction, the caller's; the copies left out are returned.
QStringList writeBack(TableView &scratch, TableView &table, QueryView &selection)
{
    scratch.refresh();
    scratch.first();
    // The register's controls catch up once, when the write-back is over.
    const ControlsHold hold{&table, &selection};
    table.refresh();
    QStringList stale;
    {
        WritablePass pass(table);
        stale = writeCopies(scratch, table);
        pass.finish();
    }
    table.refresh();
    table.first();
    selection.close();
    selection.open();
    return stale;
}

std::optional<qint64> storedVersion(Database &db, qint64 num, const QString &versionColumn)
{
    QSqlQuery query = db.prepare(u"SELECT %1 FROM Agenstvo WHERE Num = ?"_s.arg(versionColumn));
    db.execPrepared(query, {num});
    return query.next() ? std::optional<qint64>(query.value(0).toLongLong()) : std::nullopt;
}

// Deletes the register row while it holds the version copied, or one this session's own saves made of it
// since; false, deleting nothing, when it was changed or deleted elsewhere.
bool removeUnchangedRow(Database &db, qint64 num, qint64 copied, const QString &versionColumn)
{
    qint64 expected = copied;
    for (;;) {
        if (db.exec(u"DELETE FROM Agenstvo WHERE Num = ? AND %1 = ?"_s.arg(versionColumn), {num, expected}) > 0) {
            db.noteOwnDeletion(num);
            return true;
        }
        const std::optional<qint64> now = storedVersion(db, num, versionColumn);
        if (!now)
            return db.changedOnlyHere(num, copied, std::nullopt);
        if (*now == expected || !db.changedOnlyHere(num, expected, now))
            return false;
        expected = *now;
    }
}

} // namespace

const QStringList &DefaultStatuses()
{
    return Schema::defaultStatuses();
}

void ResetStatusList(Statement &emptyStatusList, TableView &statuses)
{
    emptyStatusList.run();
    statuses.refresh();
    for (const QString &status : DefaultStatuses()) {
        statuses.insert();
        statuses.setField(u"Status"_s, status);
        statuses.post();
    }
}

qint64 AddRegisterRow(TableView &rows, TableView &statuses, const RegisterRow &row, StatusEntry status)
{
    if (status == StatusEntry::New) {
        statuses.insert();
        statuses.setField(u"Status"_s, row.status);
        statuses.post();
    }
    rows.insert();
    rows.setField(u"Teleph"_s, row.phones);
    rows.setField(u"Status"_s, row.status);
    rows.setField(u"Name"_s, row.name);
    rows.setField(u"Address"_s, row.address);
    rows.setField(u"TelNoSpase"_s, StripDigitSeparators(row.phones));
    rows.post();
    return rows.fieldInt(u"Num"_s);
}

SearchResult MarkPhoneMatches(const QString &input, TableView &table, QueryView &selection, NumberMatching matching)
{
    if (input.isEmpty())
        return SearchResult::Refused;
    table.database().followServer();
    const QString typed = TrimControl(StripDigitSeparators(input)).toString();
    const QString form =
        matching == NumberMatching::AnyForm ? NormalNumber(input, table.database().numberPlan()) : QString();
    if (table.database().marksInMemory()) {
        // The marks are the session's own, not written through the view: the view is closed (an edit in
        // it saved) and read afresh once the marks are there, read-only, on its first row.
        const auto reopen = [&] {
            table.setReadOnly(true);
            table.open();
        };
        table.close();
        try {
            markMatches(table, typed, form);
        } catch (const StoreError &) {
            try {
                reopen();
            } catch (const StoreError &) {
            }
            throw;
        }
        reopen();
    } else {
        // Made writable, the view is read afresh from its first row; made read-only again when the marks
        // are written, it is read afresh once more, on its first row, with the marks.
        WritablePass pass(table);
        markMatches(table, typed, form);
        pass.finish();
    }

    selection.close();
    selection.open();
    return SearchResult::Done;
}

bool CopyMarkedRows(TableView &table, TableView &scratch)
{
    table.refresh();
    table.first();
    if (scratch.isReadOnly())
        throw StoreError(u"Таблица %1 открыта только для чтения."_s.arg(scratch.tableName()));
    scratch.commitPending();
    QVariantList binds;
    const QString rows = ViewStatements::rowCondition(table, &binds);
    // Rows whose mark is exactly "1" (the mark the copies get); the partial index SelMarked serves
    // "Sel <> '0'", and the few rows it finds are sorted, not the order's index walked. A field that holds
    // nothing is copied as null, as every save stores it.
    const QString markedOne =
        table.database().marksInMemory() ? table.database().markedCondition() : u"Sel <> '0' AND Sel = '1'"_s;
    const int copied = table.database().exec(
        u"INSERT INTO %1 (Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2, NumOld, VersionOld) "
        "SELECT nullif(Teleph, ''), nullif(Status, ''), nullif(Name, ''), nullif(Address, ''), "
        "nullif(TelNoSpase, ''), '1', CAST(Num AS TEXT), RowVersion FROM %2 "
        "WHERE %3 AND %5 ORDER BY %4"_s.arg(scratch.tableName(), table.tableName(), rows,
                                            ViewStatements::sortClause(table), markedOne),
        binds);
    table.refresh();
    scratch.refresh();
    scratch.first();
    return copied > 0;
}

void WriteBackCopies(TableView &scratch, TableView &table, QueryView &selection)
{
    QStringList stale;
    {
        Database::Transaction transaction(table.database());
        stale = writeBack(scratch, table, selection);
        transaction.commit();
    }
    if (!stale.isEmpty())
        reportStaleCopies(stale);
}

Completeness ApplyCopies(TableView &scratch, TableView &table, QueryView &selection)
{
    Database::Transaction transaction(scratch.database());
    if (RefreshPhoneKeys(scratch, u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"TelNoSpase2"_s) ==
        Completeness::Incomplete) {
        transaction.commit();
        return Completeness::Incomplete;
    }
    const QStringList stale = writeBack(scratch, table, selection);
    transaction.commit();
    if (!stale.isEmpty())
        reportStaleCopies(stale);
    return Completeness::Complete;
}

void DeleteCopiedRow(Statement &permanentDelete, TableView &scratch)
{
    const qint64 num = scratch.fieldInt(u"NumOld"_s);
    Database &db = scratch.database();
    const QString versionColumn = db.versionColumnOf(u"Agenstvo"_s);
    Database::Transaction transaction(db, Database::Transaction::Lock::Immediate,
                                      Database::Transaction::OnFailure::RollBack);
    if (versionColumn.isEmpty()) {
        permanentDelete.setParam(u"PARNUM"_s, num);
        permanentDelete.run();
    } else if (!removeUnchangedRow(db, num, scratch.currentVersion(), versionColumn)) {
        throw StoreError(u"Запись не удалена: она изменена или удалена другой программой или другим оператором "
                         "после того, как была скопирована:\n%1"_s.arg(
                             staleCopyLine(scratch.field(u"Teleph2"_s), scratch.field(u"Name2"_s))));
    }
    scratch.remove();
    transaction.commit();
}
