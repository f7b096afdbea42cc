#include "store/Database.h"

#include "store/PhoneKeys.h"
#include "store/RegisterOperations.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <sqlite3.h>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int busyTimeoutMs = 5000;

QString textArg(sqlite3_value *value)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(value)) : QString();
}

void resultText(sqlite3_context *context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    resultText(context, TextFold::caseFolded(textArg(argv[0])));
}

// An empty key is stored as null, as every field that holds nothing.
void stripFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const QString key = StripDigitSeparators(textArg(argv[0]));
    if (key.isEmpty())
        sqlite3_result_null(context);
    else
        resultText(context, key);
}

std::string_view utf8Arg(sqlite3_value *value)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

std::string_view trimControl(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

void phoneMatchFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_result_int(context, MatchPhoneList(trimControl(utf8Arg(argv[0])), utf8Arg(argv[1])) ? 1 : 0);
}

// What happened, in the operator's words; the engine's own text follows in brackets.
QString describeFailure(int code, const QString &engineText, int systemError = 0)
{
    // A write the system refused for want of room (a full disk, a quota, a file size limit).
    if ((code & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG))
        code = SQLITE_FULL;
    QString sentence;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        sentence = u"База данных занята другой программой дольше %1 с. Повторите действие позже."_s.arg(busyTimeoutMs / 1000);
        break;
    case SQLITE_READONLY:
        sentence = u"База данных открыта только для чтения: изменения не сохраняются."_s;
        break;
    case SQLITE_FULL:
        sentence = u"На диске нет места для базы данных: изменение не сохранено."_s;
        break;
    case SQLITE_CORRUPT:
        sentence = u"Файл базы данных повреждён."_s;
        break;
    case SQLITE_NOTADB:
        sentence = u"Файл не является базой данных."_s;
        break;
    case SQLITE_IOERR:
        sentence = u"Ошибка чтения или записи файла базы данных."_s;
        break;
    case SQLITE_CANTOPEN:
        sentence = u"Файл базы данных не открывается."_s;
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        sentence = u"Нет права на доступ к базе данных."_s;
        break;
    case SQLITE_NOMEM:
        sentence = u"Не хватает памяти для работы с базой данных."_s;
        break;
    case SQLITE_TOOBIG:
        sentence = u"Значение слишком велико для базы данных."_s;
        break;
    case SQLITE_CONSTRAINT:
        sentence = u"База данных отказалась сохранить изменение."_s;
        break;
    default:
        sentence = u"Ошибка базы данных."_s;
        break;
    }
    return engineText.isEmpty() ? sentence : u"%1 (%2)"_s.arg(sentence, engineText);
}

sqlite3 *handleOf(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString uniqueConnectionName()
{
    return u"register-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

Database::Database(const QString &directory)
    : m_directory(QDir(directory).absolutePath()), m_connectionName(uniqueConnectionName())
{
    const bool existed = QFileInfo::exists(filePath()) || QFileInfo(filePath()).isSymLink();
    try {
        open();
    } catch (...) {
        close();
        // A start that failed leaves no empty or half-made register behind it.
        if (!existed) {
            QFile::remove(filePath() + u"-journal"_s);
            QFile::remove(filePath());
        }
        throw;
    }
}

Database::~Database()
{
    close();
}

void Database::open()
{
    m_connection = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    if (!m_connection.isValid())
        throw StoreError(u"Драйвер SQLite для Qt не установлен."_s);
    const QFileInfo file(filePath());
    if (file.exists() && !file.isFile())
        throw StoreError(u"%1 не является файлом базы данных."_s.arg(filePath()));
    m_connection.setDatabaseName(filePath());
    // A register the user may not change is opened for reading only, so that browsing it never tries to
    // write (saving needs the directory too, for the rollback journal). A file whose mode grants nobody
    // writing counts as read-only even for a user the system lets write anyway.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (file.exists() && (access(QFile::encodeName(filePath()).constData(), W_OK) != 0 ||
                          access(QFile::encodeName(m_directory).constData(), W_OK) != 0 ||
                          !(file.permissions() & anyWrite)))
        m_connection.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    if (!m_connection.open())
        throw StoreError(u"Не удалось открыть базу данных %1. %2"_s.arg(
            filePath(), describeFailure(SQLITE_CANTOPEN, m_connection.lastError().text())));
    sqlite3_busy_timeout(handle(), busyTimeoutMs);
    sqlite3_extended_result_codes(handle(), 1);
    try {
        checkFile();
        exec(u"PRAGMA synchronous = FULL"_s);
        exec(u"PRAGMA cache_size = -16000"_s);
        registerFunctions();
        if (isReadOnly()) {
            checkTables();
            // The file cannot take the search's marks: this session keeps them beside it, in memory.
            exec(u"CREATE TEMP TABLE SessionMarks (Num INTEGER PRIMARY KEY)"_s);
        }
        else
            createMissing();
    } catch (const StoreError &error) {
        throw StoreError(u"Не удалось открыть базу данных %1. %2"_s.arg(filePath(), error.message()));
    }
}

