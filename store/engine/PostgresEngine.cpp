#include "store/engine/PostgresEngine.h"

#include "store/Database.h"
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

namespace {

// Long entries of a phone key are indexed by their first characters; the matching rule decides.
constexpr int entryPrefix = 200;
// Another operator's open save of the same row is waited for this long, as SQLite waits for its lock.
constexpr int lockTimeoutMs = 5000;
// The start-ups of several programs on one new register make its tables one after the other.
constexpr qint64 schemaLock = 0x41475653; // "AGVS"
// Of several programs starting on a register with missing order keys, one fills them.
constexpr qint64 keyFillLock = 0x4147564b; // "AGVK"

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

// What happened, in the operator's words; the engine's own text follows in brackets. A lost connection
// tells of a change not saved only when `saving` one.
QString describeFailure(const QString &state, const QString &engineText, bool connectionLost, bool saving = true)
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

// The characters up to ' ' that the matching rule trims from a stored key, as an SQL literal.
QString controlCharacters()
{
    QString literal = u"E'"_s;
    for (int c = 1; c <= 32; ++c)
        literal += u"\\x%1"_s.arg(c, 2, 16, QChar(u'0'));
    return literal + u"'"_s;
}

// The functions the schema needs: the entries of a phone key for its index, and the whole-entry rule of
// MatchPhoneList (the stored key trimmed of the characters up to ' ', the typed key as given).
//
// The entries are the trimmed key's pieces between ',' and '.', each cut to the entry's length: a key no
// longer than that is only split (the index drops repeated entries itself); a key trimmed to nothing has
// no entries, and no typed key matches it. The function is one expression, without a subquery and not
// STRICT, so that the server writes it into the statements and the index build in place of a call: the
// calls were most of what a bulk load spent.
QList<std::pair<QString, QString>> functionStatements()
{
    const QString trim = controlCharacters();
    const QString pieces = u"translate(btrim(key, %1), '.', ',')"_s.arg(trim);
    return {
        {u"agv_phone_entries"_s,
         u"CREATE FUNCTION agv_phone_entries(key text) RETURNS text[] LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
         "$$ SELECT CASE WHEN length(key) <= %1 THEN string_to_array(%2, ',') ELSE string_to_array("
         "regexp_replace(%2, '([^,]{%1})[^,]*', '\\1', 'g'), ',') END $$"_s.arg(entryPrefix).arg(pieces)},
        {u"agv_phone_match"_s,
         u"CREATE FUNCTION agv_phone_match(stored text, typed text) RETURNS boolean LANGUAGE plpgsql "
         "IMMUTABLE STRICT PARALLEL SAFE AS $$\n"
         "DECLARE s text := btrim(stored, %1); n int := length(typed); total int := length(s);\n"
         "  base int := 0; p int;\n"
         "BEGIN\n"
         "  IF n = 0 OR total = 0 THEN RETURN false; END IF;\n"
         "  LOOP\n"
         "    p := strpos(substr(s, base + 1), typed);\n"
         "    EXIT WHEN p = 0;\n"
         "    p := base + p;\n"
         "    IF (p = 1 OR substr(s, p - 1, 1) IN (',', '.'))\n"
         "       AND (p + n - 1 = total OR substr(s, p + n, 1) IN (',', '.')) THEN\n"
         "      RETURN true;\n"
         "    END IF;\n"
         "    base := p;\n"
         "  END LOOP;\n"
         "  RETURN false;\n"
         "END $$"_s.arg(trim)},
    };
}

QString tableStatement(const QString &table)
{
    if (table == u"Agenstvo"_s) {
        return u"CREATE TABLE Agenstvo (Num bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Teleph text, "
               "Status text, Name text, Address text, TelNoSpase text, Sel text, "
               "NameKey text COLLATE \"C\" NOT NULL DEFAULT '', TelephKey text COLLATE \"C\" NOT NULL DEFAULT '', "
               "StatusKey text COLLATE \"C\" NOT NULL DEFAULT '', KeyStamp bigint NOT NULL DEFAULT 0, "
               "RowVersion bigint NOT NULL DEFAULT 0)"_s;
    }
    if (table == u"stat"_s) {
        return u"CREATE TABLE stat (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Status text, "
               "StatusKey text COLLATE \"C\" NOT NULL DEFAULT '', KeyStamp bigint NOT NULL DEFAULT 0)"_s;
    }
    // The scratch copies are the operator's own: a table of the connection, gone with it.
    return u"CREATE TEMP TABLE IF NOT EXISTS TempSelect (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
           "Teleph2 text, Status2 text, Name2 text, AddressMemo2 text, TelNoSpase2 text, Sel2 text, NumOld text, "
           "VersionOld bigint NOT NULL DEFAULT 0)"_s;
}

// An index of a table as this engine makes it: its name, the statement, and how many columns it has.
struct IndexStatement
{
    QString name;
    QString statement;
    int columns = 1;
};

// The indexes of a table. An order's index holds the id after the key, so that it gives the rows of one
// key in id order, as the order wants them (SQLite's index holds the rowid so): without it the server
// sorts every row of the first key it meets, and those grow with the register.
QList<IndexStatement> indexStatements(const Schema::Table &table)
{
    QList<IndexStatement> indexes;
    for (const Schema::Order &order : table.orders)
        indexes.append({order.index.toLower(),
                        u"CREATE INDEX %1 ON %2 (%3, %4)"_s.arg(order.index, table.name, order.keyColumn,
                                                              table.idColumn),
                        2});
    // A filter of one key that keeps many rows (a status) gives them in another order without a sort.
    for (const Schema::FilteredOrder &order : table.filteredOrders)
        indexes.append({order.index.toLower(),
                        u"CREATE INDEX %1 ON %2 (%3, %4, %5)"_s.arg(order.index, table.name, order.filterKey,
                                                                  order.orderKey, table.idColumn),
                        3});
    if (table.name == u"Agenstvo"_s)
        indexes.append({u"telentrypos"_s,
                        u"CREATE INDEX TelEntryPos ON Agenstvo USING gin (agv_phone_entries(TelNoSpase))"_s, 1});
    return indexes;
}

// A field changed by another program, its row's KeyStamp left as it was, gets an empty key, which the
// next start fills in (as SQLite's triggers do).
QList<std::pair<QString, QString>> staleKeyStatements(const Schema::Table &table)
{
    if (table.keyStampColumn.isEmpty())
        return {};
    const QString function = u"agv_%1_stale_keys"_s.arg(table.name.toLower());
    QString body;
    for (const Schema::Order &order : table.orders)
        body += u"    IF NEW.%1 IS DISTINCT FROM OLD.%1 THEN NEW.%2 := ''; END IF;\n"_s.arg(order.field, order.keyColumn);
    return {{function, u"CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n"
                       "  IF NEW.%2 = OLD.%2 THEN\n%3  END IF;\n  RETURN NEW;\nEND $$"_s.arg(function,
                                                                                            table.keyStampColumn, body)},
            {function, u"CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()"_s.arg(
                           function, table.name)}};
}

// A change of a row's fields that leaves its version as it was (another program's write) moves it, as
// SQLite's trigger does; the store's own saves move it themselves.
QList<std::pair<QString, QString>> rowVersionStatements(const Schema::Table &table)
{
    if (table.rowVersionColumn.isEmpty())
        return {};
    const QString function = u"agv_%1_row_version"_s.arg(table.name.toLower());
    QStringList changed;
    for (const QString &field : table.versionedFields)
        changed.append(u"NEW.%1 IS DISTINCT FROM OLD.%1"_s.arg(field));
    return {{function, u"CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n"
                       "  IF NEW.%2 = OLD.%2 AND (%3) THEN\n    NEW.%2 := OLD.%2 + 1;\n  END IF;\n"
                       "  RETURN NEW;\nEND $$"_s.arg(function, table.rowVersionColumn, changed.join(u" OR "_s))},
            {function, u"CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()"_s.arg(
                           function, table.name)}};
}

bool hasFunction(const Database &db, const QString &name)
{
    return exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_proc WHERE proname = ? AND pronamespace = "
                      "current_schema()::regnamespace)"_s, {name});
}

