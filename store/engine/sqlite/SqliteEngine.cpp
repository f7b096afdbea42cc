#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/engine/MultiRowInsert.h"
#include "store/engine/sqlite/SqliteBackgroundCheck.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/engine/sqlite/SqliteFileWatch.h"
#include "store/PhoneRules.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <optional>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

namespace sqliteengine {

QString describeFailure(int busyTimeoutMs, int code, const QString &engineText, int systemError)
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

} // namespace sqliteengine

const char16_t *const Database::fileName = u"agenstvo.sqlite";

namespace {

sqlite3 *handleOf(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

} // namespace

SqliteEngine::SqliteEngine(QString filePath, OpenOptions options)
    : m_filePath(std::move(filePath)), m_options(options)
{
    m_existed = QFileInfo::exists(m_filePath) || QFileInfo(m_filePath).isSymLink();
}

SqliteEngine::~SqliteEngine()
{
    stopBackgroundCheck();
    if (m_watch && !m_abandoned && !m_damageFound) {
        if (const std::optional<CheckMark::FileState> state = m_watch->soundAtClose())
            CheckMark::write(m_filePath, *state);
    }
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
    m_watch = std::make_unique<SqliteFileWatch>();
    connection.setDatabaseName(m_watch->uriOf(m_filePath));
    QStringList options = {u"QSQLITE_OPEN_URI"_s};
    // A register the user may not change is opened for reading only, so that browsing it never tries to
    // write (saving needs the directory too, for the rollback journal). A file whose mode grants nobody
    // writing counts as read-only even for a user the system lets write anyway.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (file.exists() && (access(QFile::encodeName(m_filePath).constData(), W_OK) != 0 ||
                          access(QFile::encodeName(file.absolutePath()).constData(), W_OK) != 0 ||
                          !(file.permissions() & anyWrite)))
        options.append(u"QSQLITE_OPEN_READONLY"_s);
    connection.setConnectOptions(options.join(u';'));
    if (!connection.open())
        throw StoreError(describeFailure(m_options.busyTimeoutMs, SQLITE_CANTOPEN, connection.lastError().text()));
    sqlite3_busy_timeout(handle(db), m_options.busyTimeoutMs);
    sqlite3_extended_result_codes(handle(db), 1);
    checkFile(db);
    db.exec(u"PRAGMA synchronous = FULL"_s);
    // The rollback journal is kept between transactions, its header zeroed at each commit, instead of
    // made and removed every time: a commit costs one sync of the disk fewer, and the journal goes when
    // the register closes. A big transaction's journal is cut back to a few megabytes after it.
    if (!db.isReadOnly()) {
        db.exec(u"PRAGMA journal_mode = PERSIST"_s);
        db.exec(u"PRAGMA journal_size_limit = 4194304"_s);
    }
    db.exec(u"PRAGMA cache_size = -16000"_s);
    registerFunctions(db);
    if (db.isReadOnly())
        startReadOnlySession(db);
}

void SqliteEngine::disconnect(Database &db, bool opened)
{
    if (db.connection().isOpen()) {
        stopBackgroundCheck();
        // Back to a journal made for each transaction, which removes the kept one.
        if (!db.isReadOnly() && !inTransaction(db)) {
            QSqlQuery query(db.connection());
            query.exec(u"PRAGMA journal_mode = DELETE"_s);
        }
    }
    db.connection().close();
    if (opened)
        return;
    m_abandoned = true;
    // A start that failed leaves no empty or half-made register behind it.
    if (!m_existed) {
        QFile::remove(m_filePath + u"-journal"_s);
        QFile::remove(m_filePath);
    }
}

// The system user's full name where the account has one, else the login name.
QString SqliteEngine::operatorName(const Database &) const
{
    if (const passwd *account = getpwuid(getuid())) {
        const QString fullName = QString::fromLocal8Bit(account->pw_gecos ? account->pw_gecos : "").section(u',', 0, 0);
        if (!fullName.trimmed().isEmpty())
            return fullName.trimmed();
        if (account->pw_name && *account->pw_name)
            return QString::fromLocal8Bit(account->pw_name);
    }
    const QString login = qEnvironmentVariable("USER");
    return login.isEmpty() ? u"?"_s : login;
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
    // A deferred transaction reads one snapshot from its first read on.
    return lock == Lock::Immediate ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s;
}

// AUTOINCREMENT keeps the last id handed out in sqlite_sequence; a table another program made without
// it hands out the id after the largest.
qint64 SqliteEngine::lastIssuedId(const Database &db, const Schema::Table &table) const
{
    QSqlQuery query = db.prepare(u"SELECT max(coalesce((SELECT max(%1) FROM %2), 0), coalesce((SELECT seq FROM "
                                 "sqlite_sequence WHERE name = ? COLLATE NOCASE), 0))"_s.arg(table.idColumn,
                                                                                            table.name));
    db.execPrepared(query, {table.name});
    return query.next() ? query.value(0).toLongLong() : 0;
}

void SqliteEngine::continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const
{
    // A table without AUTOINCREMENT hands out the id after its largest, and has no place in sqlite_sequence.
    if (db.exec(u"UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ? COLLATE NOCASE"_s,
                {last, table.name}) == 0 && last > 0)
        db.exec(u"INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? WHERE EXISTS (SELECT 1 FROM sqlite_schema "
                "WHERE type = 'table' AND name = ? COLLATE NOCASE AND sql LIKE '%AUTOINCREMENT%')"_s,
                {table.name, last, table.name});
}

void SqliteEngine::startReadOnlySession(Database &db)
{
    // A file another version made without the index is searched key by key.
    m_entryIndex = hasEntryIndex(db);
    db.exec(u"CREATE TEMP TABLE SessionMarks (Num INTEGER PRIMARY KEY)"_s);
}

namespace {

// Qt's driver gives SQLite its texts as UTF-16, where a first U+FEFF or U+FFFE is taken for the text's
// byte order and dropped: such a text goes with one more U+FEFF in front, for SQLite to take.
QVariant bindable(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.startsWith(QChar(0xFEFF)) && !text.startsWith(QChar(0xFFFE)))
        return value;
    return QVariant(QChar(0xFEFF) + text);
}

} // namespace

bool SqliteEngine::execute(QSqlQuery &query, const QVariantList &binds) const
{
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, bindable(binds[i]));
    return query.exec();
}

std::unique_ptr<Engine::BulkInsert> SqliteEngine::bulkInsert(Database &db, const QString &table,
                                                             const QStringList &columns) const
{
    return std::make_unique<MultiRowInsert>(db, table, columns);
}

QString SqliteEngine::describe(const QSqlQuery &query) const
{
    const QSqlError error = query.lastError();
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    QString engineText = error.databaseText();
    if (engineText.isEmpty())
        engineText = error.driverText();
    sqlite3 *h = handleOf(query.driver());
    return describeFailure(m_options.busyTimeoutMs, isCode ? code : SQLITE_ERROR, engineText, h ? sqlite3_system_errno(h) : 0);
}

sqlite3 *SqliteEngine::handle(const Database &db)
{
    return handleOf(db.connection().driver());
}
