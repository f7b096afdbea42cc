#include "store/register/RegisterCopy.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/HistoryTables.h"
#include "store/numbers/NumberEntries.h"
#include "store/Progress.h"
#include "store/register/RegisterOperations.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int rowsPerRead = 5000;

// The columns a copy carries of one table, its id first. The register's order keys and save count are
// never null, whatever wrote its rows.
struct CopiedColumns
{
    QString table;
    QString idColumn;
    QStringList names;
    // The columns the rows are read in the order of, a batch at a time: the id, or (in a table without
    // one) these, unique together.
    QStringList key;
    QStringList read;       // as the source is read
    QList<bool> utf8Bytes;  // read as the bytes of a text's UTF-8

    void add(const QString &name, const QString &expression, bool utf8)
    {
        if (!names.contains(name)) {
            names.append(name);
            read.append(expression);
            utf8Bytes.append(utf8);
        }
    }
    void addText(const Dialect &source, const QString &name, const QString &expression)
    {
        const QString whole = source.wholeText(expression);
        add(name, whole, whole != expression);
    }
};

// A register table's id, fields, order keys and save count, and the version and writer of each row
// where the source keeps them, so that the rows' history goes on from them.
CopiedColumns columnsOf(const Database &from, const Schema::Table &table)
{
    const Dialect &source = from.dialect();
    const QStringList present = from.engine().columnsOf(from, table.name);
    CopiedColumns columns{table.name, table.idColumn, {}, {}, {}, {}};
    columns.add(table.idColumn, table.idColumn, false);
    for (const QString &field : table.fields)
        columns.addText(source, field, field);
    for (const Schema::Order &order : table.orders)
        columns.addText(source, order.keyColumn, u"coalesce(%1, '')"_s.arg(order.keyColumn));
    if (!table.keyStampColumn.isEmpty())
        columns.add(table.keyStampColumn, u"coalesce(%1, 0)"_s.arg(table.keyStampColumn), false);
    if (!table.rowVersionColumn.isEmpty() && present.contains(table.rowVersionColumn.toLower()))
        columns.add(table.rowVersionColumn, table.rowVersionColumn, false);
    if (!table.changedByColumn.isEmpty() && present.contains(table.changedByColumn.toLower()))
        columns.addText(source, table.changedByColumn, table.changedByColumn);
    return columns;
}