bool hasTrigger(const Database &db, const QString &name, const QString &table)
{
    return exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = ? AND tgrelid = to_regclass(?))"_s,
                  {name, table.toLower()});
}

bool hasIndex(const Database &db, const QString &name)
{
    return exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
                      "indexname = ?)"_s, {name});
}

// The index is there with the columns this engine gives it (a register made by an older version has
// its order indexes without the id).
bool hasIndex(const Database &db, const IndexStatement &index)
{
    return exists(db, u"SELECT EXISTS (SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE "
                      "c.relname = ? AND c.relnamespace = current_schema()::regnamespace AND i.indnatts = ?)"_s,
                  {index.name, index.columns});
}

void completeFunctions(Database &db)
{
    for (const auto &[name, statement] : functionStatements()) {
        if (!hasFunction(db, name))
            run(db, statement);
    }
}

void completeSchemaOf(Database &db, const Schema::Table &table)
{
    for (const QList<std::pair<QString, QString>> &trigger : {staleKeyStatements(table), rowVersionStatements(table)}) {
        if (trigger.isEmpty())
            continue;
        if (!hasFunction(db, trigger[0].first))
            run(db, trigger[0].second);
        if (!hasTrigger(db, trigger[1].first, table.name))
            run(db, trigger[1].second);
    }
    for (const IndexStatement &index : indexStatements(table)) {
        if (hasIndex(db, index))
            continue;
        if (hasIndex(db, index.name))
            run(db, u"DROP INDEX %1"_s.arg(index.name));
        run(db, index.statement);
    }
}

