/*
 * Decides which engine serves a directory's register and builds it. RegisterConnection::of reduces
 * the environment variable and the settings file to a kind and a connection string; makeEngine and
 * makeServerEngine both branch on that kind, the first falling back to the SQLite file, the second
 * throwing. Nothing is cached, so each call reads the settings again.
 */
#include "store/engine/RegisterConnection.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngine.h"
#include "store/engine/sqlite/SqliteEngine.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

RegisterConnection RegisterConnection::of(const QString &directory)
{
    RegisterConnection connection;
    const QString url = qEnvironmentVariable(environmentVariable).trimmed();
    // A variable holding only blanks counts as unset. When it is set, the function returns or
    // throws before the settings file is looked at.
    if (!url.isEmpty()) {
        if (!url.startsWith(u"postgresql://"_s) && !url.startsWith(u"postgres://"_s))
            throw StoreError(u"Переменная окружения %1 должна содержать адрес вида postgresql://сервер/база."_s.arg(
                QString::fromLatin1(environmentVariable)));
        connection.kind = Kind::Server;
        connection.connectionString = url;
        return connection;
    }
    const QString path = QDir(directory).filePath(QString::fromUtf16(settingsFile));
    // With no such file, or a directory of that name, the default Kind::File stands.
    if (!QFileInfo(path).isFile())
        return connection;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw StoreError(u"Файл настроек %1 не читается."_s.arg(path));
    const QString engine = settings.value(u"engine"_s).toString().trimmed().toLower();
    // The value was trimmed and lowercased, so "SQLite" matches too; connection and service are
    // not read in this case.
    if (engine.isEmpty() || engine == u"sqlite"_s)
        return connection;
    if (engine != u"postgresql"_s)
        throw StoreError(u"В файле настроек %1 указан неизвестный движок базы данных «%2»: допустимы sqlite и "
                         "postgresql."_s.arg(path, engine));
    connection.kind = Kind::Server;
    // An unquoted value with commas (a list of hosts) reads as a list: it is one connection string.
    const auto text = [&settings](const QString &key) {
        // For example, host=a,b is read as the list "host=a", "b" and joined back to "host=a,b". A
        // missing key gives an empty string.
        return settings.value(key).toStringList().join(u","_s).trimmed();
    };
    connection.connectionString = text(u"connection"_s);
    const QString service = text(u"service"_s);
    // The service goes in front: service reg with connection dbname=x gives service='reg'
    // dbname=x. With no connection, trimming drops the trailing blank.
    if (!service.isEmpty())
        connection.connectionString = (u"service='%1' "_s.arg(service) + connection.connectionString).trimmed();
    return connection;
}

std::unique_ptr<Engine> makeEngine(const QString &directory)
{
    const RegisterConnection connection = RegisterConnection::of(directory);
    if (connection.kind == RegisterConnection::Kind::Server)
        return std::make_unique<PostgresEngine>(connection.connectionString);
    return makeFileEngine(QDir(directory).filePath(QString::fromUtf16(Database::fileName)));
}

// The store's core opens the engine it is given; the one a directory names is chosen here.
Database::Database(const QString &directory, Progress *progress)
    : Database(directory, makeEngine(QDir(directory).absolutePath()), progress)
{
}

std::unique_ptr<Engine> makeFileEngine(const QString &filePath, const OpenOptions &options)
{
    return std::make_unique<SqliteEngine>(filePath, options);
}

std::unique_ptr<Engine> makeFileEngine(const QString &filePath)
{
    // The header only declares OpenOptions, so the default options are built here, where the type
    // is complete.
    return makeFileEngine(filePath, OpenOptions());
}

std::unique_ptr<Engine> makeServerEngine(const QString &directory)
{
    const RegisterConnection connection = RegisterConnection::of(directory);
    // The kind decides, not the string: engine=postgresql with neither connection nor service
    // passes, with an empty connection string.
    if (connection.kind != RegisterConnection::Kind::Server)
        throw StoreError(u"Общий реестр на сервере не указан: задайте адрес в переменной окружения %1 или "
                         "engine=postgresql и connection=… в файле %2 каталога %3."_s.arg(
                             QString::fromLatin1(RegisterConnection::environmentVariable),
                             QString::fromUtf16(RegisterConnection::settingsFile), QDir(directory).absolutePath()));
    return std::make_unique<PostgresEngine>(connection.connectionString);
}
