#include "store/engine/server/PostgresEngine.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngineDetail.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <utility>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;
using namespace serverengine;

namespace serverengine {

// The connection string (key=value pairs or a URI) as libpq reads it, each setting quoted for the Qt
// driver, which hands its connect options to libpq as they are; libpq's own defaults fill in the rest.
QString connectOptions(const QString &connectionString, const QString &target)
{
    const QByteArray info = connectionString.toUtf8();
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(info.constData(), &error);
    if (!options) {
        const QString reason = QString::fromUtf8(error ? error : "").trimmed();
        PQfreemem(error);
        throw StoreError(u"Строка подключения к серверу базы данных не читается. (%1)"_s.arg(reason));
    }
    QStringList settings;
    bool timeout = false, application = false, targetGiven = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        targetGiven = targetGiven || qstrcmp(o->keyword, "target_session_attrs") == 0;
        QString value = QString::fromUtf8(o->val);
        value.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
        settings.append(u"%1='%2'"_s.arg(QString::fromUtf8(o->keyword), value));
        timeout = timeout || qstrcmp(o->keyword, "connect_timeout") == 0;
        application = application || qstrcmp(o->keyword, "application_name") == 0;
    }
    PQconninfoFree(options);
    if (!timeout)
        settings.append(u"connect_timeout=10"_s);
    if (!application)
        settings.append(u"application_name=agenstvo"_s);
    if (!targetGiven && !target.isEmpty())
        settings.append(u"target_session_attrs=%1"_s.arg(target));
    return settings.join(u' ');
}

PGconn *connectionOf(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

PGconn *connectionOf(const Database &db)
{
    return connectionOf(db.connection().driver());
}

bool connectionIsBad(const QSqlDriver *driver)
{
    PGconn *conn = connectionOf(driver);
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

// A statement of the schema or of the session, run as it is: the server prepares no DDL.
void run(Database &db, const QString &sql)
{
    QSqlQuery query(db.connection());
    if (!query.exec(sql))
        db.fail(query);
}

bool exists(const Database &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, binds);
    return query.next() && query.value(0).toBool();
}

void setUp(QSqlDatabase &connection, const QString &connectionString, const QString &target)
{
    connection.setConnectOptions(connectOptions(connectionString, target));
}

// Why a connection could not be made, in the operator's words, libpq's own text in brackets.
QString refusalOf(const QSqlError &error)
{
    const QString text = (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
    QString sentence = u"Сервер базы данных не отвечает или отказал в подключении."_s;
    if (text.contains(u"password"_s) || text.contains(u"парол"_s) || text.contains(u"authentication"_s) ||
        text.contains(u"аутентификац"_s))
        sentence = u"Сервер базы данных отказал во входе: проверьте имя пользователя и пароль (~/.pgpass)."_s;
    else if ((text.contains(u"database"_s) && text.contains(u"does not exist"_s)) ||
             (text.contains(u"баз"_s) && text.contains(u"не существует"_s)))
        sentence = u"На сервере нет такой базы данных."_s;
    return u"%1 (%2)"_s.arg(sentence, text);
}

} // namespace serverengine

PostgresEngine::PostgresEngine(QString connectionString, OpenOptions options)
    : m_connectionString(std::move(connectionString)), m_options(options)
{
    // Named before connecting, from the connection string and libpq's defaults (the PG* variables).
    QString host, port, database, service;
    const QByteArray info = m_connectionString.toUtf8();
    char *error = nullptr;
    PQconninfoOption *given = PQconninfoParse(info.constData(), &error);
    PQfreemem(error);
    PQconninfoOption *defaults = PQconndefaults();
    const auto pick = [&](const char *keyword) {
        for (PQconninfoOption *list : {given, defaults}) {
            for (PQconninfoOption *o = list; o && o->keyword; ++o) {
                if (qstrcmp(o->keyword, keyword) == 0 && o->val && *o->val)
                    return QString::fromUtf8(o->val);
            }
        }
        return QString();
    };
    host = pick("host");
    if (host.isEmpty())
        host = pick("hostaddr");
    port = pick("port");
    database = pick("dbname");
    service = pick("service");
    // The string or the PG* variables may choose the kind of server themselves (libpq's default is any).
    for (PQconninfoOption *o = given; o && o->keyword; ++o)
        m_pinnedTarget = m_pinnedTarget || (qstrcmp(o->keyword, "target_session_attrs") == 0 && o->val && *o->val);
    m_pinnedTarget = m_pinnedTarget || qEnvironmentVariableIsSet("PGTARGETSESSIONATTRS");
    PQconninfoFree(given);
    PQconninfoFree(defaults);
    // Several servers are named host by host, each with its port (or all with the one port given).
    const QStringList hosts = host.split(u',');
    const QStringList ports = port.split(u',');
    m_severalServers = hosts.size() > 1;
    QStringList servers;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        QString name = hosts[i].trimmed();
        if (name.isEmpty() || name.startsWith(u'/'))
            name = u"localhost"_s;
        const QString at = ports.value(ports.size() == 1 ? 0 : i).trimmed();
        servers.append(u"%1:%2"_s.arg(name, at.isEmpty() ? u"5432"_s : at));
    }
    m_location = u"%1 %2, база %3"_s.arg(m_severalServers ? u"серверы"_s : u"сервер"_s, servers.join(u", "_s),
                                        database.isEmpty() ? u"(по умолчанию)"_s : database);
    if (!service.isEmpty() && database.isEmpty())
        m_location = u"служба %1"_s.arg(service);
}

