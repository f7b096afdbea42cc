#include "store/engine/server/PostgresEngine.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngineDetail.h"
#include "store/Progress.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;
using namespace serverengine;

namespace {

// Rows sent with COPY … FROM STDIN in its text format: each value escaped as that format wants it, never
// part of a statement.
class CopyIn final : public Engine::BulkInsert
{
public:
    static constexpr qsizetype sendAt = 1 << 20;

    CopyIn(Database &db, const QString &table, const QStringList &columns, int lockTimeoutMs)
        : m_conn(connectionOf(db)), m_lockTimeoutMs(lockTimeoutMs)
    {
        if (!m_conn)
            throw StoreError(describeFailure(u"08006"_s, {}, true, m_lockTimeoutMs));
        const QByteArray statement = u"COPY %1 (%2) FROM STDIN"_s.arg(table, columns.join(u", "_s)).toUtf8();
        PGresult *result = PQexec(m_conn, statement.constData());
        const bool started = PQresultStatus(result) == PGRES_COPY_IN;
        if (!started)
            failWith(result);
        PQclear(result);
    }

    ~CopyIn() override
    {
        // A copy given up on the way (an exception) ends, so that the connection can run the rollback.
        if (m_open) {
            PQputCopyEnd(m_conn, "abandoned");
            while (PGresult *result = PQgetResult(m_conn))
                PQclear(result);
        }
    }

    void add(const QVariantList &row) override
    {
        requireStorable(row, m_lockTimeoutMs);
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                m_buffer += '\t';
            append(row[i]);
        }
        m_buffer += '\n';
        if (m_buffer.size() >= sendAt)
            send();
    }

    void finish() override
    {
        send();
        m_open = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            failWith(nullptr);
        PGresult *result = PQgetResult(m_conn);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!done)
            failWith(result);
        PQclear(result);
        while (PGresult *more = PQgetResult(m_conn))
            PQclear(more);
    }

private:
    void append(const QVariant &value)
    {
        if (value.isNull()) {
            m_buffer += "\\N";
            return;
        }
        for (const char c : value.toString().toUtf8()) {
            switch (c) {
            case '\\': m_buffer += "\\\\"; break;
            case '\n': m_buffer += "\\n"; break;
            case '\r': m_buffer += "\\r"; break;
            case '\t': m_buffer += "\\t"; break;
            default: m_buffer += c;
            }
        }
    }

    void send()
    {
        if (!m_buffer.isEmpty() && PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            failWith(nullptr);
        m_buffer.clear();
    }

    [[noreturn]] void failWith(PGresult *result)
    {
        const QString state = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
        const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
        PQclear(result);
        if (m_open && PQtransactionStatus(m_conn) == PQTRANS_ACTIVE) {
            PQputCopyEnd(m_conn, "failed");
            while (PGresult *more = PQgetResult(m_conn))
                PQclear(more);
        }
        m_open = false;
        throw StoreError(describeFailure(state, text.trimmed(), PQstatus(m_conn) == CONNECTION_BAD, m_lockTimeoutMs));
    }

    PGconn *m_conn;
    int m_lockTimeoutMs;
    QByteArray m_buffer;
    bool m_open = true;
};

} // namespace

std::unique_ptr<Engine::BulkInsert> PostgresEngine::bulkInsert(Database &db, const QString &table,
                                                               const QStringList &columns) const
{
    return std::make_unique<CopyIn>(db, table, columns, m_options.busyTimeoutMs);
}

qint64 PostgresEngine::lastIssuedId(const Database &db, const Schema::Table &table) const
{
    // The table's own sequence only: a look through every sequence of the database meets other schemas,
    // those the operator has no rights on and those another session is dropping meanwhile.
    QSqlQuery query = db.prepare(u"SELECT greatest(coalesce((SELECT max(%1) FROM %2), 0), coalesce("
                                 "pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), 0))"_s.arg(
                                     table.idColumn, table.name));
    db.execPrepared(query, {table.name.toLower(), table.idColumn.toLower()});
    return query.next() ? query.value(0).toLongLong() : 0;
}

