#include "store/engine/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/engine/SqliteBackgroundCheck.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <string>
#include <vector>
#include <atomic>
#include <cerrno>
#include <optional>
#include <sqlite3.h>
#include <cstring>
#include <fcntl.h>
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
                "KeyStamp INTEGER NOT NULL DEFAULT 0, RowVersion INTEGER NOT NULL DEFAULT 0)"_s,
                u"CREATE INDEX IF NOT EXISTS NamePos ON Agenstvo (NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS TelephPos ON Agenstvo (TelephKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusPos ON Agenstvo (StatusKey)"_s,
                // A status filter keeps many rows: these give its rows in the other orders without a sort.
                u"CREATE INDEX IF NOT EXISTS StatusNamePos ON Agenstvo (StatusKey, NameKey)"_s,
                u"CREATE INDEX IF NOT EXISTS StatusTelephPos ON Agenstvo (StatusKey, TelephKey)"_s,
                // The rows a search marked, and the rows added since marks were last cleared: both few, so
                // the selection query and the clearing of marks never walk the whole register.
                u"CREATE INDEX IF NOT EXISTS SelMarked ON Agenstvo (Num) WHERE Sel <> '0'"_s,
                u"CREATE INDEX IF NOT EXISTS SelUnset ON Agenstvo (Num) WHERE Sel IS NULL"_s,
                // Holding nothing but each row's id, the smallest b-tree over every row: counting the rows
                // of the whole register reads the fewest pages through it.
                u"CREATE INDEX IF NOT EXISTS CountPos ON Agenstvo (0)"_s};
    }
    if (table == u"TempSelect"_s) {
        // AUTOINCREMENT: an id is never handed out again, also after "DELETE FROM TempSelect", so a copy
        // made later is never taken for one that was emptied away.
        return {u"CREATE TABLE TempSelect (id INTEGER PRIMARY KEY AUTOINCREMENT, Teleph2 TEXT, Status2 TEXT, "
                "Name2 TEXT, AddressMemo2 TEXT, TelNoSpase2 TEXT, Sel2 TEXT, NumOld TEXT, "
                "VersionOld INTEGER NOT NULL DEFAULT 0)"_s};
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

// Plain SQL the sqlite3 shell runs too: a change of a row's fields that leaves its version as it was
// (another program's write) moves the version, so that a save of the store that read the row before is
// refused. The store's own saves move it themselves.
QStringList rowVersionTriggers(const Schema::Table &table)
{
    if (table.rowVersionColumn.isEmpty())
        return {};
    QStringList changed;
    for (const QString &field : table.versionedFields)
        changed.append(u"NEW.%1 IS NOT OLD.%1"_s.arg(field));
    return {u"CREATE TRIGGER IF NOT EXISTS %1%2Moved AFTER UPDATE OF %3 ON %1 "
            "WHEN NEW.%2 IS OLD.%2 AND (%4) "
            "BEGIN UPDATE %1 SET %2 = OLD.%2 + 1 WHERE %5 = NEW.%5; END"_s.arg(
                table.name, table.rowVersionColumn, table.versionedFields.join(u", "_s),
                changed.join(u" OR "_s), table.idColumn)};
}

// ---- the entry index of the phone keys ----
//
// TelEntry holds, for every register row, the entries of its phone key: the pieces of the key, trimmed of
// the characters up to ' ' at its ends, between the number separators ',' and '.', an empty piece included.
// Every piece of a typed key is an entry of each key that holds the typed key as a whole entry, so the
// search seeks one piece here and confirms the rows it finds with the matching rule. A key the plain SQL
// below could not split exactly as the rule reads it (not text, holding a NUL, longer than
// entryKeyLimit bytes) gets the single entry ',' instead, which no piece can be: the search always looks
// at such rows. Entries left behind by a change only cost the search a look; none is ever missing, since
// the triggers below are plain SQL that runs wherever the file is written, the sqlite3 shell included.

constexpr int entryKeyLimit = 1024;
constexpr const char16_t *entryTable = u"TelEntry";
const QStringList entryTriggers = {u"AgenstvoEntriesAdded"_s, u"AgenstvoEntriesChanged"_s,
                                   u"AgenstvoEntriesRemoved"_s};

QString controlCharacters()
{
    QStringList codes;
    for (int c = 1; c <= 32; ++c)
        codes.append(QString::number(c));
    return u"char(%1)"_s.arg(codes.join(u','));
}

QString unsplittable(const QString &key)
{
    return u"(typeof(%1) NOT IN ('text', 'null') OR (typeof(%1) = 'text' AND (length(CAST(%1 AS BLOB)) > %2 "
           "OR instr(CAST(%1 AS BLOB), x'00') > 0)))"_s.arg(key).arg(entryKeyLimit);
}

// The entries of the key of the row a trigger fires for (`row` is NEW or OLD), as one column `entry`.
QString rowEntriesSelect(const QString &row)
{
    const QString key = row + u".TelNoSpase"_s;
    const QString trimmed = u"trim(%1, %2)"_s.arg(key, controlCharacters());
    return u"WITH RECURSIVE piece(entry, rest) AS ("
           "SELECT NULL, replace(%1, '.', ',') || ',' WHERE NOT %2 AND %1 <> '' "
           "UNION ALL SELECT substr(rest, 1, instr(rest, ',') - 1), substr(rest, instr(rest, ',') + 1) "
           "FROM piece WHERE rest <> '') "
           "SELECT entry FROM piece WHERE entry IS NOT NULL "
           "UNION SELECT ',' WHERE %2"_s.arg(trimmed, unsplittable(key));
}

// The same entries of one stored key, found in C++ for building the index of a whole register at once
// (the recursive SQL of the triggers costs several microseconds a row).
void appendEntries(sqlite3_stmt *row, int column, std::vector<std::string> &entries)
{
    const int type = sqlite3_column_type(row, column);
    if (type == SQLITE_NULL)
        return;
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, column));
    std::string_view key(bytes ? bytes : "", size_t(sqlite3_column_bytes(row, column)));
    if (type != SQLITE_TEXT || key.size() > size_t(entryKeyLimit) || key.find('\0') != std::string_view::npos) {
        entries.emplace_back(",");
        return;
    }
    while (!key.empty() && static_cast<unsigned char>(key.front()) <= 32)
        key.remove_prefix(1);
    while (!key.empty() && static_cast<unsigned char>(key.back()) <= 32)
        key.remove_suffix(1);
    if (key.empty())
        return;
    const size_t first = entries.size();
    size_t start = 0;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == ',' || key[i] == '.') {
            const std::string_view piece = key.substr(start, i - start);
            if (std::find(entries.begin() + qsizetype(first), entries.end(), piece) == entries.end())
                entries.emplace_back(piece);
            start = i + 1;
        }
    }
}

