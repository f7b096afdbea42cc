#include "store/SqliteEngine.h"

#include "store/Database.h"
#include "store/PhoneKeys.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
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

void sortKeyFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    resultText(context, TextFold::sortKey(textArg(argv[0])));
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

// The tables as this engine stores them: the table first, then its indexes, each safe to run again.
QStringList tableStatements(const QString &table)
{
    if (table == u"Agenstvo"_s) {
        return {u"CREATE TABLE Agenstvo (Num INTEGER PRIMARY KEY AUTOINCREMENT, Teleph TEXT, Status TEXT, "
                "Name TEXT, Address TEXT, TelNoSpase TEXT, Sel TEXT, NameKey TEXT NOT NULL DEFAULT '', "
                "TelephKey TEXT NOT NULL DEFAULT '', StatusKey TEXT NOT NULL DEFAULT '', "
                "KeyStamp INTEGER NOT NULL DEFAULT 0)"_s,
                u"CREATE INDEX IF NOT EXISTS NamePos ON Agenstvo (NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS TelephPos ON Agenstvo (TelephKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusPos ON Agenstvo (StatusKey)"_s,
                // A status filter keeps many rows: these give its rows in the other orders without a sort.
                u"CREATE INDEX IF NOT EXISTS StatusNamePos ON Agenstvo (StatusKey, NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusTelephPos ON Agenstvo (StatusKey, TelephKey)"_s,
                // The rows a search marked, and the rows added since marks were last cleared: both few, so
                // the selection query and the clearing of marks never walk the whole register.
                u"CREATE INDEX IF NOT EXISTS SelMarked ON Agenstvo (Num) WHERE Sel <> '0'"_s,
                u"CREATE INDEX IF NOT EXISTS SelUnset ON Agenstvo (Num) WHERE Sel IS NULL"_s};
    }
    if (table == u"TempSelect"_s) {
        // AUTOINCREMENT: an id is never handed out again, also after "DELETE FROM TempSelect", so a copy
        // made later is never taken for one that was emptied away.
        return {u"CREATE TABLE TempSelect (id INTEGER PRIMARY KEY AUTOINCREMENT, Teleph2 TEXT, Status2 TEXT, "
                "Name2 TEXT, AddressMemo2 TEXT, TelNoSpase2 TEXT, Sel2 TEXT, NumOld TEXT)"_s};
    }
    if (table == u"stat"_s) {
        return {u"CREATE TABLE stat (id INTEGER PRIMARY KEY AUTOINCREMENT, Status TEXT, "
                "StatusKey TEXT NOT NULL DEFAULT '', KeyStamp INTEGER NOT NULL DEFAULT 0)"_s,
                u"CREATE INDEX IF NOT EXISTS st ON stat (StatusKey)"_s};
    }
    return {};
}

// The indexes of a table with the column among their columns: name and creating statement.
QList<std::pair<QString, QString>> indexesOver(const QString &table, const QString &column)
{
    static const QString prefix = u"CREATE INDEX IF NOT EXISTS "_s;
    QList<std::pair<QString, QString>> indexes;
    for (const QString &statement : tableStatements(table)) {
        if (!statement.startsWith(prefix))
            continue;
        const qsizetype open = statement.indexOf(u'(');
        const qsizetype close = statement.indexOf(u')', open);
        const QStringList columns = statement.mid(open + 1, close - open - 1).split(u',');
        if (std::any_of(columns.cbegin(), columns.cend(), [&](const QString &c) { return c.trimmed() == column; }))
            indexes.append({statement.mid(prefix.size()).section(u' ', 0, 0), statement});
    }
    return indexes;
}

// Plain SQL the sqlite3 shell runs too: a field changed without its key leaves the key empty, for the
// next start to fill in.
QStringList staleKeyTriggers(const Schema::Table &table)
{
    QStringList statements;
    if (table.keyStampColumn.isEmpty())
        return statements;
    for (const Schema::Order &order : table.orders) {
        statements.append(u"CREATE TRIGGER IF NOT EXISTS %3%1Stale AFTER UPDATE OF %2 ON %3 "
                          "WHEN NEW.%4 IS OLD.%4 AND NEW.%2 IS NOT OLD.%2 "
                          "BEGIN UPDATE %3 SET %1 = '' WHERE %5 = NEW.%5; END"_s.arg(
                              order.keyColumn, order.field, table.name, table.keyStampColumn, table.idColumn));
    }
    return statements;
}

} // namespace

SqliteEngine::SqliteEngine(QString filePath) : m_filePath(std::move(filePath))
{
    m_existed = QFileInfo::exists(m_filePath) || QFileInfo(m_filePath).isSymLink();
}

QString SqliteEngine::driverName() const
{
    return u"QSQLITE"_s;
}

