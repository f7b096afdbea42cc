/*
 * Gives a test a schema of its own on a PostgreSQL server and points a register directory at it
 * through the settings file there. When the tests are set to run on the server, a startup hook
 * first checks that it answers and ends the process if not. prepareSchema returns the schema's
 * name, which the caller keeps and later hands to drop. Both send their SQL through run, which
 * opens a connection for each call and aborts the program on failure.
 */
#include "testing/ServerRegister.h"

#include "store/Database.h"
#include "store/engine/RegisterConnection.h"

#include <cstdio>
#include <cstdlib>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

bool serverNamed()
{
    // A variable that is set but empty counts too. The answer only decides whether an unreachable
    // server means a skip or a failure.
    for (const char *name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGSERVICE", "PGDATABASE", "PGUSER"}) {
        if (qEnvironmentVariableIsSet(name))
            return true;
    }
    return false;
}

// A server test started without a server (a bare ctest) says how to run it before QtTest begins.
void checkServerAtStart()
{
    if (ServerRegister::active())
        ServerRegister::requireServer();
}

} // namespace

// Qt calls the hook from the QCoreApplication constructor, so a test's own code after that point
// finds the server already checked.
Q_COREAPP_STARTUP_FUNCTION(checkServerAtStart)

void ServerRegister::requireServer()
{
    // Only success is remembered; a failed check never returns, as both of its branches end the
    // process.
    static bool answered = false;
    if (answered)
        return;
    const QString name = u"server-check-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        // The inner block destroys this handle before removeDatabase, which would otherwise warn
        // that the connection is still in use.
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        connection.setConnectOptions(u"connect_timeout=10"_s);
        if (connection.open())
            connection.close();
        else
            failure = connection.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    if (failure.isEmpty()) {
        answered = true;
        return;
    }
    if (!serverNamed()) {
        fputs("SKIP: no PostgreSQL server (no PG* settings): run inside pg_virtualenv, e.g. "
              "pg_virtualenv ctest --test-dir build -L server\n",
              stdout);
        // _Exit does not promise to flush stdio buffers, so without this the message could be
        // lost.
        fflush(stdout);
        std::_Exit(noServerExitCode);
    }
    fprintf(stderr, "FAIL: the server the PG* settings name does not answer: %s\n", qPrintable(failure));
    fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

void ServerRegister::run(const QString &sql)
{
    requireServer();
    const QString name = u"server-register-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        if (!connection.open())
            qFatal("server not reachable: %s", qPrintable(connection.lastError().text()));
        QSqlQuery query(connection);
        query.exec(u"SET client_min_messages = warning"_s);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        // Lets go of the result before the connection it came from is closed.
        query = QSqlQuery();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool ServerRegister::active()
{
    return qEnvironmentVariable("AGV_TEST_ENGINE") == u"postgresql"_s;
}

QString ServerRegister::prepare(const QString &directory)
{
    return active() ? prepareSchema(directory) : QString();
}

QString ServerRegister::prepareSchema(const QString &directory, const QString &prefix, const QString &role)
{
    // Id128 gives 32 hex digits without braces or hyphens, so the name needs no quoting for their
    // sake.
    const QString schema = prefix + QUuid::createUuid().toString(QUuid::Id128);
    QString options = u"-c search_path=%1"_s.arg(schema);
    if (role.isEmpty()) {
        run(u"CREATE SCHEMA %1"_s.arg(schema));
    } else {
        run(u"CREATE SCHEMA %1 AUTHORIZATION %2"_s.arg(schema, role));
        // Sessions of the register then act as this role, which owns the schema.
        options += u" -c role=%1"_s.arg(role);
    }
    QSettings settings(QDir(directory).filePath(QString::fromUtf16(RegisterConnection::settingsFile)),
                       QSettings::IniFormat);
    settings.setValue(u"engine"_s, u"postgresql"_s);
    // The single quotes keep the spaces inside one value, as in options='-c search_path=s1 -c
    // role=r1'.
    settings.setValue(u"connection"_s, u"options='%1'"_s.arg(options));
    // Writes the file out now, so that a register opened next finds the settings.
    settings.sync();
    return schema;
}

void ServerRegister::drop(const QString &schema)
{
    // prepare returns an empty name when the server is not in use, so its result can be passed
    // here either way.
    if (!schema.isEmpty())
        run(u"DROP SCHEMA IF EXISTS %1 CASCADE"_s.arg(schema));
}

QString ServerRegister::setting(Database &db, const QString &name)
{
    // current_setting is a function and takes the name as a bound value, which SHOW would not.
    QSqlQuery query = db.prepare(u"SELECT current_setting(?)"_s);
    db.execPrepared(query, {name});
    return query.next() ? query.value(0).toString() : QString();
}