void Database::close()
{
    if (m_connection.isOpen())
        m_connection.close();
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::filePath() const
{
    return QDir(m_directory).filePath(QString::fromUtf16(fileName));
}

QString Database::markedCondition() const
{
    return marksInMemory() ? u"Num IN (SELECT Num FROM temp.SessionMarks)"_s : u"Sel <> '0'"_s;
}

bool Database::isReadOnly() const
{
    return sqlite3_db_readonly(handle(), "main") == 1;
}

sqlite3 *Database::handle() const
{
    return handleOf(m_connection.driver());
}

void Database::checkFile()
{
    // Only reads: a file that is not a register, or is damaged, stays exactly as it was.
    QSqlQuery query(m_connection);
    if (!query.exec(u"PRAGMA schema_version"_s) || !query.exec(u"PRAGMA quick_check"_s))
        fail(query);
    QStringList problems;
    while (query.next()) {
        const QString line = query.value(0).toString();
        if (line != u"ok"_s)
            problems.append(line);
    }
    if (!problems.isEmpty())
        throw StoreError(describeFailure(SQLITE_CORRUPT, problems.mid(0, 5).join(u"; "_s)));
}

QStringList Database::tableNames() const
{
    QSqlQuery query = prepare(u"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"_s);
    execPrepared(query, {});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString().toLower());
    return names;
}

QStringList Database::columnsOf(const QString &table) const
{
    QSqlQuery query = prepare(u"SELECT name FROM pragma_table_info(?)"_s);
    execPrepared(query, {table});
    QStringList columns;
    while (query.next())
        columns.append(query.value(0).toString().toLower());
    return columns;
}

void Database::requireFields(const QString &table, const QStringList &columns) const
{
    for (const QString &field : Schema::find(table)->fields) {
        if (field != Schema::find(table)->idColumn && !columns.contains(field.toLower()))
            throw StoreError(u"В таблице %1 нет поля %2."_s.arg(table, field));
    }
}

void Database::checkTables()
{
    for (const Schema::Table &table : Schema::tables()) {
        const QStringList columns = columnsOf(table.name);
        if (columns.isEmpty())
            throw StoreError(u"В базе данных, открытой только для чтения, нет таблицы %1."_s.arg(table.name));
        requireFields(table.name, columns);
        for (const Schema::Order &order : table.orders) {
            if (!columns.contains(order.keyColumn.toLower()))
                throw StoreError(u"В таблице %1 нет поля %2."_s.arg(table.name, order.keyColumn));
        }
    }
}

void Database::createMissing()
{
    // Everything that can refuse the file is checked before anything is written to it.
    const QStringList existing = tableNames();
    if (!existing.isEmpty() && !existing.contains(u"agenstvo"_s))
        throw StoreError(u"Файл не является базой данных агентства: в нём есть другие таблицы, но нет таблицы Agenstvo."_s);
    for (const Schema::Table &table : Schema::tables()) {
        if (existing.contains(table.name.toLower()))
            requireFields(table.name, columnsOf(table.name));
    }
    // A failure on the way (a full disk) leaves the file as it was.
    Transaction transaction(*this, Transaction::Lock::Deferred, Transaction::OnFailure::RollBack);
    for (const Schema::Table &table : Schema::tables()) {
        if (!existing.contains(table.name.toLower())) {
            for (const QString &statement : table.createStatements)
                exec(statement);
            if (table.name == u"stat"_s)
                AddDefaultStatuses(*this);
            if (table.name == u"Agenstvo"_s)
                m_new = true;
            continue;
        }
        // An existing table keeps its rows; only what the store needs beside them is added.
        QStringList columns = columnsOf(table.name);
        addIdColumn(table, columns);
        for (const Schema::Order &order : table.orders) {
            if (!columns.contains(order.keyColumn.toLower()))
                exec(u"ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''"_s.arg(table.name, order.keyColumn));
        }
        if (!table.keyStampColumn.isEmpty() && !columns.contains(table.keyStampColumn.toLower()))
            exec(u"ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0"_s.arg(table.name, table.keyStampColumn));
        for (const QString &statement : table.createStatements.mid(1))
            exec(statement);
    }
    fillStaleKeys();
    transaction.commit();
}

