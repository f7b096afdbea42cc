// The copy of a register file onto an empty server register (`--copy-to-server`), against the least the
// server takes for the same rows: a bare COPY of them into the register's table without its triggers and
// indexes, the same indexes built afterwards, and the planner's statistics.
#include "bench/BenchSupport.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/register/RegisterCopy.h"
#include "testing/ServerRegister.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The copy into a fresh schema, as the command runs it.
double copySeconds(GeneratedRegister &file)
{
    QTemporaryDir directory;
    const QString schema = ServerRegister::prepareSchema(directory.path(), u"agv_bench_"_s);
    double spent = 0;
    {
        Database to(directory.path());
        QElapsedTimer timer;
        timer.start();
        CopyRegister(file.db(), to, nullptr);
        spent = seconds(timer);
    }
    ServerRegister::drop(schema);
    return spent;
}

// The same rows read straight from the file and sent with COPY into a fresh register's table stripped of
// its triggers and of every index but its key; then the indexes it had, and ANALYZE.
double bareSeconds(GeneratedRegister &file)
{
    QTemporaryDir directory;
    const QString schema = ServerRegister::prepareSchema(directory.path(), u"agv_bench_"_s);
    double spent = 0;
    {
        Database to(directory.path());
        for (
            const QString &trigger : texts(
                to,
                u"SELECT tgname FROM pg_trigger WHERE tgrelid = 'agenstvo'::regclass AND NOT tgisinternal"_s))
            to.exec(u"DROP TRIGGER %1 ON Agenstvo"_s.arg(trigger));
        const QString indexes = u"FROM pg_index WHERE indrelid = 'agenstvo'::regclass AND NOT indisprimary"_s;
        const QStringList builds = texts(to, u"SELECT pg_get_indexdef(indexrelid) "_s + indexes);
        for (const QString &index : texts(to, u"SELECT indexrelid::regclass::text "_s + indexes))
            to.exec(u"DROP INDEX %1"_s.arg(index));
        const QStringList serverColumns = to.engine().columnsOf(to, u"Agenstvo"_s);

        sqlite3 *handle = nullptr;
        sqlite3_open_v2(qUtf8Printable(QDir(file.path()).filePath(QString::fromUtf16(Database::fileName))),
                        &handle, SQLITE_OPEN_READONLY, nullptr);
        QStringList columns;
        sqlite3_stmt *info = nullptr;
        sqlite3_prepare_v2(handle, "SELECT name FROM pragma_table_info('Agenstvo')", -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 0)));
            if (serverColumns.contains(name.toLower()))
                columns.append(name);
        }
        sqlite3_finalize(info);

        QElapsedTimer timer;
        timer.start();
        {
            Database::Transaction transaction(to);
            sqlite3_stmt *read = nullptr;
            sqlite3_prepare_v2(
                handle, qUtf8Printable(u"SELECT %1 FROM Agenstvo ORDER BY Num"_s.arg(columns.join(u", "_s))),
                -1, &read, nullptr);
            const std::unique_ptr<Engine::BulkInsert> insert =
                to.engine().bulkInsert(to, u"Agenstvo"_s, columns);
            QVariantList row;
            while (sqlite3_step(read) == SQLITE_ROW) {
                row.clear();
                for (int i = 0; i < columns.size(); ++i) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(read, i));
                    row.append(text ? QVariant(QString::fromUtf8(text, sqlite3_column_bytes(read, i)))
                                    : QVariant());
                }
                insert->add(row);
            }
            insert->finish();
            sqlite3_finalize(read);
            // The copy's own sort memory for its index builds.
            to.exec(u"SELECT set_config('maintenance_work_mem', '256MB', true) WHERE "
                    "pg_size_bytes(current_setting('maintenance_work_mem')) < pg_size_bytes('256MB')"_s);
            for (const QString &build : builds)
                to.exec(build);
            transaction.commit();
        }
        to.exec(u"ANALYZE Agenstvo"_s);
        spent = seconds(timer);
        sqlite3_close(handle);
    }
    ServerRegister::drop(schema);
    return spent;
}

const bool registered = registerServerFigures(95, [](BenchContext &c) {
    // The file holds the same generated rows as the large server register.
    GeneratedRegister file(c.large.rows(), 11, BenchEngine::Sqlite);
    const double copy = copySeconds(file);
    const double bare = bareSeconds(file);
    printFigure("pg_copy_ratio", copy / bare);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        printFigure("pg_copy_s", copy);
        printFigure("pg_bare_copy_s", bare);
    }
});

} // namespace