// A row's entries are removed by its key as it was, entry by entry, so the table needs no second index.
// Entries are added OR IGNORE: a row that took another's place (INSERT OR REPLACE, which removes the old
// row without its trigger) may find some of its entries already there.
QStringList entryStatements()
{
    // Both seek the primary key by entry and Num (a row value IN a compound select would scan the table).
    const QString add =
        u"INSERT OR IGNORE INTO TelEntry (Entry, Num) SELECT entry, NEW.Num FROM (%1);"_s.arg(rowEntriesSelect(u"NEW"_s));
    const QString remove =
        u"DELETE FROM TelEntry WHERE Num = OLD.Num AND Entry IN (%1);"_s.arg(rowEntriesSelect(u"OLD"_s));
    return {
        u"CREATE TABLE IF NOT EXISTS TelEntry (Entry TEXT NOT NULL, Num INTEGER NOT NULL, "
        "PRIMARY KEY (Entry, Num)) WITHOUT ROWID"_s,
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoEntriesAdded AFTER INSERT ON Agenstvo BEGIN %1 END"_s.arg(add),
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoEntriesChanged AFTER UPDATE OF TelNoSpase, Num ON Agenstvo "
        "WHEN NEW.TelNoSpase IS NOT OLD.TelNoSpase OR NEW.Num IS NOT OLD.Num BEGIN %1 %2 END"_s.arg(remove, add),
        u"CREATE TRIGGER IF NOT EXISTS AgenstvoEntriesRemoved AFTER DELETE ON Agenstvo BEGIN %1 END"_s.arg(remove),
    };
}

// Walks a table's rows range of ids by range, so that long work at opening reports how far it is and can
// be stopped: `work` gets the first and last id of each range.
void forEachRange(Database &db, const QString &table, const QString &id, const QString &what,
                  const std::function<void(qint64, qint64)> &work)
{
    QSqlQuery bounds = db.prepare(u"SELECT min(%1), max(%1) FROM %2"_s.arg(id, table));
    Database::execPrepared(bounds, {});
    if (!bounds.next() || bounds.isNull(0))
        return;
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = bounds.value(1).toLongLong();
    bounds.finish();
    constexpr qint64 rangeSize = 50000;
    Progress *progress = db.openingProgress();
    if (progress)
        progress->begin(what, last - first + 1);
    for (qint64 from = first; from <= last; from += rangeSize) {
        const qint64 to = std::min(last, from + rangeSize - 1);
        work(from, to);
        if (progress && !progress->advance(to - first + 1))
            throw WorkCancelled();
    }
}