// The history of the rows as far as its ids go.
const Schema::Table &historyTable()
{
    static const Schema::Table table{u"AgenstvoHistory"_s, u"Id"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return table;
}

// Every column of the history of the rows, its entries' ids included.
CopiedColumns historyColumns(const Dialect &source)
{
    CopiedColumns columns{u"AgenstvoHistory"_s, u"Id"_s, {}, {}, {}, {}};
    const QStringList texts{u"teleph"_s, u"status"_s, u"name"_s, u"address"_s, u"changedat"_s, u"changedby"_s,
                            u"kind"_s};
    for (const QString &column : HistoryTables::columns()) {
        if (texts.contains(column))
            columns.addText(source, column, column);
        else
            columns.add(column, column, false);
    }
    return columns;
}

// The numbers of the rows in international form, and the marks of the rows whose numbers are still to
// be read: texts of '+' and digits, and Nums.
CopiedColumns numberColumns()
{
    CopiedColumns columns{u"TelNormal"_s, {}, {}, {u"Number"_s, u"Num"_s}, {}, {}};
    columns.add(u"Number"_s, u"Number"_s, false);
    columns.add(u"Num"_s, u"Num"_s, false);
    return columns;
}

CopiedColumns staleColumns()
{
    CopiedColumns columns{u"TelNormalStale"_s, u"Num"_s, {}, {}, {}, {}};
    columns.add(u"Num"_s, u"Num"_s, false);
    return columns;
}

// A first U+FEFF is a character of the text, not a byte order mark.
QVariant decodedUtf8(const QVariant &bytes)
{
    if (bytes.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return QVariant(QString(decoder(bytes.toByteArray())));
}

qint64 count(const Database &db, const QString &table)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM %1"_s.arg(table));
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : 0;
}

void requireEmpty(const Database &to)
{
    const qint64 rows = count(to, u"Agenstvo"_s);
    if (rows > 0)
        throw StoreError(u"Реестр (%1) не пуст: записей в нём — %2. Копировать можно только в пустой реестр."_s.arg(
            to.location()).arg(rows));
    QSqlQuery statuses = to.prepare(u"SELECT Status FROM stat"_s);
    to.execPrepared(statuses, {});
    while (statuses.next()) {
        if (!DefaultStatuses().contains(statuses.value(0).toString()))
            throw StoreError(u"Реестр (%1) не пуст: в списке статусов есть «%2». Копировать можно только в "
                             "пустой реестр."_s.arg(to.location(), statuses.value(0).toString()));
    }
    // The history of rows deleted there would mix with the source's.
    const qint64 entries = to.hasHistory() ? count(to, u"AgenstvoHistory"_s) : 0;
    if (entries > 0)
        throw StoreError(u"Реестр (%1) не пуст: в истории изменений его записей — %2. Копировать можно только "
                         "в пустой реестр."_s.arg(to.location()).arg(entries));
}

// Copies a table's rows in the order of their ids (or key), a batch at a time; returns how many.
qint64 copyTable(Database &from, Database &to, const CopiedColumns &columns, Progress *progress, qint64 total)
{
    const QStringList key = columns.key.isEmpty() ? QStringList{columns.idColumn} : columns.key;
    QList<qsizetype> keyAt;
    for (const QString &column : key) {
        keyAt.append(std::find_if(columns.names.cbegin(), columns.names.cend(), [&](const QString &name) {
                         return name.compare(column, Qt::CaseInsensitive) == 0;
                     }) - columns.names.cbegin());
    }
    const QString select = u"SELECT %1 FROM %2 "_s.arg(columns.read.join(u", "_s), columns.table);
    const QString order = u" ORDER BY %1 LIMIT %2"_s.arg(key.join(u", "_s)).arg(rowsPerRead);
    QSqlQuery first = from.prepare(select + order);
    QSqlQuery next = from.prepare(select + u"WHERE (%1) > (%2)"_s.arg(
        key.join(u", "_s), QStringList(key.size(), u"?"_s).join(u", "_s)) + order);
    const std::unique_ptr<Engine::BulkInsert> insert = to.engine().bulkInsert(to, columns.table, columns.names);
    QVariantList after;
    qint64 copied = 0;
    QVariantList row;
    for (;;) {
        QSqlQuery &read = copied == 0 ? first : next;
        from.execPrepared(read, after);
        qint64 batch = 0;
        while (read.next()) {
            row.clear();
            for (int i = 0; i < columns.names.size(); ++i)
                row.append(columns.utf8Bytes[i] ? decodedUtf8(read.value(i)) : read.value(i));
            insert->add(row);
            after.clear();
            for (const qsizetype at : keyAt)
                after.append(row[at]);
            ++batch;
        }
        read.finish();
        copied += batch;
        if (progress && !progress->advance(std::min(copied, total)))
            throw WorkCancelled();
        if (batch < rowsPerRead)
            break;
    }
    insert->finish();
    return copied;
}

// The history's entries as they are, and how long it keeps them, in place of the target's own; the ids
// of the entries to come continue after the source's.
qint64 copyHistory(Database &from, Database &to, qint64 lastEntry, Progress *progress, qint64 total)
{
    if (!to.hasHistory())
        throw StoreError(u"В реестре (%1) нет истории изменений записей: скопировать её некуда."_s.arg(
            to.location()));
    const CopiedColumns columns = historyColumns(from.dialect());
    if (progress)
        progress->begin(u"Копирование истории изменений записей…"_s, total);
    const qint64 copied = copyTable(from, to, columns, progress, total);
    to.engine().continueIdsAfter(to, historyTable(), lastEntry);
    to.exec(u"DELETE FROM AgenstvoHistoryKeeping"_s);
    QSqlQuery keeping = from.prepare(u"SELECT Days, Versions FROM AgenstvoHistoryKeeping"_s);
    from.execPrepared(keeping, {});
    while (keeping.next()) {
        to.exec(u"INSERT INTO AgenstvoHistoryKeeping (Days, Versions) VALUES (?, ?)"_s,
                {keeping.value(0).toLongLong(), keeping.value(1).toLongLong()});
    }
    return copied;
}

// The numbers in international form go as the source holds them where both registers read numbers by
// the same plan: they are what the target would read from the rows' phones anew.
bool carriesNumbers(const Database &from, const Database &to)
{
    return from.hasNumberEntries() && to.hasNumberEntries() && !NumberEntries::notedPlan(from).isEmpty() &&
           NumberEntries::notedPlan(from) == NumberEntries::notedPlan(to);
}

// In place of the marks the target made of the copied rows.
void copyNumbers(Database &from, Database &to, Progress *progress)
{
    to.addedRowsCarryNumbers();
    to.exec(u"DELETE FROM TelNormalStale"_s);
    const qint64 entries = count(from, u"TelNormal"_s);
    if (progress)
        progress->begin(u"Копирование номеров телефонов в международной записи…"_s, entries);
    copyTable(from, to, numberColumns(), progress, entries);
    copyTable(from, to, staleColumns(), nullptr, 0);
}

} // namespace