// A table made before it had an id column of its own, its rows under the implicit rowid, is rebuilt as
// the store defines it now, its rows kept in their order (the start-up transaction makes it all or
// nothing). Its indexes are made afterwards with whatever else the table lacks. `columns` becomes the
// new table's.
void Database::addIdColumn(const Schema::Table &table, QStringList &columns)
{
    if (table.idColumn == u"rowid"_s || columns.contains(table.idColumn.toLower()))
        return;
    const QString kept = u"temp.%1_rows"_s.arg(table.name);
    exec(u"CREATE TABLE %1 AS SELECT * FROM main.%2 ORDER BY rowid"_s.arg(kept, table.name));
    exec(u"DROP TABLE main.%1"_s.arg(table.name));
    exec(table.createStatements.first());
    QStringList copied;
    for (const QString &column : columnsOf(table.name)) {
        if (column != table.idColumn.toLower() && columns.contains(column))
            copied.append(column);
    }
    exec(u"INSERT INTO main.%1 (%2) SELECT %2 FROM %3 ORDER BY rowid"_s.arg(table.name, copied.join(u", "_s), kept));
    exec(u"DROP TABLE %1"_s.arg(kept));
    columns = columnsOf(table.name);
}

void Database::fillStaleKeys()
{
    // Rows written by other programs carry no folded key yet, or one a trigger emptied when such a
    // program changed the field.
    for (const Schema::Table &table : Schema::tables()) {
        for (const Schema::Order &order : table.orders) {
            QSqlQuery query = prepare(u"SELECT %1, %2 FROM %3 WHERE %4 = '' AND ifnull(%2, '') <> ''"_s.arg(
                table.idColumn, order.field, table.name, order.keyColumn));
            execPrepared(query, {});
            QList<std::pair<qint64, QString>> stale;
            while (query.next())
                stale.append({query.value(0).toLongLong(), query.value(1).toString()});
            query.finish();
            for (const auto &[id, value] : stale) {
                exec(u"UPDATE %1 SET %2 = ? WHERE %3 = ?"_s.arg(table.name, order.keyColumn, table.idColumn),
                     {TextFold::sortKey(value), id});
            }
        }
    }
}

void Database::registerFunctions()
{
    sqlite3 *db = handle();
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    const bool ok = sqlite3_create_function_v2(db, "agv_casefold", 1, flags, nullptr, foldFunction, nullptr, nullptr,
                                               nullptr) == SQLITE_OK &&
                    sqlite3_create_function_v2(db, "agv_strip_digit_separators", 1, flags, nullptr, stripFunction,
                                               nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_create_function_v2(db, "agv_phone_match", 2, flags, nullptr, phoneMatchFunction,
                                               nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        fail(u"register functions"_s);
}

QString Database::resolveTable(const QString &name) const
{
    QString bare = name.trimmed();
    if (bare.endsWith(u".db"_s, Qt::CaseInsensitive))
        bare.chop(3);
    if (const Schema::Table *table = Schema::find(bare))
        return table->name;
    throw StoreError(u"Таблица \"%1\" не найдена."_s.arg(name));
}

QSqlQuery Database::prepare(const QString &sql) const
{
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query);
    return query;
}

void Database::execPrepared(QSqlQuery &query, const QVariantList &binds)
{
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds[i]);
    if (!query.exec())
        fail(query);
}

int Database::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = prepare(sql);
    execPrepared(query, binds);
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

void Database::fail(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    QString engineText = error.databaseText();
    if (engineText.isEmpty())
        engineText = error.driverText();
    sqlite3 *db = handleOf(query.driver());
    throw StoreError(describeFailure(isCode ? code : SQLITE_ERROR, engineText, db ? sqlite3_system_errno(db) : 0));
}

void Database::fail(const QString &what) const
{
    const char *message = sqlite3_errmsg(handle());
    throw StoreError(describeFailure(sqlite3_extended_errcode(handle()),
                                     u"%1: %2"_s.arg(what, QString::fromUtf8(message ? message : "")),
                                     sqlite3_system_errno(handle())));
}

void Database::rollBack()
{
    QSqlQuery query(m_connection);
    query.exec(u"ROLLBACK"_s);
}

Database::Transaction::Transaction(Database &db, Lock lock, OnFailure onFailure) : m_db(db), m_onFailure(onFailure)
{
    if (m_db.m_transactionDepth == 0) {
        m_db.exec(lock == Lock::Immediate ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
        m_open = true;
    }
    ++m_db.m_transactionDepth;
}

Database::Transaction::~Transaction()
{
    --m_db.m_transactionDepth;
    if (!m_open)
        return;
    if (m_onFailure == OnFailure::RollBack) {
        m_db.rollBack();
        return;
    }
    // What was saved before a failure stays saved: the register has no undo.
    QSqlQuery query(m_db.m_connection);
    if (!query.exec(u"COMMIT"_s))
        m_db.rollBack();
}

void Database::Transaction::commit()
{
    if (!m_open)
        return;
    m_open = false;
    QSqlQuery query(m_db.m_connection);
    if (!query.exec(u"COMMIT"_s)) {
        // A refused commit leaves the transaction open in the engine: end it, so that nothing stays
        // locked and no later save lands in a transaction that is never committed.
        m_db.rollBack();
        fail(query);
    }
}