class PreparedStatement
{
public:
    PreparedStatement(sqlite3 *h, const char *sql) : m_h(h)
    {
        if (sqlite3_prepare_v2(h, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    ~PreparedStatement() { sqlite3_finalize(m_statement); }
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;
    sqlite3_stmt *get() const { return m_statement; }
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail();
        return rc == SQLITE_ROW;
    }
    void reset() { sqlite3_reset(m_statement); }
    [[noreturn]] void fail() const
    {
        const char *message = sqlite3_errmsg(m_h);
        throw StoreError(describeFailure(sqlite3_extended_errcode(m_h), QString::fromUtf8(message ? message : ""),
                                         sqlite3_system_errno(m_h)));
    }

private:
    sqlite3 *m_h;
    sqlite3_stmt *m_statement = nullptr;
};

// Binds and runs `statement` once for every entry of the key each row of `rows` holds in its second
// column, its Num in the first: (entry, Num).
void forEachEntry(PreparedStatement &rows, PreparedStatement &statement)
{
    std::vector<std::string> entries;
    while (rows.step()) {
        entries.clear();
        appendEntries(rows.get(), 1, entries);
        for (const std::string &entry : entries) {
            sqlite3_bind_text(statement.get(), 1, entry.data(), int(entry.size()), SQLITE_STATIC);
            sqlite3_bind_int64(statement.get(), 2, sqlite3_column_int64(rows.get(), 0));
            statement.step();
            statement.reset();
        }
    }
    rows.reset();
}

// Entries gathered into a scratch table as they come, then moved into TelEntry in the index's order,
// which costs one sort instead of a search for every entry.
class EntryGathering
{
public:
    explicit EntryGathering(Database &db) : m_db(db), m_h(SqliteEngine::handle(db))
    {
        db.exec(u"CREATE TEMP TABLE EntriesFound (Entry TEXT NOT NULL, Num INTEGER NOT NULL)"_s);
        m_add.emplace(m_h, "INSERT INTO temp.EntriesFound (Entry, Num) VALUES (?, ?)");
    }
    void addEntriesOf(PreparedStatement &rows) { forEachEntry(rows, *m_add); }
    sqlite3 *handle() const { return m_h; }
    // Entries already there are kept: a row may have some of its entries still in the index.
    void moveIntoIndex()
    {
        m_add.reset();
        m_db.exec(u"INSERT OR IGNORE INTO TelEntry (Entry, Num) SELECT Entry, Num FROM temp.EntriesFound "
                  "ORDER BY Entry, Num"_s);
        m_db.exec(u"DROP TABLE temp.EntriesFound"_s);
    }

private:
    Database &m_db;
    sqlite3 *m_h;
    std::optional<PreparedStatement> m_add;
};

// Fills the empty entry index from every key of the register, range of Nums by range so that the work
// reports its progress.
void buildEntryIndex(Database &db)
{
    EntryGathering gathering(db);
    {
        PreparedStatement rows(gathering.handle(), "SELECT Num, TelNoSpase FROM Agenstvo WHERE Num BETWEEN ? AND ?");
        forEachRange(db, u"Agenstvo"_s, u"Num"_s, u"Построение указателя телефонов…"_s, [&](qint64 from, qint64 to) {
            sqlite3_bind_int64(rows.get(), 1, from);
            sqlite3_bind_int64(rows.get(), 2, to);
            gathering.addEntriesOf(rows);
        });
    }
    gathering.moveIntoIndex();
}

// While the entry index's upkeep is deferred, the register's own triggers are set aside and temporary
// ones of this connection note which rows changed: the key a changed or deleted row had (its entries to
// remove), and the Num of each added or changed row (its entries to add, from the key it ends with).
const QStringList deferredUpkeepStatements = {
    u"CREATE TEMP TABLE EntryChanges (Num INTEGER, OldKey ANY, Removed INTEGER NOT NULL)"_s,
    u"CREATE TEMP TRIGGER EntryChangesAdded AFTER INSERT ON main.Agenstvo BEGIN "
    "INSERT INTO EntryChanges VALUES (NEW.Num, NULL, 0); END"_s,
    u"CREATE TEMP TRIGGER EntryChangesChanged AFTER UPDATE OF TelNoSpase, Num ON main.Agenstvo "
    "WHEN NEW.TelNoSpase IS NOT OLD.TelNoSpase OR NEW.Num IS NOT OLD.Num BEGIN "
    "INSERT INTO EntryChanges VALUES (OLD.Num, OLD.TelNoSpase, 1); "
    "INSERT INTO EntryChanges VALUES (NEW.Num, NULL, 0); END"_s,
    u"CREATE TEMP TRIGGER EntryChangesRemoved AFTER DELETE ON main.Agenstvo BEGIN "
    "INSERT INTO EntryChanges VALUES (OLD.Num, OLD.TelNoSpase, 1); END"_s,
};

} // namespace

// The register file under watch: a VFS over the system's own, made for one connection, that follows the
// main database file while the connection has it open. It keeps the file's state while the file is known
// sound: set by the start-up check, moved on after each of the connection's own writes (taken while the
// write lock is still held), and dropped when the file is found changed at the start of a write of this
// connection, or at its end, since then: another program wrote in between, and nothing checked that.
class SqliteFileWatch
{
public:
    SqliteFileWatch();
    ~SqliteFileWatch();
    SqliteFileWatch(const SqliteFileWatch &) = delete;
    SqliteFileWatch &operator=(const SqliteFileWatch &) = delete;

    QString uriOf(const QString &path) const;
    // The main file's state now: none when it is not open or cannot be seen.
    std::optional<CheckMark::FileState> sample() const;
    void trust(std::optional<CheckMark::FileState> state) { m_good = state; }
    // The check that reads the file meanwhile, told of each write of the connection so that it gives way.
    void follow(SqliteBackgroundCheck *check) { m_check = check; }
    // The file's state when the connection closed it, if it was still known sound then.
    std::optional<CheckMark::FileState> soundAtClose() const { return m_soundAtClose; }

    void opened(sqlite3_file *file, const char *path);
    void writing();
    void wrote();
    void closing();