CopiedRegister CopyRegister(Database &from, Database &to, Progress *progress)
{
    const Schema::Table &rows = *Schema::find(u"Agenstvo"_s);
    const Schema::Table &statuses = *Schema::find(u"stat"_s);
    requireEmpty(to);

    Database::Transaction snapshot(from, Database::Transaction::Lock::Snapshot,
                                   Database::Transaction::OnFailure::RollBack);
    const bool history = from.hasHistory();
    CopiedRegister expected{count(from, rows.name), count(from, statuses.name),
                            history ? count(from, u"AgenstvoHistory"_s) : 0};
    const qint64 lastRow = from.engine().lastIssuedId(from, rows);
    const qint64 lastStatus = from.engine().lastIssuedId(from, statuses);
    const qint64 lastEntry =
        history ? from.engine().lastIssuedId(from, historyTable()) : 0;

    CopiedRegister copied;
    {
        Database::Transaction transaction(to, Database::Transaction::Lock::Immediate,
                                          Database::Transaction::OnFailure::RollBack);
        // Every row of the register is written here: its indexes are made once, at the commit.
        to.deferEntryUpkeep(true, progress);
        // The statuses a new register starts with give way to the source's own list.
        to.exec(u"DELETE FROM stat"_s);
        copied.statuses = copyTable(from, to, columnsOf(from, statuses), nullptr, expected.statuses);
        // Before the rows, so that whatever the target's own triggers write of them comes after.
        if (history)
            copied.historyEntries = copyHistory(from, to, lastEntry, progress, expected.historyEntries);
        if (progress)
            progress->begin(u"Копирование записей реестра…"_s, expected.rows);
        copied.rows = copyTable(from, to, columnsOf(from, rows), progress, expected.rows);
        if (carriesNumbers(from, to))
            copyNumbers(from, to, progress);
        to.engine().continueIdsAfter(to, rows, lastRow);
        to.engine().continueIdsAfter(to, statuses, lastStatus);

        const CopiedRegister stored{count(to, rows.name), count(to, statuses.name),
                                    history ? count(to, u"AgenstvoHistory"_s) : 0};
        if (stored.rows != expected.rows || copied.rows != expected.rows || stored.statuses != expected.statuses ||
            copied.statuses != expected.statuses)
            throw StoreError(u"Копия не сошлась с реестром-источником: записей %1 из %2, статусов %3 из %4. Ничего "
                             "не скопировано."_s.arg(stored.rows).arg(expected.rows).arg(stored.statuses).arg(
                                 expected.statuses));
        if (stored.historyEntries != expected.historyEntries || copied.historyEntries != expected.historyEntries)
            throw StoreError(u"Копия не сошлась с реестром-источником: записей истории изменений %1 из %2. Ничего "
                             "не скопировано."_s.arg(stored.historyEntries).arg(expected.historyEntries));
        transaction.commit();
    }
    to.afterBulkLoad(progress);
    return copied;
}
