#include "store/engine/server/PostgresEngineDetail.h"

#include "store/Database.h"
#include "store/Progress.h"
#include "store/StoreError.h"

#include <poll.h>
#include <QElapsedTimer>
#include <vector>

using namespace Qt::StringLiterals;
using namespace serverengine;

// The long statements of bulk work (an index built, the table vacuumed) run without a word from the
// server until they end. While one runs, a second connection reads how far it has come from the
// server's own progress views, which show every session of the same role.

namespace {

// The statement's work is told from its first second on: shorter work opens no second connection.
constexpr int watchedAfterMs = 1000;
constexpr int readEveryMs = 500;

// A connection to the server the register's connection reached, with the same parameters; null when
// none can be had (the connection limit reached), and the work is then told when it ends only.
PGconn *watcherOf(PGconn *conn)
{
    PQconninfoOption *options = PQconninfo(conn);
    if (!options)
        return nullptr;
    // The host the connection reached, not the list it was given: the progress views are the server's own.
    const QByteArray host = PQhost(conn);
    const QByteArray port = PQport(conn);
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        const QByteArray keyword = option->keyword;
        if (keyword == "host" || keyword == "port" || keyword == "hostaddr" || !option->val)
            continue;
        keys.push_back(option->keyword);
        values.push_back(option->val);
    }
    keys.insert(keys.end(), {"host", "port", nullptr});
    values.insert(values.end(), {host.constData(), port.constData(), nullptr});
    PGconn *watcher = PQconnectdbParams(keys.data(), values.data(), 0);
    PQconninfoFree(options);
    if (PQstatus(watcher) != CONNECTION_OK) {
        PQfinish(watcher);
        return nullptr;
    }
    return watcher;
}

// The fraction of the work done, 0 to 1, that `sql` reads for the session `pid`; negative when unknown.
double fractionDone(PGconn *watcher, const QByteArray &sql, int pid)
{
    const QByteArray number = QByteArray::number(pid);
    const char *values[] = {number.constData()};
    PGresult *result = PQexecParams(watcher, sql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
    double fraction = -1;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
        fraction = std::clamp(QByteArray(PQgetvalue(result, 0, 0)).toDouble(), 0.0, 1.0);
    PQclear(result);
    return fraction;
}

void cancel(PGconn *conn)
{
    if (PGcancel *request = PQgetCancel(conn)) {
        char error[256];
        PQcancel(request, error, sizeof error);
        PQfreeCancel(request);
    }
}

} // namespace

namespace serverengine {

void runWatched(Database &db, const QString &sql, const WatchedWork &work, int lockTimeoutMs)
{
    PGconn *conn = connectionOf(db);
    if (!work.progress || !conn) {
        run(db, sql);
        return;
    }
    work.progress->begin(work.what, work.total);
    if (PQsendQuery(conn, sql.toUtf8().constData()) != 1)
        throw StoreError(describeFailure({}, QString::fromUtf8(PQerrorMessage(conn)).trimmed(),
                                         PQstatus(conn) == CONNECTION_BAD, lockTimeoutMs));
    const QByteArray fractionSql = work.fraction.toUtf8();
    QElapsedTimer clock;
    clock.start();
    PGconn *watcher = nullptr;
    bool watched = false;
    bool cancelled = false;
    qint64 told = 0;
    while (PQisBusy(conn)) {
        pollfd ready{PQsocket(conn), POLLIN, 0};
        ::poll(&ready, 1, readEveryMs);
        if (PQconsumeInput(conn) != 1 || !PQisBusy(conn))
            break;
        if (cancelled || clock.elapsed() < watchedAfterMs)
            continue;
        if (!std::exchange(watched, true))
            watcher = watcherOf(conn);
        const double fraction = watcher ? fractionDone(watcher, fractionSql, PQbackendPID(conn)) : -1;
        const qint64 done = fraction < 0 ? told : qint64(fraction * double(work.total));
        if (done > told) {
            told = done;
            if (!work.progress->advance(done)) {
                cancelled = true;
                cancel(conn);
            }
        }
    }
    PQfinish(watcher);
    QString state;
    QString text;
    bool failed = false;
    while (PGresult *result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            failed = true;
            state = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            text = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        }
        PQclear(result);
    }
    if (cancelled)
        throw WorkCancelled();
    if (failed || PQstatus(conn) == CONNECTION_BAD)
        throw StoreError(describeFailure(state,
                                         failed ? text : QString::fromUtf8(PQerrorMessage(conn)).trimmed(),
                                         PQstatus(conn) == CONNECTION_BAD, lockTimeoutMs));
    if (!work.progress->advance(work.total))
        throw WorkCancelled();
}

} // namespace serverengine
