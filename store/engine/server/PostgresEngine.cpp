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

namespace {

// The connection string (key=value pairs or a URI) as libpq reads it, each setting quoted for the Qt
// driver, which hands its connect options to libpq as they are; libpq's own defaults fill in the rest.
QString connectOptions(const QString &connectionString)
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
    bool timeout = false, application = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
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
    return settings.join(u' ');
}

} // namespace

namespace serverengine {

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

// Whether the statement changes what the register keeps; the session's search marks are not kept.
bool savesChanges(const QString &statement)
{
    static const QStringList writes{u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s, u"COPY"_s, u"COMMIT"_s, u"END"_s};
    const QString head = statement.trimmed().section(u' ', 0, 0).toUpper();
    return writes.contains(head) && !statement.contains(u"SessionMarks"_s, Qt::CaseInsensitive);
}

QString describeFailure(const QString &state, const QString &engineText, bool connectionLost, bool saving)
{
    QString sentence;
    const QString kind = state.left(2);
    if ((connectionLost || kind == u"08"_s || state == u"57P01"_s || state == u"57P02"_s || state == u"57P03"_s) &&
        saving)
        sentence = u"Нет связи с сервером базы данных: изменение не сохранено. Повторите действие, когда сервер "
                   "станет доступен."_s;
    else if (connectionLost || kind == u"08"_s || state == u"57P01"_s || state == u"57P02"_s || state == u"57P03"_s)
        sentence = u"Нет связи с сервером базы данных. Повторите действие, когда сервер станет доступен."_s;
    else if (kind == u"28"_s)
        sentence = u"Сервер базы данных отказал во входе: проверьте имя пользователя и пароль (~/.pgpass)."_s;
    else if (state == u"3D000"_s)
        sentence = u"На сервере нет такой базы данных."_s;
    else if (state == u"42501"_s)
        sentence = u"Нет права на доступ к базе данных на сервере."_s;
    else if (state == u"55P03"_s)
        sentence = u"Запись занята другой программой или другим оператором дольше %1 с. Повторите действие "
                   "позже."_s.arg(lockTimeoutMs / 1000);
    else if (state == u"40001"_s || state == u"40P01"_s)
        sentence = u"Изменение столкнулось с изменением другого оператора и не сохранено. Повторите действие."_s;
    else if (state == u"25006"_s)
        sentence = u"База данных открыта только для чтения: изменения не сохраняются."_s;
    else if (state == u"53100"_s)
        sentence = u"На сервере нет места для базы данных: изменение не сохранено."_s;
    else if (state == u"53200"_s)
        sentence = u"Серверу базы данных не хватает памяти."_s;
    else if (state == u"22021"_s || state == u"22P05"_s)
        sentence = u"Сервер базы данных не хранит такой текст (символ с кодом 0): изменение не сохранено."_s;
    else if (state == u"54000"_s)
        sentence = u"Значение слишком велико для базы данных."_s;
    else if (kind == u"23"_s)
        sentence = u"База данных отказалась сохранить изменение."_s;
    else if (state == u"XX001"_s || state == u"XX002"_s)
        sentence = u"База данных на сервере повреждена."_s;
    else
        sentence = u"Ошибка базы данных."_s;
    return engineText.isEmpty() ? sentence : u"%1 (%2)"_s.arg(sentence, engineText);
}

// A statement of the schema or of the session, run as it is: the server prepares no DDL.
void run(QSqlDatabase &connection, const QString &sql)
{
    QSqlQuery query(connection);
    if (!query.exec(sql))
        Database::fail(query);
}

void run(Database &db, const QString &sql)
{
    run(db.connection(), sql);
}

bool exists(const Database &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = db.prepare(sql);
    Database::execPrepared(query, binds);
    return query.next() && query.value(0).toBool();
}

void setUp(QSqlDatabase &connection, const QString &connectionString)
{
    connection.setConnectOptions(connectOptions(connectionString));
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

PostgresEngine::PostgresEngine(QString connectionString) : m_connectionString(std::move(connectionString))
{
    // Named before connecting, from the connection string and libpq's defaults (the PG* variables).
    QString host, port, database, service;
    const QByteArray info = m_connectionString.toUtf8();
    char *error = nullptr;
    PQconninfoOption *given = PQconninfoParse(info.constData(), &error);
    PQfreemem(error);
    PQconninfoOption *defaults = PQconndefaults();
    const auto pick = [&](const char *keyword) {
        for (PQconninfoOption *options : {given, defaults}) {
            for (PQconninfoOption *o = options; o && o->keyword; ++o) {
                if (qstrcmp(o->keyword, keyword) == 0 && o->val && *o->val)
                    return QString::fromUtf8(o->val);
            }
        }
        return QString();
    };
    host = pick("host");
    port = pick("port");
    database = pick("dbname");
    service = pick("service");
    PQconninfoFree(given);
    PQconninfoFree(defaults);
    if (host.isEmpty() || host.startsWith(u'/'))
        host = u"localhost"_s;
    m_location = u"сервер %1:%2, база %3"_s.arg(host, port.isEmpty() ? u"5432"_s : port,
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
    setUp(connection, m_connectionString);
    if (!connection.open())
        throw StoreError(refusalOf(connection.lastError()));
    QSqlQuery icu(connection);
    m_icu = icu.exec(u"SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu'"_s) && icu.next();
    refineLocation(connection);
    startSession(connection);
}

void PostgresEngine::refineLocation(QSqlDatabase &connection)
{
    const QString location = locationOf(connection);
    if (!location.isEmpty())
        m_location = location;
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
    run(connection, u"SET client_min_messages = warning"_s);
    run(connection, u"SET lock_timeout = %1"_s.arg(lockTimeoutMs));
    // The register's statements read a few rows by an index. The entry index has no element statistics
    // (its entries are nearly all unique), so the planner takes a seek of it for 0.5 % of the table and
    // starts parallel workers, whose start costs some 20 ms against the seek's fraction of one.
    run(connection, u"SET max_parallel_workers_per_gather = 0"_s);
    // Statements stay prepared for the session (Database::kept); each run is still planned for its own
    // values, as a statement prepared anew would be: a plan made once for any key could walk the whole
    // table for the keys it did not foresee.
    run(connection, u"SET plan_cache_mode = force_custom_plan"_s);
    run(connection, u"CREATE TEMP TABLE IF NOT EXISTS SessionMarks (Num bigint PRIMARY KEY)"_s);
}

// Rows written into an empty register (a copy onto the server): its indexes are dropped inside the
// transaction and built at its end, each in one sort, instead of taking in every row as it comes; a
// rollback brings them back as they were. Meanwhile the transaction holds the table to itself, which an
// empty register can afford; one with rows keeps its indexes, so that other operators go on working.
void PostgresEngine::deferEntryUpkeep(Database &db, bool orderIndexes)
{
    if (!orderIndexes || exists(db, u"SELECT EXISTS (SELECT 1 FROM Agenstvo)"_s, {}))
        return;
    for (const IndexStatement &index : indexStatements(*Schema::find(u"Agenstvo"_s))) {
        if (hasIndex(db, index.name))
            run(db, u"DROP INDEX %1"_s.arg(index.name));
    }
    m_indexesSetAside = true;
}

void PostgresEngine::completeDeferredUpkeep(Database &db)
{
    if (!std::exchange(m_indexesSetAside, false))
        return;
    run(db, u"SET LOCAL maintenance_work_mem = '256MB'"_s);
    for (const IndexStatement &index : indexStatements(*Schema::find(u"Agenstvo"_s)))
        run(db, index.statement);
}

void PostgresEngine::restoreConnection(const Database &db) const
{
    if (!connectionIsBad(db.connection().driver()))
        return;
    // Let go while the old connection is still the driver's: the new one has none of them.
    const bool lostRows = db.forgetSession();
    QSqlDatabase connection = db.connection();
    connection.close();
    if (!connection.open())
        throw StoreError(describeFailure(u"08006"_s, connection.lastError().text().trimmed(), true, false));
    // The operator's marks and copies were the lost connection's: the new one starts without any, and a
    // command that would go on with them (a write-back of copies now gone) is not reported done.
    startSession(connection);
    run(connection, tableStatement(u"TempSelect"_s));
    if (lostRows)
        throw StoreError(
            u"Связь с сервером базы данных восстановлена, но отметки поиска и копии записей, "
            "сделанные до обрыва связи, потеряны вместе с прежним соединением: ничего не сохранено. "
            "Повторите поиск или «Редактировать»."_s);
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

// A shared register is backed up by its server, never into files beside one operator's program.
void PostgresEngine::writeBackup(Database &, const QString &, Progress *) const
{
    throw StoreError(u"Резервные копии общего реестра делает сервер базы данных."_s);
}

void PostgresEngine::checkBackup(const QString &) const
{
    throw StoreError(u"Резервные копии общего реестра делает сервер базы данных."_s);
}

void PostgresEngine::restoreBackup(Database &, const QString &) const
{
    throw StoreError(u"Резервные копии общего реестра делает сервер базы данных."_s);
}

qint64 PostgresEngine::backupRows(const QString &) const
{
    throw StoreError(u"Резервные копии общего реестра делает сервер базы данных."_s);
}

// The server's planner weighs its indexes by the statistics it keeps: the expression goes as it is.
QString PostgresEngine::unindexed(const QString &expression) const
{
    return expression;
}

// Qt's driver decodes a text as QString::fromUtf8 does, which drops a first U+FEFF.
QString PostgresEngine::wholeText(const QString &expression) const
{
    return u"convert_to(%1, 'UTF8')"_s.arg(expression);
}

QString PostgresEngine::differCondition(const QString &a, const QString &b) const
{
    return u"%1 IS DISTINCT FROM %2"_s.arg(a, b);
}

// The key columns compare in the "C" collation: UTF-8 bytes, which is code point order.
bool PostgresEngine::keyPrecedes(const QString &a, const QString &b) const
{
    const QList<uint> ka = a.toUcs4();
    const QList<uint> kb = b.toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

QString PostgresEngine::describe(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    QString engineText = error.databaseText().trimmed();
    if (engineText.isEmpty())
        engineText = error.driverText().trimmed();
    return describeFailure(error.nativeErrorCode(), engineText, connectionIsBad(query.driver()),
                           savesChanges(query.lastQuery()));
}

void PostgresEngine::requireStorable(const QVariantList &binds)
{
    for (const QVariant &value : binds) {
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(u'\0')))
            throw StoreError(describeFailure(u"22021"_s, {}, false));
    }
}

void PostgresEngine::endFailedTransaction(const QSqlQuery &query)
{
    PGconn *conn = connectionOf(query.driver());
    if (!conn)
        return;
    // The driver reads a statement's first result and leaves the rest for its next statement: until then
    // the connection counts as busy, and the failed transaction would go on refusing every statement.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        while (PGresult *rest = PQgetResult(conn))
            PQclear(rest);
    }
    if (PQtransactionStatus(conn) == PQTRANS_INERROR)
        PQclear(PQexec(conn, "ROLLBACK"));
}

bool PostgresEngine::isForgotten(const QSqlQuery &query)
{
    // Inside a transaction the failure has ended it: prepared again, the statement would be refused too.
    PGconn *conn = connectionOf(query.driver());
    return query.lastError().nativeErrorCode() == u"26000"_s && conn &&
           PQtransactionStatus(conn) == PQTRANS_IDLE;
}