    sqlite3_vfs *system() const { return m_system; }

private:
    sqlite3_vfs m_vfs{};
    sqlite3_vfs *m_system = nullptr;
    QByteArray m_name;
    QString m_path;
    sqlite3_file *m_file = nullptr;
    std::optional<CheckMark::FileState> m_good;
    std::optional<CheckMark::FileState> m_soundAtClose;
    SqliteBackgroundCheck *m_check = nullptr;
};

namespace {

Q_LOGGING_CATEGORY(checkLog, "agv.store.check", QtWarningMsg)

// The main file as the watch opens it: the system's file follows this head in the same allocation.
struct WatchedFile
{
    sqlite3_file head;
    SqliteFileWatch *watch;
    int lock;
};

sqlite3_file *inner(sqlite3_file *file)
{
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<WatchedFile *>(file) + 1);
}

WatchedFile *watched(sqlite3_file *file)
{
    return reinterpret_cast<WatchedFile *>(file);
}

SqliteFileWatch *watchOf(sqlite3_vfs *vfs)
{
    return static_cast<SqliteFileWatch *>(vfs->pAppData);
}

sqlite3_vfs *systemOf(sqlite3_vfs *vfs)
{
    return watchOf(vfs)->system();
}

#define AGV_INNER(file) inner(file)->pMethods

const sqlite3_io_methods watchedMethods = {
    3,
    [](sqlite3_file *f) {
        watched(f)->watch->closing();
        return AGV_INNER(f)->xClose(inner(f));
    },
    [](sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset) {
        return AGV_INNER(f)->xRead(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset) {
        return AGV_INNER(f)->xWrite(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return AGV_INNER(f)->xTruncate(inner(f), size); },
    [](sqlite3_file *f, int flags) { return AGV_INNER(f)->xSync(inner(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return AGV_INNER(f)->xFileSize(inner(f), size); },
    [](sqlite3_file *f, int level) {
        const int rc = AGV_INNER(f)->xLock(inner(f), level);
        if (rc == SQLITE_OK) {
            if (level >= SQLITE_LOCK_RESERVED && watched(f)->lock < SQLITE_LOCK_RESERVED)
                watched(f)->watch->writing();
            watched(f)->lock = std::max(watched(f)->lock, level);
        }
        return rc;
    },
    [](sqlite3_file *f, int level) {
        if (level < SQLITE_LOCK_RESERVED && watched(f)->lock >= SQLITE_LOCK_RESERVED)
            watched(f)->watch->wrote();
        watched(f)->lock = std::min(watched(f)->lock, level);
        return AGV_INNER(f)->xUnlock(inner(f), level);
    },
    [](sqlite3_file *f, int *out) { return AGV_INNER(f)->xCheckReservedLock(inner(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return AGV_INNER(f)->xFileControl(inner(f), op, arg); },
    [](sqlite3_file *f) { return AGV_INNER(f)->xSectorSize(inner(f)); },
    [](sqlite3_file *f) { return AGV_INNER(f)->xDeviceCharacteristics(inner(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
        return AGV_INNER(f)->iVersion >= 2 ? AGV_INNER(f)->xShmMap(inner(f), region, size, extend, out)
                                           : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
        return AGV_INNER(f)->iVersion >= 2 ? AGV_INNER(f)->xShmLock(inner(f), offset, n, flags)
                                           : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file *f) {
        if (AGV_INNER(f)->iVersion >= 2)
            AGV_INNER(f)->xShmBarrier(inner(f));
    },
    [](sqlite3_file *f, int deleteFlag) {
        return AGV_INNER(f)->iVersion >= 2 ? AGV_INNER(f)->xShmUnmap(inner(f), deleteFlag) : SQLITE_OK;
    },
    [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
        *out = nullptr;
        return AGV_INNER(f)->iVersion >= 3 ? AGV_INNER(f)->xFetch(inner(f), offset, amount, out) : SQLITE_OK;
    },
    [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
        return AGV_INNER(f)->iVersion >= 3 ? AGV_INNER(f)->xUnfetch(inner(f), offset, page) : SQLITE_OK;
    },
};

#undef AGV_INNER

int watchedOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *system = systemOf(vfs);
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name)
        return system->xOpen(system, name, file, flags, outFlags);
    auto *head = watched(file);
    head->head.pMethods = nullptr;
    const int rc = system->xOpen(system, name, inner(file), flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    head->head.pMethods = &watchedMethods;
    head->watch = watchOf(vfs);
    head->lock = SQLITE_LOCK_NONE;
    head->watch->opened(inner(file), name);
    return SQLITE_OK;
}

std::atomic<int> watchCount{0};

} // namespace

SqliteFileWatch::SqliteFileWatch()
    : m_system(sqlite3_vfs_find(nullptr)), m_name("agv-watch-" + QByteArray::number(++watchCount))
{
    m_vfs.iVersion = 2;
    m_vfs.szOsFile = int(sizeof(WatchedFile)) + m_system->szOsFile;
    m_vfs.mxPathname = m_system->mxPathname;
    m_vfs.zName = m_name.constData();
    m_vfs.pAppData = this;
    m_vfs.xOpen = watchedOpen;
    m_vfs.xDelete = [](sqlite3_vfs *v, const char *name, int sync) {
        return systemOf(v)->xDelete(systemOf(v), name, sync);
    };
    m_vfs.xAccess = [](sqlite3_vfs *v, const char *name, int flags, int *out) {
        return systemOf(v)->xAccess(systemOf(v), name, flags, out);
    };
    m_vfs.xFullPathname = [](sqlite3_vfs *v, const char *name, int n, char *out) {
        return systemOf(v)->xFullPathname(systemOf(v), name, n, out);
    };
    m_vfs.xDlOpen = [](sqlite3_vfs *v, const char *name) { return systemOf(v)->xDlOpen(systemOf(v), name); };
    m_vfs.xDlError = [](sqlite3_vfs *v, int n, char *out) { systemOf(v)->xDlError(systemOf(v), n, out); };
    m_vfs.xDlSym = [](sqlite3_vfs *v, void *lib, const char *symbol) {
        return systemOf(v)->xDlSym(systemOf(v), lib, symbol);
    };
    m_vfs.xDlClose = [](sqlite3_vfs *v, void *lib) { systemOf(v)->xDlClose(systemOf(v), lib); };
    m_vfs.xRandomness = [](sqlite3_vfs *v, int n, char *out) {
        return systemOf(v)->xRandomness(systemOf(v), n, out);
    };
    m_vfs.xSleep = [](sqlite3_vfs *v, int micro) { return systemOf(v)->xSleep(systemOf(v), micro); };
    m_vfs.xCurrentTime = [](sqlite3_vfs *v, double *out) {
        return systemOf(v)->xCurrentTime(systemOf(v), out);
    };
    m_vfs.xGetLastError = [](sqlite3_vfs *v, int n, char *out) {
        return systemOf(v)->xGetLastError(systemOf(v), n, out);
    };
    m_vfs.xCurrentTimeInt64 = [](sqlite3_vfs *v, sqlite3_int64 *out) {
        return systemOf(v)->iVersion >= 2 && systemOf(v)->xCurrentTimeInt64
                   ? systemOf(v)->xCurrentTimeInt64(systemOf(v), out)
                   : SQLITE_ERROR;
    };
    sqlite3_vfs_register(&m_vfs, 0);
}

SqliteFileWatch::~SqliteFileWatch()
{
    sqlite3_vfs_unregister(&m_vfs);
}

QString SqliteFileWatch::uriOf(const QString &path) const
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + u"?vfs="_s +
           QString::fromLatin1(m_name);
}

std::optional<CheckMark::FileState> SqliteFileWatch::sample() const
{
    if (!m_file)
        return std::nullopt;
    std::optional<CheckMark::FileState> state = CheckMark::stateOf(m_path);
    // The file change counter, bytes 24..27 of the header, moved by every transaction that writes.
    unsigned char counter[4] = {};
    const int rc = m_file->pMethods->xRead(m_file, counter, 4, 24);
    if (!state || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ))
        return std::nullopt;
    state->changeCounter =
        quint32(counter[0]) << 24 | quint32(counter[1]) << 16 | quint32(counter[2]) << 8 | counter[3];
    return state;
}

void SqliteFileWatch::opened(sqlite3_file *file, const char *path)
{
    m_file = file;
    m_path = QString::fromUtf8(path);
    m_good.reset();
    m_soundAtClose.reset();
}

void SqliteFileWatch::writing()
{
    if (m_check)
        m_check->writeBegins();
    if (m_good && sample() != m_good)
        m_good.reset();
}

void SqliteFileWatch::wrote()
{
    if (m_good)
        m_good = sample();
    if (m_check)
        m_check->writeEnded();
}

void SqliteFileWatch::closing()
{
    // A write by another program in the same clock tick as the last one gives the same change time:
    // the state counts only once the clock has passed it.
    if (m_good && sample() == m_good && CheckMark::settle(*m_good) && sample() == m_good)
        m_soundAtClose = m_good;
    m_good.reset();
    m_file = nullptr;
}

SqliteEngine::SqliteEngine(QString filePath) : m_filePath(std::move(filePath))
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
        throw StoreError(describeFailure(SQLITE_CANTOPEN, connection.lastError().text()));
    sqlite3_busy_timeout(handle(db), busyTimeoutMs);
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
}

void SqliteEngine::closing(Database &db)
{
    stopBackgroundCheck();
    // Back to a journal made for each transaction, which removes the kept one.
    if (!db.isReadOnly() && !inTransaction(db)) {
        QSqlQuery query(db.connection());
        query.exec(u"PRAGMA journal_mode = DELETE"_s);
    }
}

void SqliteEngine::abandon()
{
    m_abandoned = true;
    // A start that failed leaves no empty or half-made register behind it.
    if (!m_existed) {
        QFile::remove(m_filePath + u"-journal"_s);
        QFile::remove(m_filePath);
    }
}

namespace {

// The header's page size and page count agree with the file's size.
bool pagesFillFile(Database &db, const CheckMark::FileState &state)
{
    QSqlQuery query(db.connection());
    if (!query.exec(u"SELECT page_count * page_size FROM pragma_page_count, pragma_page_size"_s) ||
        !query.next())
        return false;
    return query.value(0).toLongLong() == state.size;
}

} // namespace

void SqliteEngine::checkFile(Database &db)
{
    // Only reads: a file that is not a register, or is damaged, stays exactly as it was. One read
    // transaction holds the file still for other connections from the first read to the state trusted.
    QSqlQuery query(db.connection());
    if (!query.exec(u"BEGIN"_s))
        throw StoreError(describe(query));
    const auto endRead = qScopeGuard([&] { QSqlQuery(db.connection()).exec(u"ROLLBACK"_s); });
    if (!query.exec(u"PRAGMA schema_version"_s) || !query.exec(u"SELECT count(*) FROM sqlite_schema"_s))
        throw StoreError(describe(query));
    const std::optional<CheckMark::FileState> state = m_watch->sample();
    const std::optional<CheckMark::FileState> mark = CheckMark::read(m_filePath);
    // From here on only a clean end of this session marks the file again.
    CheckMark::remove(m_filePath);
    if (state && mark == state && pagesFillFile(db, *state)) {
        qCInfo(checkLog, "file as last found sound, full check skipped: %s", qPrintable(m_filePath));
        m_watch->trust(state);
        m_checkSkipped = true;
        return;
    }
    qCInfo(checkLog, "full check (%s): %s", mark ? "changed since marked" : "no mark",
           qPrintable(m_filePath));
    checkWholeFile(db);
    // Another program's write while the check ran leaves the file trusted by nobody.
    if (m_watch->sample() == state)
        m_watch->trust(state);
}

bool SqliteEngine::checkInBackground(std::function<void(const QStringList &)> done)
{
    if (!m_checkSkipped || m_backgroundCheck || !m_watch)
        return false;
    qCInfo(checkLog, "full check in the background: %s", qPrintable(m_filePath));
    m_backgroundCheck = std::make_unique<SqliteBackgroundCheck>(m_filePath, std::move(done));
    m_watch->follow(m_backgroundCheck.get());
    return true;
}

void SqliteEngine::stopBackgroundCheck()
{
    if (!m_backgroundCheck)
        return;
    m_watch->follow(nullptr);
    m_backgroundCheck->stop();
    m_damageFound = m_backgroundCheck->foundDamage();
    m_backgroundCheck.reset();
}

void SqliteEngine::checkWholeFile(Database &db)
{
    QSqlQuery query(db.connection());
    if (!query.exec(u"PRAGMA quick_check"_s))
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
    Database::execPrepared(query, {table.name});
    return query.next() ? query.value(0).toLongLong() : 0;
}

void SqliteEngine::continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const
{
    if (db.exec(u"UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ? COLLATE NOCASE"_s,
                {last, table.name}) == 0 && last > 0)
        db.exec(u"INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"_s, {table.name, last});
}

QStringList SqliteEngine::tableNames(const Database &db) const
{
    QSqlQuery query =
        db.prepare(u"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"_s);
    Database::execPrepared(query, {});
    QStringList names;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (name.compare(QString::fromUtf16(entryTable), Qt::CaseInsensitive) != 0)
            names.append(name.toLower());
    }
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
    for (const QString &statement : tableStatements(table.name) + staleKeyTriggers(table) + rowVersionTriggers(table))
        db.exec(statement);
    if (table.name == u"Agenstvo"_s) {
        for (const QString &statement : entryStatements())
            db.exec(statement);
        m_entryIndex = true;
    }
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
    for (const QString &version : {table.rowVersionColumn, table.copiedVersionColumn}) {
        if (!version.isEmpty() && !columns.contains(version.toLower()))
            db.exec(u"ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0"_s.arg(table.name, version));
    }
    for (const QString &statement :
         tableStatements(table.name).mid(1) + staleKeyTriggers(table) + rowVersionTriggers(table))
        db.exec(statement);
    if (table.name == u"Agenstvo"_s)
        completeEntryIndex(db);
}

bool SqliteEngine::hasEntryIndex(const Database &db) const
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name = ?) "
                                 "OR (type = 'trigger' AND tbl_name = 'Agenstvo' AND name IN (?, ?, ?))"_s);
    QVariantList names{QString::fromUtf16(entryTable)};
    for (const QString &trigger : entryTriggers)
        names.append(trigger);
    Database::execPrepared(query, names);
    return query.next() && query.value(0).toInt() == 1 + entryTriggers.size();
}

