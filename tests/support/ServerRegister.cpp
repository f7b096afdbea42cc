/*
 * Creates and drops PostgreSQL schemas for tests and writes the settings file that leads a
 * directory's register to its schema. The name returned by prepare is what drop needs later. Each
 * statement goes through run on a short-lived connection of its own, and a failure there ends the
 * whole test process through qFatal.
 */
#include "support/ServerRegister.h"

#include "store/RegisterConnection.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

void ServerRegister::run(const QString &sql)
{
    const QString name = u"server-register-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        if (!connection.open())
            qFatal("server not reachable: %s", qPrintable(connection.lastError().text()));
        QSqlQuery query(connection);
        // Silences notices, such as the list of objects that DROP SCHEMA with CASCADE reports.
        query.exec(u"SET client_min_messages = warning"_s);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        // Query and connection handles must be gone before removeDatabase, hence the reset here
        // and the inner block.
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
    // Id128 gives 32 hex digits without hyphens, so after a prefix that starts with a letter the
    // name needs no quoting in SQL.
    const QString schema = prefix + QUuid::createUuid().toString(QUuid::Id128);
    QString options = u"-c search_path=%1"_s.arg(schema);
    if (role.isEmpty()) {
        run(u"CREATE SCHEMA %1"_s.arg(schema));
    } else {
        run(u"CREATE SCHEMA %1 AUTHORIZATION %2"_s.arg(schema, role));
        // The options then read "-c search_path=S -c role=R", so sessions act as the role that
        // owns the schema.
        options += u" -c role=%1"_s.arg(role);
    }
    QSettings settings(QDir(directory).filePath(QString::fromUtf16(RegisterConnection::settingsFile)),
                       QSettings::IniFormat);
    settings.setValue(u"engine"_s, u"postgresql"_s);
    settings.setValue(u"connection"_s, u"options='%1'"_s.arg(options));
    // Written to disk before returning, as the register is opened from this file next.
    settings.sync();
    return schema;
}

void ServerRegister::drop(const QString &schema)
{
    // An empty name is what prepare returns on SQLite, where there is nothing to drop.
    if (!schema.isEmpty())
        run(u"DROP SCHEMA IF EXISTS %1 CASCADE"_s.arg(schema));
}
