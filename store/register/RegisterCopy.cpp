#include "store/register/RegisterCopy.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/Progress.h"
#include "store/register/RegisterOperations.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int rowsPerRead = 5000;

// The columns a copy carries: the id, the fields, the order keys and the save count. The keys and the
// count are never null on a register, whatever wrote its rows.
struct CopiedColumns
{
    QStringList names;
    QStringList read;       // as the source is read
    QList<bool> utf8Bytes;  // read as the bytes of a text's UTF-8
};

CopiedColumns columnsOf(const Dialect &source, const Schema::Table &table)
{
    CopiedColumns columns;
    const auto add = [&columns](const QString &name, const QString &read, bool utf8Bytes) {
        if (!columns.names.contains(name)) {
            columns.names.append(name);
            columns.read.append(read);
            columns.utf8Bytes.append(utf8Bytes);
        }
    };
    const auto addText = [&](const QString &name, const QString &expression) {
        const QString read = source.wholeText(expression);
        add(name, read, read != expression);
    };
    add(table.idColumn, table.idColumn, false);
    for (const QString &field : table.fields)
        addText(field, field);
    for (const Schema::Order &order : table.orders)
        addText(order.keyColumn, u"coalesce(%1, '')"_s.arg(order.keyColumn));
    if (!table.keyStampColumn.isEmpty())
        add(table.keyStampColumn, u"coalesce(%1, 0)"_s.arg(table.keyStampColumn), false);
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
}

// Copies a table's rows in the order of their ids, a batch at a time; returns how many.
qint64 copyTable(Database &from, Database &to, const Schema::Table &table, Progress *progress, qint64 total)
{
    const CopiedColumns columns = columnsOf(from.dialect(), table);
    QSqlQuery read = from.prepare(u"SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4"_s.arg(
        columns.read.join(u", "_s), table.name, table.idColumn).arg(rowsPerRead));
    const std::unique_ptr<Engine::BulkInsert> insert = to.engine().bulkInsert(to, table.name, columns.names);
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 copied = 0;
    QVariantList row;
    for (;;) {
        from.execPrepared(read, {after});
        qint64 batch = 0;
        while (read.next()) {
            row.clear();
            for (int i = 0; i < columns.names.size(); ++i)
                row.append(columns.utf8Bytes[i] ? decodedUtf8(read.value(i)) : read.value(i));
            insert->add(row);
            after = row.constFirst().toLongLong();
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

} // namespace

CopiedRegister CopyRegister(Database &from, Database &to, Progress *progress)
{
    const Schema::Table &rows = *Schema::find(u"Agenstvo"_s);
    const Schema::Table &statuses = *Schema::find(u"stat"_s);
    requireEmpty(to);

    Database::Transaction snapshot(from, Database::Transaction::Lock::Snapshot,
                                   Database::Transaction::OnFailure::RollBack);
    CopiedRegister expected{count(from, rows.name), count(from, statuses.name)};
    const qint64 lastRow = from.engine().lastIssuedId(from, rows);
    const qint64 lastStatus = from.engine().lastIssuedId(from, statuses);

    CopiedRegister copied;
    {
        Database::Transaction transaction(to, Database::Transaction::Lock::Immediate,
                                          Database::Transaction::OnFailure::RollBack);
        // Every row of the register is written here: its indexes are made once, at the commit.
        to.deferEntryUpkeep(true);
        // The statuses a new register starts with give way to the source's own list.
        to.exec(u"DELETE FROM stat"_s);
        copied.statuses = copyTable(from, to, statuses, nullptr, expected.statuses);
        if (progress)
            progress->begin(u"Копирование записей реестра…"_s, expected.rows);
        copied.rows = copyTable(from, to, rows, progress, expected.rows);
        to.engine().continueIdsAfter(to, rows, lastRow);
        to.engine().continueIdsAfter(to, statuses, lastStatus);

        const CopiedRegister stored{count(to, rows.name), count(to, statuses.name)};
        if (stored.rows != expected.rows || copied.rows != expected.rows || stored.statuses != expected.statuses ||
            copied.statuses != expected.statuses)
            throw StoreError(u"Копия не сошлась с реестром-источником: записей %1 из %2, статусов %3 из %4. Ничего "
                             "не скопировано."_s.arg(stored.rows).arg(expected.rows).arg(stored.statuses).arg(
                                 expected.statuses));
        transaction.commit();
    }
    to.afterBulkLoad();
    return copied;
}
