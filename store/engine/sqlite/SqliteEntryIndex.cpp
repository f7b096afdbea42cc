#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

// TelEntry holds, for every register row, the entries of its phone key: the pieces of the key, trimmed of
// the characters up to ' ' at its ends, between the number separators ',' and '.', an empty piece included.
// Every piece of a typed key is an entry of each key that holds the typed key as a whole entry, so the
// search seeks one piece here and confirms the rows it finds with the matching rule. A key the plain SQL
// below could not split exactly as the rule reads it (not text, holding a NUL, longer than
// entryKeyLimit bytes) gets the single entry ',' instead, which no piece can be: the search always looks
// at such rows. Entries left behind by a change only cost the search a look; none is ever missing, since
// the triggers below are plain SQL that runs wherever the file is written, the sqlite3 shell included.

namespace {

constexpr int entryKeyLimit = 1024;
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

} // namespace

namespace sqliteengine {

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

} // namespace sqliteengine

namespace {

class PreparedStatement
{
public:
    PreparedStatement(sqlite3 *h, const char *sql, int busyTimeoutMs) : m_h(h), m_busyTimeoutMs(busyTimeoutMs)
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
        throw StoreError(describeFailure(m_busyTimeoutMs, sqlite3_extended_errcode(m_h), QString::fromUtf8(message ? message : ""),
                                         sqlite3_system_errno(m_h)));
    }

private:
    sqlite3 *m_h;
    int m_busyTimeoutMs;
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
    EntryGathering(Database &db, int busyTimeoutMs) : m_db(db), m_h(SqliteEngine::handle(db))
    {
        db.exec(u"CREATE TEMP TABLE EntriesFound (Entry TEXT NOT NULL, Num INTEGER NOT NULL)"_s);
        m_add.emplace(m_h, "INSERT INTO temp.EntriesFound (Entry, Num) VALUES (?, ?)", busyTimeoutMs);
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
void buildEntryIndex(Database &db, int busyTimeoutMs)
{
    EntryGathering gathering(db, busyTimeoutMs);
    {
        PreparedStatement rows(gathering.handle(), "SELECT Num, TelNoSpase FROM Agenstvo WHERE Num BETWEEN ? AND ?",
                               busyTimeoutMs);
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

bool SqliteEngine::hasEntryIndex(const Database &db) const
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM sqlite_schema WHERE (type = 'table' AND name = ?) "
                                 "OR (type = 'trigger' AND tbl_name = 'Agenstvo' AND name IN (?, ?, ?))"_s);
    QVariantList names{QString::fromUtf16(entryTable)};
    for (const QString &trigger : entryTriggers)
        names.append(trigger);
    db.execPrepared(query, names);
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
    buildEntryIndex(db, m_options.busyTimeoutMs);
    for (const QString &statement : statements.mid(1))
        db.exec(statement);
}

// Bulk work: the entry index brought up to date once, at the end of the transaction.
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
void SqliteEngine::completeDeferredUpkeep(Database &db, Progress *)
{
    if (!m_upkeepDeferred)
        return;
    m_upkeepDeferred = false;
    try {
        sqlite3 *h = handle(db);
        const auto count = [&](const char *sql) {
            PreparedStatement query(h, sql, m_options.busyTimeoutMs);
            query.step();
            return sqlite3_column_int64(query.get(), 0);
        };
        const qint64 changes = count("SELECT count(*) FROM temp.EntryChanges");
        if (changes > 0 && changes >= count("SELECT count(*) FROM main.Agenstvo") / 4) {
            db.exec(u"DELETE FROM main.TelEntry"_s);
            buildEntryIndex(db, m_options.busyTimeoutMs);
        } else if (changes > 0) {
            {
                PreparedStatement removed(h, "SELECT Num, OldKey FROM temp.EntryChanges WHERE Removed = 1",
                                          m_options.busyTimeoutMs);
                PreparedStatement remove(h, "DELETE FROM main.TelEntry WHERE Entry = ? AND Num = ?",
                                         m_options.busyTimeoutMs);
                forEachEntry(removed, remove);
            }
            EntryGathering gathering(db, m_options.busyTimeoutMs);
            {
                PreparedStatement added(h, "SELECT a.Num, a.TelNoSpase FROM main.Agenstvo a WHERE a.Num IN "
                                           "(SELECT Num FROM temp.EntryChanges WHERE Removed = 0)",
                                        m_options.busyTimeoutMs);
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