void lockSchema(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT pg_advisory_xact_lock(?)"_s);
    Database::execPrepared(query, {schemaLock});
}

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

} // namespace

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

namespace {

// Rows sent with COPY … FROM STDIN in its text format: each value escaped as that format wants it, never
// part of a statement.
class CopyIn final : public Engine::BulkInsert
{
public:
    static constexpr qsizetype sendAt = 1 << 20;

    CopyIn(Database &db, const QString &table, const QStringList &columns) : m_conn(connectionOf(db))
    {
        if (!m_conn)
            throw StoreError(describeFailure(u"08006"_s, {}, true));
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
        PostgresEngine::requireStorable(row);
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
        throw StoreError(describeFailure(state, text.trimmed(), PQstatus(m_conn) == CONNECTION_BAD));
    }

    PGconn *m_conn;
    QByteArray m_buffer;
    bool m_open = true;
};

} // namespace

std::unique_ptr<Engine::BulkInsert> PostgresEngine::bulkInsert(Database &db, const QString &table,
                                                               const QStringList &columns) const
{
    return std::make_unique<CopyIn>(db, table, columns);
}

qint64 PostgresEngine::lastIssuedId(const Database &db, const Schema::Table &table) const
{
    // The table's own sequence only: a look through every sequence of the database meets other schemas,
    // those the operator has no rights on and those another session is dropping meanwhile.
    QSqlQuery query = db.prepare(u"SELECT greatest(coalesce((SELECT max(%1) FROM %2), 0), coalesce("
                                 "pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), 0))"_s.arg(
                                     table.idColumn, table.name));
    Database::execPrepared(query, {table.name.toLower(), table.idColumn.toLower()});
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

// The planner learns of the new rows, and the entry index takes in the entries COPY left in its pending
// list, which every search would otherwise read through.
void PostgresEngine::afterBulkLoad(Database &db) const
{
    run(db, u"VACUUM (ANALYZE) Agenstvo"_s);
    run(db, u"ANALYZE stat"_s);
}

QStringList PostgresEngine::tableNames(const Database &db) const
{
    QSqlQuery query = db.prepare(u"SELECT tablename FROM pg_tables WHERE schemaname = current_schema()"_s);
    Database::execPrepared(query, {});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString().toLower());
    return names;
}