QString PostgresEngine::driverName() const
{
    return u"QPSQL"_s;
}

void PostgresEngine::connect(Database &, QSqlDatabase &connection)
{
    if (!open(connection))
        throw StoreError(refusalOf(connection.lastError()));
    QSqlQuery icu(connection);
    m_icu = icu.exec(u"SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu'"_s) && icu.next();
    startSession(connection);
}

void PostgresEngine::disconnect(Database &db, bool)
{
    db.connection().close();
}

// The server, database and schema a connection has reached; empty when it cannot tell.
QString PostgresEngine::locationOf(const QSqlDatabase &connection)
{
    PGconn *conn = connectionOf(connection.driver());
    if (!conn)
        return {};
    QString host = QString::fromUtf8(PQhost(conn));
    if (host.isEmpty() || host.startsWith(u'/'))
        host = u"localhost"_s;
    QString location =
        u"сервер %1:%2, база %3"_s.arg(host, QString::fromUtf8(PQport(conn)), QString::fromUtf8(PQdb(conn)));
    QSqlQuery schema(connection);
    if (schema.exec(u"SELECT current_schema()"_s) && schema.next() && !schema.isNull(0) &&
        schema.value(0).toString() != u"public"_s)
        location += u", схема %1"_s.arg(schema.value(0).toString());
    return location;
}

// What a connection keeps of its own: the search marks, and how long it waits for another's row lock.
void PostgresEngine::startSession(QSqlDatabase &connection) const
{
    runOnSession(connection, u"SET client_min_messages = warning"_s);
    runOnSession(connection, u"SET lock_timeout = %1"_s.arg(m_options.busyTimeoutMs));
    // The register's statements read a few rows by an index. The entry index has no element statistics
    // (its entries are nearly all unique), so the planner takes a seek of it for 0.5 % of the table and
    // starts parallel workers, whose start costs some 20 ms against the seek's fraction of one.
    runOnSession(connection, u"SET max_parallel_workers_per_gather = 0"_s);
    // Statements stay prepared for the session (Database::cachedStatement); each run is still planned for its own
    // values, as a statement prepared anew would be: a plan made once for any key could walk the whole
    // table for the keys it did not foresee.
    runOnSession(connection, u"SET plan_cache_mode = force_custom_plan"_s);
    if (!m_readOnly)
        runOnSession(connection, u"CREATE TEMP TABLE IF NOT EXISTS SessionMarks (Num bigint PRIMARY KEY)"_s);
}