void SqliteEngine::connect(Database &db, QSqlDatabase &connection)
{
    const QFileInfo file(m_filePath);
    if (file.exists() && !file.isFile())
        throw StoreError(u"%1 не является файлом базы данных."_s.arg(m_filePath));
    connection.setDatabaseName(m_filePath);
    // A register the user may not change is opened for reading only, so that browsing it never tries to
    // write (saving needs the directory too, for the rollback journal). A file whose mode grants nobody
    // writing counts as read-only even for a user the system lets write anyway.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (file.exists() && (access(QFile::encodeName(m_filePath).constData(), W_OK) != 0 ||
                          access(QFile::encodeName(file.absolutePath()).constData(), W_OK) != 0 ||
                          !(file.permissions() & anyWrite)))
        connection.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    if (!connection.open())
        throw StoreError(describeFailure(SQLITE_CANTOPEN, connection.lastError().text()));
    sqlite3_busy_timeout(handle(db), busyTimeoutMs);
    sqlite3_extended_result_codes(handle(db), 1);
    checkFile(db);
    db.exec(u"PRAGMA synchronous = FULL"_s);
    db.exec(u"PRAGMA cache_size = -16000"_s);
    registerFunctions(db);
}

void SqliteEngine::abandon()
{
    // A start that failed leaves no empty or half-made register behind it.
    if (!m_existed) {
        QFile::remove(m_filePath + u"-journal"_s);
        QFile::remove(m_filePath);
    }
}

void SqliteEngine::checkFile(Database &db)
{
    // Only reads: a file that is not a register, or is damaged, stays exactly as it was.
    QSqlQuery query(db.connection());
    if (!query.exec(u"PRAGMA schema_version"_s) || !query.exec(u"PRAGMA quick_check"_s))
        throw StoreError(describe(query));
    QStringList problems;
    while (query.next()) {
        const QString line = query.value(0).toString();
        if (line != u"ok"_s)
            problems.append(line);
    }
    if (!problems.isEmpty())
        throw StoreError(describeFailure(SQLITE_CORRUPT, problems.mid(0, 5).join(u"; "_s)));
}

void SqliteEngine::registerFunctions(Database &db)
{
    sqlite3 *h = handle(db);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    const bool ok =
        sqlite3_create_function_v2(h, "agv_casefold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr) ==
            SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_sort_key", 1, flags, nullptr, sortKeyFunction, nullptr, nullptr,
                                   nullptr) == SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_strip_digit_separators", 1, flags, nullptr, stripFunction, nullptr,
                                   nullptr, nullptr) == SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_phone_match", 2, flags, nullptr, phoneMatchFunction, nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
    if (!ok) {
        const char *message = sqlite3_errmsg(h);
        throw StoreError(describeFailure(sqlite3_extended_errcode(h), QString::fromUtf8(message ? message : "")));
    }
}

bool SqliteEngine::isReadOnly(const Database &db) const
{
    return sqlite3_db_readonly(handle(db), "main") == 1;
}

bool SqliteEngine::inTransaction(const Database &db) const
{
    return sqlite3_get_autocommit(handle(db)) == 0;
}

QString SqliteEngine::beginStatement(Lock lock) const
{
    return lock == Lock::Immediate ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s;
}

QStringList SqliteEngine::tableNames(const Database &db) const
{
    QSqlQuery query =
        db.prepare(u"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"_s);
    Database::execPrepared(query, {});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString().toLower());
    return names;
}

QStringList SqliteEngine::columnsOf(const Database &db, const QString &table) const
{
    QSqlQuery query = db.prepare(u"SELECT name FROM pragma_table_info(?)"_s);
    Database::execPrepared(query, {table});
    QStringList columns;
    while (query.next())
        columns.append(query.value(0).toString().toLower());
    return columns;
}

void SqliteEngine::createTable(Database &db, const Schema::Table &table)
{
    for (const QString &statement : tableStatements(table.name) + staleKeyTriggers(table))
        db.exec(statement);
}

void SqliteEngine::completeTable(Database &db, const Schema::Table &table)
{
    addIdColumn(db, table);
    const QStringList columns = columnsOf(db, table.name);
    for (const Schema::Order &order : table.orders) {
        if (!columns.contains(order.keyColumn.toLower()))
            db.exec(u"ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''"_s.arg(table.name, order.keyColumn));
    }
    if (!table.keyStampColumn.isEmpty() && !columns.contains(table.keyStampColumn.toLower()))
        db.exec(u"ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0"_s.arg(table.name, table.keyStampColumn));
    for (const QString &statement : tableStatements(table.name).mid(1) + staleKeyTriggers(table))
        db.exec(statement);
}