QStringList PostgresEngine::columnsOf(const Database &db, const QString &table) const
{
    QSqlQuery query = db.prepare(u"SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                                 "AND NOT attisdropped ORDER BY attnum"_s);
    Database::execPrepared(query, {table.toLower()});
    QStringList columns;
    while (query.next())
        columns.append(query.value(0).toString().toLower());
    return columns;
}

void PostgresEngine::createTable(Database &db, const Schema::Table &table)
{
    if (table.name == u"TempSelect"_s) {
        run(db, tableStatement(table.name));
        return;
    }
    lockSchema(db);
    if (table.name == u"Agenstvo"_s)
        completeFunctions(db);
    run(db, tableStatement(table.name));
    completeSchemaOf(db, table);
}

void PostgresEngine::completeTable(Database &db, const Schema::Table &table)
{
    if (table.name == u"TempSelect"_s)
        return;
    // Only what is missing is made: a statement on the table would wait for every operator's save.
    const QStringList columns = columnsOf(db, table.name);
    bool complete = columns.contains(table.idColumn.toLower()) &&
                    (table.keyStampColumn.isEmpty() || columns.contains(table.keyStampColumn.toLower())) &&
                    (table.rowVersionColumn.isEmpty() || columns.contains(table.rowVersionColumn.toLower()));
    for (const Schema::Order &order : table.orders)
        complete = complete && columns.contains(order.keyColumn.toLower());
    if (table.name == u"Agenstvo"_s) {
        for (const auto &function : functionStatements())
            complete = complete && hasFunction(db, function.first);
    }
    for (const QList<std::pair<QString, QString>> &trigger : {staleKeyStatements(table), rowVersionStatements(table)}) {
        if (!trigger.isEmpty())
            complete = complete && hasTrigger(db, trigger[1].first, table.name);
    }
    for (const IndexStatement &index : indexStatements(table))
        complete = complete && hasIndex(db, index);
    if (complete)
        return;
    lockSchema(db);
    if (!columns.contains(table.idColumn.toLower()))
        run(db, u"ALTER TABLE %1 ADD COLUMN %2 bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s.arg(
                    table.name, table.idColumn));
    for (const Schema::Order &order : table.orders) {
        if (!columns.contains(order.keyColumn.toLower()))
            run(db, u"ALTER TABLE %1 ADD COLUMN %2 text COLLATE \"C\" NOT NULL DEFAULT ''"_s.arg(table.name,
                                                                                                 order.keyColumn));
    }
    if (!table.keyStampColumn.isEmpty() && !columns.contains(table.keyStampColumn.toLower()))
        run(db, u"ALTER TABLE %1 ADD COLUMN %2 bigint NOT NULL DEFAULT 0"_s.arg(table.name, table.keyStampColumn));
    if (!table.rowVersionColumn.isEmpty() && !columns.contains(table.rowVersionColumn.toLower()))
        run(db, u"ALTER TABLE %1 ADD COLUMN %2 bigint NOT NULL DEFAULT 0"_s.arg(table.name, table.rowVersionColumn));
    if (table.name == u"Agenstvo"_s)
        completeFunctions(db);
    completeSchemaOf(db, table);
}

QString PostgresEngine::idColumnOf(const Database &, const Schema::Table &table) const
{
    return table.idColumn;
}

// The keys are folded in C++, as every save folds them, a batch of rows at a time. The program that
// starts while another fills them opens meanwhile; rows it meets held by an operator's save keep their
// empty keys for the next start.
void PostgresEngine::fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                                   qint64 rows)
{
    if (!exists(db, u"SELECT pg_try_advisory_xact_lock(?)"_s, {keyFillLock}))
        return;
    for (const Schema::Order *order : orders)
        fillKeysOf(db, table, *order, rows);
}

void PostgresEngine::fillKeysOf(Database &db, const Schema::Table &table, const Schema::Order &order, qint64 rows)
{
    const QString stale = Database::staleKeyCondition(order);
    Progress *progress = db.openingProgress();
    if (progress)
        progress->begin(u"Заполнение ключей сортировки таблицы %1…"_s.arg(table.name), rows);
    QSqlQuery select =
        db.prepare(u"SELECT %1, %2 FROM %3 WHERE %4 AND %1 > ? ORDER BY %1 LIMIT 5000 FOR UPDATE "
                   "SKIP LOCKED"_s.arg(table.idColumn, order.field, table.name, stale));
    QSqlQuery update = db.prepare(u"UPDATE %1 SET %2 = ? WHERE %3 = ?"_s.arg(table.name, order.keyColumn,
                                                                            table.idColumn));
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    for (;;) {
        Database::execPrepared(select, {after});
        QList<std::pair<qint64, QString>> batch;
        while (select.next())
            batch.append({select.value(0).toLongLong(), select.value(1).toString()});
        select.finish();
        if (batch.isEmpty())
            break;
        for (const auto &[id, value] : batch) {
            Database::execPrepared(update, {TextFold::sortKey(value), id});
            update.finish();
        }
        after = batch.last().first;
        done += batch.size();
        if (progress && !progress->advance(std::min(done, rows)))
            throw WorkCancelled();
    }
}

QString PostgresEngine::markedCondition(bool) const
{
    return u"Num IN (SELECT Num FROM pg_temp.SessionMarks)"_s;
}

QString PostgresEngine::addSessionMarksStatement(const QString &selectNums) const
{
    return u"INSERT INTO pg_temp.SessionMarks (Num) %1 ON CONFLICT DO NOTHING"_s.arg(selectNums);
}

QString PostgresEngine::clearSessionMarksStatement() const
{
    return u"DELETE FROM pg_temp.SessionMarks"_s;
}

// Simple case mapping both ways folds as Qt's case folding does for the letters of every alphabet.
QString PostgresEngine::foldedExpression(const QString &column) const
{
    return m_icu ? u"lower(upper(%1 COLLATE \"und-x-icu\"))"_s.arg(column) : u"lower(upper(%1))"_s.arg(column);
}