void PostgresEngine::restoreConnection(const Database &db) const
{
    if (!connectionIsBad(db.connection().driver()))
        return;
    // Let go while the old connection is still the driver's: the new one has none of them.
    db.forgetSession();
    QSqlDatabase connection = db.connection();
    connection.close();
    if (!open(connection))
        throw StoreError(
            describeFailure(u"08006"_s, connection.lastError().text().trimmed(), true, m_options.busyTimeoutMs, false));
    startSession(connection);
    if (!m_readOnly)
        runOnSession(connection, tableStatement(u"TempSelect"_s));
}

bool PostgresEngine::connectionLost(const Database &db) const
{
    return connectionIsBad(db.connection().driver());
}

QString PostgresEngine::lostRowsNote() const
{
    if (m_standby)
        return u"Основной сервер базы данных не отвечает: реестр читается с резервного сервера, изменения не "
               "сохраняются до возвращения основного. Отметки поиска и копии записей, сделанные до обрыва связи, "
               "потеряны вместе с прежним соединением: ничего не сохранено. Повторите поиск."_s;
    return u"Связь с сервером базы данных восстановлена, но отметки поиска и копии записей, "
           "сделанные до обрыва связи, потеряны вместе с прежним соединением: ничего не сохранено. "
           "Повторите поиск или «Редактировать»."_s;
}

void PostgresEngine::runOnSession(QSqlDatabase &connection, const QString &sql) const
{
    QSqlQuery query(connection);
    if (!query.exec(sql))
        throw StoreError(describe(query));
}

bool PostgresEngine::inTransaction(const Database &db) const
{
    PGconn *conn = connectionOf(db);
    const PGTransactionStatusType status = conn ? PQtransactionStatus(conn) : PQTRANS_UNKNOWN;
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

QString PostgresEngine::beginStatement(Lock lock) const
{
    return lock == Lock::Snapshot ? u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s : u"BEGIN"_s;
}

QString PostgresEngine::describe(const QSqlQuery &query) const
{
    endFailedTransaction(query);
    // A session that takes no writes misses its own tables only, which a write would need (42P01).
    const QString state = query.lastError().nativeErrorCode();
    const QString statement = query.lastQuery();
    // The server names the relation it misses, quoted as it folded it.
    const QString missing = query.lastError().databaseText();
    const bool sessionTable = missing.contains(u"\"tempselect\""_s) || missing.contains(u"sessionmarks\""_s);
    if (m_readOnly && !connectionIsBad(query.driver()) &&
        (state == u"25006"_s || (state == u"42P01"_s && sessionTable) || savesChanges(statement))) {
        // The server's own words only where it refused the write itself.
        const QString engineText = state == u"25006"_s ? query.lastError().databaseText().trimmed() : QString();
        const QString sentence = readOnlyNote() + u": изменения не сохраняются. Повторите, когда основной "
                                                  "сервер снова будет доступен."_s;
        return engineText.isEmpty() ? sentence : u"%1 (%2)"_s.arg(sentence, engineText);
    }
    return describeQuery(query, m_options.busyTimeoutMs);
}

bool PostgresEngine::execute(QSqlQuery &query, const QVariantList &binds) const
{
    requireStorable(binds, m_options.busyTimeoutMs);
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds[i]);
    if (query.exec())
        return true;
    // A statement kept from before the connection was made again is prepared once more.
    if (!isForgotten(query) || !query.prepare(query.lastQuery()))
        return false;
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds[i]);
    return query.exec();
}

bool PostgresEngine::isForgotten(const QSqlQuery &query)
{
    // Inside a transaction the failure has ended it: prepared again, the statement would be refused too.
    PGconn *conn = connectionOf(query.driver());
    return query.lastError().nativeErrorCode() == u"26000"_s && conn &&
           PQtransactionStatus(conn) == PQTRANS_IDLE;
}

QString PostgresEngine::operatorName(const Database &db) const
{
    QSqlQuery query = db.prepare(u"SELECT current_user"_s);
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toString() : QString();
}