// A table made before it had an id column of its own, its rows under the implicit rowid, is rebuilt as
// the store defines it now, its rows kept in their order (the start-up transaction makes it all or
// nothing). Its indexes and triggers are made afterwards with whatever else the table lacks.
void SqliteEngine::addIdColumn(Database &db, const Schema::Table &table)
{
    const QStringList columns = columnsOf(db, table.name);
    if (columns.contains(table.idColumn.toLower()))
        return;
    const QString kept = u"temp.%1_rows"_s.arg(table.name);
    db.exec(u"CREATE TABLE %1 AS SELECT * FROM main.%2 ORDER BY rowid"_s.arg(kept, table.name));
    db.exec(u"DROP TABLE main.%1"_s.arg(table.name));
    db.exec(tableStatements(table.name).first());
    QStringList copied;
    for (const QString &column : columnsOf(db, table.name)) {
        if (column != table.idColumn.toLower() && columns.contains(column))
            copied.append(column);
    }
    db.exec(u"INSERT INTO main.%1 (%2) SELECT %2 FROM %3 ORDER BY rowid"_s.arg(table.name, copied.join(u", "_s),
                                                                                kept));
    db.exec(u"DROP TABLE %1"_s.arg(kept));
}

QString SqliteEngine::idColumnOf(const Database &db, const Schema::Table &table) const
{
    if (db.isReadOnly() && !columnsOf(db, table.name).contains(table.idColumn.toLower()))
        return u"rowid"_s;
    return table.idColumn;
}

void SqliteEngine::fillOrderKeys(Database &db, const Schema::Table &table, const QString &index)
{
    const Schema::Order *order = Schema::orderOf(table, index, false);
    const QString stale = u"%1 = '' AND coalesce(%2, '') <> ''"_s.arg(order->keyColumn, order->field);
    QSqlQuery count = db.prepare(u"SELECT count(*) FROM %1 WHERE %2"_s.arg(table.name, stale));
    Database::execPrepared(count, {});
    const qint64 rows = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    if (rows == 0)
        return;
    // Many keys are written faster into a table without the indexes over them, then built in one sort each.
    constexpr qint64 manyRows = 20000;
    const QList<std::pair<QString, QString>> indexes = indexesOver(table.name, order->keyColumn);
    const bool rebuild = rows > manyRows;
    if (rebuild) {
        for (const auto &[name, statement] : indexes)
            db.exec(u"DROP INDEX IF EXISTS %1"_s.arg(name));
    }
    db.exec(u"UPDATE %1 SET %2 = agv_sort_key(%3) WHERE %4"_s.arg(table.name, order->keyColumn, order->field, stale));
    if (rebuild) {
        for (const auto &[name, statement] : indexes)
            db.exec(statement);
    }
}

void SqliteEngine::startReadOnlySession(Database &db)
{
    db.exec(u"CREATE TEMP TABLE SessionMarks (Num INTEGER PRIMARY KEY)"_s);
}

QString SqliteEngine::markedCondition(bool inMemory) const
{
    return inMemory ? u"Num IN (SELECT Num FROM temp.SessionMarks)"_s : u"Sel <> '0'"_s;
}

QString SqliteEngine::addSessionMarksStatement(const QString &selectNums) const
{
    return u"INSERT OR IGNORE INTO temp.SessionMarks (Num) %1"_s.arg(selectNums);
}

QString SqliteEngine::clearSessionMarksStatement() const
{
    return u"DELETE FROM temp.SessionMarks"_s;
}

QString SqliteEngine::foldedExpression(const QString &column) const
{
    return u"agv_casefold(%1)"_s.arg(column);
}

QString SqliteEngine::phoneKeyExpression(const QString &phoneColumn) const
{
    return u"agv_strip_digit_separators(%1)"_s.arg(phoneColumn);
}

// instr() finds the rows holding the key anywhere, cheaply, before the whole-entry rule runs on them.
QString SqliteEngine::phoneMatchCondition(const QString &keyColumn) const
{
    return u"instr(%1, ?) > 0 AND agv_phone_match(%1, ?)"_s.arg(keyColumn);
}

QString SqliteEngine::differCondition(const QString &a, const QString &b) const
{
    return u"%1 IS NOT %2"_s.arg(a, b);
}

// Unary plus keeps the value and its collation and leaves the planner no index for the term.
QString SqliteEngine::unindexed(const QString &expression) const
{
    return u"+%1"_s.arg(expression);
}

// Text columns compare with the built-in BINARY collation: UTF-8 bytes, which is code point order.
bool SqliteEngine::keyPrecedes(const QString &a, const QString &b) const
{
    const QList<uint> ka = a.toUcs4();
    const QList<uint> kb = b.toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

QString SqliteEngine::describe(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    QString engineText = error.databaseText();
    if (engineText.isEmpty())
        engineText = error.driverText();
    sqlite3 *h = handleOf(query.driver());
    return describeFailure(isCode ? code : SQLITE_ERROR, engineText, h ? sqlite3_system_errno(h) : 0);
}

sqlite3 *SqliteEngine::handle(const Database &db)
{
    return handleOf(db.connection().driver());
}