// A register without the entry index, or one whose triggers someone dropped (so that changes since may
// have missed it), gets the index made anew from its keys, in one sort.
void SqliteEngine::completeEntryIndex(Database &db)
{
    m_entryIndex = true;
    if (hasEntryIndex(db))
        return;
    for (const QString &trigger : entryTriggers)
        db.exec(u"DROP TRIGGER IF EXISTS %1"_s.arg(trigger));
    db.exec(u"DROP TABLE IF EXISTS %1"_s.arg(QString::fromUtf16(entryTable)));
    const QStringList statements = entryStatements();
    db.exec(statements[0]);
    buildEntryIndex(db);
    for (const QString &statement : statements.mid(1))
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

void SqliteEngine::fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                                 qint64 rows)
{
    // Every stale key of a row is filled by one write of the row.
    QStringList assignments;
    QStringList stale;
    QList<std::pair<QString, QString>> indexes;
    for (const Schema::Order *order : orders) {
        const QString condition = Database::staleKeyCondition(*order);
        assignments.append(u"%1 = CASE WHEN %2 THEN agv_sort_key(%3) ELSE %1 END"_s.arg(order->keyColumn, condition,
                                                                                        order->field));
        stale.append(u"(%1)"_s.arg(condition));
        for (const auto &index : indexesOver(table.name, order->keyColumn)) {
            if (!indexes.contains(index))
                indexes.append(index);
        }
    }
    // Many keys are written faster into a table without the indexes over them, then built in one sort each;
    // a few are found through the indexes over the empty keys, without a pass over the table.
    constexpr qint64 manyRows = 20000;
    const bool rebuild = rows > manyRows;
    if (!rebuild) {
        db.exec(
            u"UPDATE %1 SET %2 WHERE %3"_s.arg(table.name, assignments.join(u", "_s), stale.join(u" OR "_s)));
        return;
    }
    for (const auto &[name, statement] : indexes)
        db.exec(u"DROP INDEX IF EXISTS %1"_s.arg(name));
    QSqlQuery update = db.prepare(u"UPDATE %1 SET %2 WHERE (%3) AND %4 BETWEEN ? AND ?"_s.arg(
        table.name, assignments.join(u", "_s), stale.join(u" OR "_s), table.idColumn));
    forEachRange(db, table.name, table.idColumn, u"Заполнение ключей сортировки таблицы %1…"_s.arg(table.name),
                 [&](qint64 from, qint64 to) {
                     Database::execPrepared(update, {from, to});
                     update.finish();
                 });
    for (const auto &[name, statement] : indexes)
        db.exec(statement);
}

