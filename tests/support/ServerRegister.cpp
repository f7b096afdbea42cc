#include "support/ServerRegister.h"

#include "store/RegisterConnection.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Runs one statement on a connection of its own to the server's database.
void runOnServer(const QString &sql)
{
    const QString name = u"server-register-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        if (!connection.open())
            qFatal("test server not reachable: %s", qPrintable(connection.lastError().text()));
        QSqlQuery query(connection);
        query.exec(u"SET client_min_messages = warning"_s);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        query = QSqlQuery();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

bool ServerRegister::active()
{
    return qEnvironmentVariable("AGV_TEST_ENGINE") == u"postgresql"_s;
}

QString ServerRegister::prepare(const QString &directory)
{
    if (!active())
        return {};
    const QString schema = u"agv_"_s + QUuid::createUuid().toString(QUuid::Id128);
    runOnServer(u"CREATE SCHEMA %1"_s.arg(schema));
    QSettings settings(QDir(directory).filePath(QString::fromUtf16(RegisterConnection::settingsFile)),
                       QSettings::IniFormat);
    settings.setValue(u"engine"_s, u"postgresql"_s);
    settings.setValue(u"connection"_s, u"options='-c search_path=%1'"_s.arg(schema));
    settings.sync();
    return schema;
}

void ServerRegister::drop(const QString &schema)
{
    if (!schema.isEmpty())
        runOnServer(u"DROP SCHEMA IF EXISTS %1 CASCADE"_s.arg(schema));
}
