/*
 * Controls the PostgreSQL cluster under a test register by running pg_ctlcluster. Nothing is
 * stopped, restarted or reconfigured until throwawayCluster has recognised the server by its
 * cluster_name and found it running. Settings are read over the caller's connection, while the
 * change to max_connections goes through ServerRegister::run on a separate one.
 */
#include "testing/ServerCluster.h"

#include "testing/ServerRegister.h"

#include "store/Database.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// The version and name of the throwaway cluster the register's server is, or nothing.
QStringList throwawayCluster(Database &db)
{
    // "15/regress" splits into "15" and "regress", the two arguments pg_ctlcluster takes; an empty
    // name gives a single part and is turned down.
    const QStringList cluster = ServerRegister::setting(db, u"cluster_name"_s).split(u'/');
    if (cluster.size() != 2 || cluster[1] != u"regress"_s ||
        QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"status"_s}) != 0)
        return {};
    return cluster;
}

int settingOf(Database &db, const QString &name)
{
    return ServerRegister::setting(db, name).toInt();
}

} // namespace

std::function<bool()> ServerCluster::immediateStop(Database &db)
{
    const QStringList cluster = throwawayCluster(db);
    if (cluster.isEmpty())
        return {};
    // Captures the two names by value and not `db`, so the function can be called later, whatever
    // has become of that connection.
    return [cluster] {
        const bool stopped = QProcess::execute(u"pg_ctlcluster"_s, {u"--mode"_s, u"immediate"_s, cluster[0],
                                                                    cluster[1], u"stop"_s}) == 0;
        QThread::sleep(2);
        // The start stands before `stopped` in the condition, so it is tried even when the stop
        // failed.
        return QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"start"_s}) == 0 && stopped;
    };
}

QString ServerCluster::makeRoomFor(Database &db, int connections)
{
    const int reserved = settingOf(db, u"superuser_reserved_connections"_s);
    const int most = settingOf(db, u"max_connections"_s);
    // Beside them, the sessions open now (this one, other tests') and a few that come and go.
    QSqlQuery query =
        db.prepare(u"SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'"_s);
    db.execPrepared(query, {});
    const int open = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    // With 100 connections asked for, 3 reserved and 5 open, 116 are needed: a limit of 100 is
    // raised to 116, one of 200 is left alone.
    const int needed = connections + reserved + open + 8;
    if (most >= needed)
        return {};
    const QStringList cluster = throwawayCluster(db);
    if (cluster.isEmpty())
        return u"the server takes %1 connections (max_connections), %2 of them kept for superusers; %3 "
               "operators need max_connections of at least %4"_s.arg(most)
                   .arg(reserved)
                   .arg(connections)
                   .arg(needed);
    // The server reads max_connections only as it starts, so the new value counts after the
    // restart below.
    ServerRegister::run(u"ALTER SYSTEM SET max_connections = %1"_s.arg(needed));
    if (QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"restart"_s}) != 0)
        return u"the cluster %1 did not restart with max_connections = %2"_s.arg(cluster.join(u'/'))
            .arg(needed);
    return {};
}