// ---- bulk work: the entry index brought up to date once, at the end of the transaction ----

void SqliteEngine::deferEntryUpkeep(Database &db, bool orderIndexes)
{
    // An index whose triggers another program dropped is left for the next start to make anew: the
    // triggers made again at the end would pass it for whole.
    if (!m_entryIndex || m_upkeepDeferred || !hasEntryIndex(db))
        return;
    if (orderIndexes) {
        for (const Schema::Order &order : Schema::find(u"Agenstvo"_s)->orders) {
            for (const auto &[name, statement] : indexesOver(u"Agenstvo"_s, order.keyColumn)) {
                if (!m_indexesDeferred.contains(statement)) {
                    db.exec(u"DROP INDEX IF EXISTS main.%1"_s.arg(name));
                    m_indexesDeferred.append(statement);
                }
            }
        }
    }
    for (const QString &trigger : entryTriggers)
        db.exec(u"DROP TRIGGER IF EXISTS main.%1"_s.arg(trigger));
    for (const QString &statement : deferredUpkeepStatements)
        db.exec(statement);
    m_upkeepDeferred = true;
}

// The entries of the keys rows had are removed first, then those of the keys the rows hold now are
// added: a row changed twice, or removed and its Num given to another, ends with the entries of its
// last key. When the changes are many against the register, the index is made anew in one sort.
void SqliteEngine::completeDeferredUpkeep(Database &db)
{
    if (!m_upkeepDeferred)
        return;
    m_upkeepDeferred = false;
    try {
        sqlite3 *h = handle(db);
        const auto count = [&](const char *sql) {
            PreparedStatement query(h, sql);
            query.step();
            return sqlite3_column_int64(query.get(), 0);
        };
        const qint64 changes = count("SELECT count(*) FROM temp.EntryChanges");
        if (changes > 0 && changes >= count("SELECT count(*) FROM main.Agenstvo") / 4) {
            db.exec(u"DELETE FROM main.TelEntry"_s);
            buildEntryIndex(db);
        } else if (changes > 0) {
            {
                PreparedStatement removed(h, "SELECT Num, OldKey FROM temp.EntryChanges WHERE Removed = 1");
                PreparedStatement remove(h, "DELETE FROM main.TelEntry WHERE Entry = ? AND Num = ?");
                forEachEntry(removed, remove);
            }
            EntryGathering gathering(db);
            {
                PreparedStatement added(h, "SELECT a.Num, a.TelNoSpase FROM main.Agenstvo a WHERE a.Num IN "
                                           "(SELECT Num FROM temp.EntryChanges WHERE Removed = 0)");
                gathering.addEntriesOf(added);
            }
            gathering.moveIntoIndex();
        }
        for (const char *trigger : {"EntryChangesAdded", "EntryChangesChanged", "EntryChangesRemoved"})
            db.exec(u"DROP TRIGGER temp.%1"_s.arg(QLatin1StringView(trigger)));
        db.exec(u"DROP TABLE temp.EntryChanges"_s);
        for (const QString &statement : entryStatements().mid(1))
            db.exec(statement);
        const QStringList indexes = std::exchange(m_indexesDeferred, {});
        for (const QString &statement : indexes)
            db.exec(statement);
    } catch (...) {
        m_indexesDeferred.clear();
        // The register's triggers may be missing now: the next start makes the index anew, and until then
        // the search reads every key.
        m_entryIndex = false;
        throw;
    }
}