QString PostgresEngine::phoneKeyExpression(const QString &phoneColumn) const
{
    return u"nullif(replace(replace(%1, '-', ''), ' ', ''), '')"_s.arg(phoneColumn);
}

// The register's rows are found through the index of their keys' entries, by the longest piece of the
// typed key; other tables by strpos(). The whole-entry rule decides in the end.
Engine::Condition PostgresEngine::phoneMatchCondition(const QString &table, const QString &keyColumn,
                                                      const QString &typedKey) const
{
    if (table == u"Agenstvo"_s && keyColumn == u"TelNoSpase"_s) {
        return {u"agv_phone_entries(TelNoSpase) @> ARRAY[left(CAST(? AS text), %1)] AND "
                "agv_phone_match(TelNoSpase, CAST(? AS text))"_s.arg(entryPrefix),
                {LongestEntry(typedKey), typedKey}};
    }
    return {u"strpos(%1, CAST(? AS text)) > 0 AND agv_phone_match(%1, CAST(? AS text))"_s.arg(keyColumn),
            {typedKey, typedKey}};
}

// The rows that may hold the bound text as an entry, through the server's index of entries.
QString PostgresEngine::entryRowsStatement() const
{
    return u"SELECT Num, Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo "
           "WHERE agv_phone_entries(TelNoSpase) @> ARRAY[left(CAST(? AS text), %1)] ORDER BY Num"_s.arg(entryPrefix);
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

namespace {

// The checks of a register on the server, reading only, on a connection of the check's own.
void checkServerRegister(QSqlQuery &query, FullCheck &check)
{
    const auto failed = [&] {
        check.verdict = FullCheck::Verdict::Unreadable;
        check.problems.append(PostgresEngine::describe(query));
    };
    if (!query.exec(u"SET default_transaction_read_only = on"_s)) {
        failed();
        return;
    }
    for (const QString &table : {u"Agenstvo"_s, u"stat"_s}) {
        if (!query.prepare(u"SELECT lower(attname) FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                           "AND NOT attisdropped"_s)) {
            failed();
            return;
        }
        query.bindValue(0, table.toLower());
        if (!query.exec()) {
            failed();
            return;
        }
        QStringList columns;
        while (query.next())
            columns.append(query.value(0).toString());
        if (columns.isEmpty()) {
            check.verdict = FullCheck::Verdict::NotRegister;
            check.problems.append(u"В базе данных нет таблицы %1: это не база данных агентства."_s.arg(table));
            return;
        }
        for (const QString &field : Schema::find(table)->fields) {
            if (!columns.contains(field.toLower())) {
                check.verdict = FullCheck::Verdict::NotRegister;
                check.problems.append(u"В таблице %1 нет поля %2."_s.arg(table, field));
            }
        }
    }
    if (!check.problems.isEmpty())
        return;
    // An index whose build was interrupted is left invalid: the server no longer keeps it.
    if (!query.exec(u"SELECT indexrelid::regclass::text FROM pg_index WHERE indrelid IN "
                    "(to_regclass('agenstvo'), to_regclass('stat')) AND NOT (indisvalid AND indisready)"_s)) {
        failed();
        return;
    }
    while (query.next())
        check.problems.append(u"Индекс %1 на сервере недействителен: его нужно построить заново (REINDEX)."_s.arg(
            query.value(0).toString()));
    if (!query.exec(u"SELECT (SELECT count(*) FROM Agenstvo), pg_total_relation_size('agenstvo') + "
                    "pg_total_relation_size('stat')"_s) ||
        !query.next()) {
        failed();
        return;
    }
    check.rows = query.value(0).toLongLong();
    check.bytes = query.value(1).toLongLong();
    check.verdict = check.problems.isEmpty() ? FullCheck::Verdict::Sound : FullCheck::Verdict::Damaged;
}

} // namespace

FullCheck PostgresEngine::fullCheck() const
{
    FullCheck check;
    check.onServer = true;
    check.location = m_location;
    const QString name = u"check-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(driverName(), name);
        setUp(connection, m_connectionString);
        if (!connection.open()) {
            check.verdict = FullCheck::Verdict::Unreadable;
            check.problems.append(refusalOf(connection.lastError()));
        } else {
            const QString reached = locationOf(connection);
            if (!reached.isEmpty())
                check.location = reached;
            QSqlQuery query(connection);
            checkServerRegister(query, check);
            query = QSqlQuery();
        }
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}