void PostgresEngine::continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const
{
    if (last < lastIssuedId(db, table))
        return;
    if (last > 0)
        db.exec(u"SELECT setval(pg_get_serial_sequence(?, ?), ?, true)"_s,
                {table.name.toLower(), table.idColumn.toLower(), last});
}

namespace {

// The rows the progress of a stage is told in: as the server last noted them (an index build notes them),
// else counted. A count after the commit would read every row once more, setting their hint bits.
qint64 rowsOf(const Database &db, const Progress *progress)
{
    if (!progress)
        return 0;
    QSqlQuery query = db.prepare(u"SELECT CASE WHEN reltuples > 0 THEN reltuples::bigint ELSE (SELECT count(*) "
                                 "FROM Agenstvo) END FROM pg_class WHERE oid = 'agenstvo'::regclass"_s);
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace

// Rows written into an empty register (a copy onto the server): its indexes are dropped inside the
// transaction and built at its end, each in one sort, instead of taking in every row as it comes, and the
// rows are marked for their numbers in international form in one statement, not by a trigger row by row;
// a rollback brings both back as they were. Meanwhile the transaction holds the table to itself, which an
// empty register can afford; one with rows keeps its indexes, so that other operators go on working.
void PostgresEngine::deferEntryUpkeep(Database &db, bool orderIndexes)
{
    if (!orderIndexes || exists(db, u"SELECT EXISTS (SELECT 1 FROM Agenstvo)"_s, {}))
        return;
    for (const IndexStatement &index : indexStatements(*Schema::find(u"Agenstvo"_s))) {
        if (hasIndex(db, index.name))
            run(db, u"DROP INDEX %1"_s.arg(index.name));
    }
    m_addedMarksSetAside = hasNumberEntries(db);
    m_numberIndexesSetAside = m_addedMarksSetAside && setAsideAddedMarks(db);
    setRowCountAside(db);
    m_indexesSetAside = true;
}

void PostgresEngine::completeDeferredUpkeep(Database &db, Progress *progress)
{
    if (!std::exchange(m_indexesSetAside, false))
        return;
    const bool carried = std::exchange(m_numbersCarried, false);
    if (std::exchange(m_addedMarksSetAside, false))
        markAddedRows(db, !carried);
    // A sort of at least this much memory, or what the server gives more.
    run(db, u"SELECT set_config('maintenance_work_mem', '256MB', true) WHERE "
            "pg_size_bytes(current_setting('maintenance_work_mem')) < pg_size_bytes('256MB')"_s);
    QList<IndexStatement> indexes = indexStatements(*Schema::find(u"Agenstvo"_s));
    if (std::exchange(m_numberIndexesSetAside, false))
        indexes += numberIndexStatements();
    const qint64 rows = rowsOf(db, progress);
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        runWatched(db, indexes[i].statement,
                   {progress, u"Построение индекса %1 (%2 из %3)…"_s.arg(indexes[i].name).arg(i + 1).arg(indexes.size()),
                    rows,
                    u"SELECT blocks_done::float8 / nullif(blocks_total, 0) FROM pg_stat_progress_create_index "
                    "WHERE pid = $1::int"_s},
                   m_options.busyTimeoutMs);
    }
    createRowCount(db);
}

// The planner learns of the new rows, and the entry index takes in the entries COPY left in its pending
// list, which every search would otherwise read through.
void PostgresEngine::afterBulkLoad(Database &db, Progress *progress) const
{
    runWatched(db, u"VACUUM (ANALYZE) Agenstvo"_s,
               {progress, u"Очистка и статистика таблицы реестра на сервере (VACUUM ANALYZE)…"_s, rowsOf(db, progress),
                u"SELECT heap_blks_scanned::float8 / nullif(heap_blks_total, 0) FROM pg_stat_progress_vacuum "
                "WHERE pid = $1::int"_s},
               m_options.busyTimeoutMs);
    run(db, u"ANALYZE stat"_s);
    run(db, u"ANALYZE AgenstvoHistory"_s);
}