void SqliteEngine::dropDeferredUpkeep()
{
    // The rollback took the temporary triggers and table away and brought the register's own back.
    m_upkeepDeferred = false;
    m_indexesDeferred.clear();
}

void SqliteEngine::startReadOnlySession(Database &db)
{
    // A file another version made without the index is searched key by key.
    m_entryIndex = hasEntryIndex(db);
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

// The register's rows are found through the entry index, by the longest piece of the typed key (or through
// the rows whose key it could not split); other tables, and a read-only file made without the index, by
// instr(), which finds the rows holding the key anywhere, cheaply. The whole-entry rule decides in the end.
Engine::Condition SqliteEngine::phoneMatchCondition(const QString &table, const QString &keyColumn,
                                                    const QString &typedKey) const
{
    if (m_entryIndex && table == u"Agenstvo"_s && keyColumn == u"TelNoSpase"_s) {
        return {u"Num IN (SELECT Num FROM TelEntry WHERE Entry IN (?, ',')) AND agv_phone_match(%1, ?)"_s.arg(
                    keyColumn),
                {LongestEntry(typedKey), typedKey}};
    }
    return {u"instr(%1, ?) > 0 AND agv_phone_match(%1, ?)"_s.arg(keyColumn), {typedKey, typedKey}};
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

QVariant SqliteEngine::bindable(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.startsWith(QChar(0xFEFF)) && !text.startsWith(QChar(0xFFFE)))
        return value;
    return QVariant(QChar(0xFEFF) + text);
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

// ---- full check ----

namespace {

// A connection of the check's own, closed however the check ends.
struct CheckConnection
{
    sqlite3 *handle = nullptr;
    ~CheckConnection() { sqlite3_close_v2(handle); }

    int code() const { return sqlite3_extended_errcode(handle); }
    QString failure() const
    {
        const int rc = code();
        // A read-only connection never rolls back what a killed writer left: the program's next start does.
        if (rc == SQLITE_READONLY_ROLLBACK)
            return u"В файле осталось незавершённое сохранение; программа восстановит файл при следующем запуске."_s;
        return describeFailure(rc, QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_system_errno(handle));
    }
    // Runs a statement and hands every row's first column to take; false on failure.
    template <typename Take> bool each(const char *sql, Take take) const
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            take(QString::fromUtf8(text ? text : ""), sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }
};

FullCheck::Verdict verdictOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
        return FullCheck::Verdict::Damaged;
    case SQLITE_NOTADB:
        return FullCheck::Verdict::NotRegister;
    default:
        return FullCheck::Verdict::Unreadable;
    }
}

} // namespace

FullCheck SqliteEngine::fullCheck() const
{
    FullCheck check;
    const QFileInfo file(m_filePath);
    if (!file.exists()) {
        check.problems.append(u"Файл базы данных %1 не найден."_s.arg(m_filePath));
        return check;
    }
    if (!file.isFile()) {
        check.verdict = FullCheck::Verdict::NotRegister;
        check.problems.append(u"%1 не является файлом базы данных."_s.arg(m_filePath));
        return check;
    }
    check.bytes = file.size();
    CheckConnection db;
    if (sqlite3_open_v2(QFile::encodeName(m_filePath).constData(), &db.handle, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        check.verdict = FullCheck::Verdict::Unreadable;
        check.problems.append(db.failure());
        return check;
    }
    sqlite3_busy_timeout(db.handle, busyTimeoutMs);
    sqlite3_extended_result_codes(db.handle, 1);
    const auto failed = [&check, &db] {
        check.verdict = verdictOf(db.code());
        check.problems.append(db.failure());
        return check;
    };
    QStringList findings;
    if (!db.each("PRAGMA integrity_check", [&findings](const QString &line, qint64) { findings.append(line); }))
        return failed();
    findings.removeAll(u"ok"_s);
    if (!findings.isEmpty()) {
        check.verdict = FullCheck::Verdict::Damaged;
        check.problems = findings;
        return check;
    }
    bool isRegister = false;
    if (!db.each("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND lower(name) = 'agenstvo'",
                 [&isRegister](const QString &, qint64) { isRegister = true; }))
        return failed();
    if (!isRegister) {
        check.verdict = FullCheck::Verdict::NotRegister;
        check.problems.append(u"В файле нет таблицы Agenstvo: это не база данных агентства."_s);
        return check;
    }
    if (!db.each("SELECT count(*) FROM Agenstvo", [&check](const QString &, qint64 rows) { check.rows = rows; }))
        return failed();
    check.verdict = FullCheck::Verdict::Sound;
    return check;
}

// ---- entry rows and backups ----

QString SqliteEngine::entryRowsStatement() const
{
    if (m_entryIndex) {
        return u"SELECT a.Num, a.Teleph, a.Status, a.Name, a.Address, a.TelNoSpase FROM TelEntry e "
               "CROSS JOIN Agenstvo a ON a.Num = e.Num WHERE e.Entry IN (?1, ',') ORDER BY a.Num"_s;
    }
    return u"SELECT Num, Teleph, Status, Name, Address, TelNoSpase FROM Agenstvo WHERE instr(TelNoSpase, ?1) > 0 "
           "ORDER BY Num"_s;
}

namespace {

// A connection to a copy, closed however the work ends.
struct CopyConnection
{
    sqlite3 *handle = nullptr;
    ~CopyConnection() { sqlite3_close_v2(handle); }
    [[noreturn]] void fail(int code) const
    {
        throw StoreError(describeFailure(code, QString::fromUtf8(handle ? sqlite3_errmsg(handle) : ""),
                                         handle ? sqlite3_system_errno(handle) : 0));
    }
};

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The online backup API copies the file's pages under a read lock, step by step, so that the copy is of
// one state of the register; it is written under a temporary name, synced, then renamed into place.
void SqliteEngine::writeBackup(Database &db, const QString &filePath, Progress *progress) const
{
    const QString partPath = filePath + u".part"_s;
    QFile::remove(partPath);
    try {
        CopyConnection copy;
        int rc = sqlite3_open_v2(QFile::encodeName(partPath).constData(), &copy.handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK)
            copy.fail(rc);
        sqlite3_extended_result_codes(copy.handle, 1);
        sqlite3_exec(copy.handle, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
        sqlite3_backup *backup = sqlite3_backup_init(copy.handle, "main", handle(db), "main");
        if (!backup)
            copy.fail(sqlite3_extended_errcode(copy.handle));
        constexpr int pagesPerStep = 4096;
        bool begun = false;
        do {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            if (progress && rc == SQLITE_OK) {
                const int total = sqlite3_backup_pagecount(backup);
                if (!begun)
                    progress->begin(u"Резервная копия базы данных…"_s, total);
                begun = true;
                if (!progress->advance(total - sqlite3_backup_remaining(backup))) {
                    sqlite3_backup_finish(backup);
                    throw WorkCancelled();
                }
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        const int finished = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            copy.fail(rc);
        if (finished != SQLITE_OK)
            copy.fail(finished);
        rc = sqlite3_close_v2(copy.handle);
        copy.handle = nullptr;
        if (rc != SQLITE_OK)
            throw StoreError(describeFailure(rc, {}));
        if (!syncPath(partPath, false))
            throw StoreError(describeFailure(SQLITE_IOERR, QString::fromLocal8Bit(strerror(errno)), errno));
        QFile::remove(filePath);
        if (!QFile::rename(partPath, filePath))
            throw StoreError(describeFailure(SQLITE_CANTOPEN, filePath));
        syncPath(QFileInfo(filePath).absolutePath(), true);
    } catch (...) {
        QFile::remove(partPath);
        throw;
    }
}

void SqliteEngine::checkBackup(const QString &filePath) const
{
    CopyConnection copy;
    int rc =
        sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    sqlite3_extended_result_codes(copy.handle, 1);
    sqlite3_stmt *statement = nullptr;
    rc = sqlite3_prepare_v2(copy.handle, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    rc = sqlite3_step(statement);
    const QString verdict =
        rc == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
            : QString();
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW)
        copy.fail(rc);
    if (verdict != u"ok"_s)
        throw StoreError(verdict);
}

void SqliteEngine::restoreBackup(Database &db, const QString &filePath) const
{
    if (inTransaction(db))
        throw StoreError(u"Восстановление невозможно, пока идёт сохранение."_s);
    CopyConnection copy;
    int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        copy.fail(rc);
    sqlite3_extended_result_codes(copy.handle, 1);
    sqlite3_busy_timeout(copy.handle, busyTimeoutMs);
    sqlite3 *target = handle(db);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", copy.handle, "main");
    if (!backup)
        throw StoreError(describeFailure(sqlite3_extended_errcode(target), QString::fromUtf8(sqlite3_errmsg(target))));
    // One step over every page: the register is replaced in one write transaction of its own journal.
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw StoreError(describeFailure(rc, QString::fromUtf8(sqlite3_errstr(rc)), sqlite3_system_errno(target)));
}

qint64 SqliteEngine::backupRows(const QString &filePath) const
{
    CopyConnection copy;
    if (sqlite3_open_v2(QFile::encodeName(filePath).constData(), &copy.handle, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return -1;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(copy.handle, "SELECT count(*) FROM Agenstvo", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const qint64 rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return rows;
}
