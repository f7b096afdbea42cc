/*
 * Decides whether the database file can be relied on. At start-up checkFile compares the file's
 * state with the saved mark: a match skips the full check, anything else runs checkWholeFile,
 * which throws on damage. Only a skipped check lets checkInBackground start, and
 * stopBackgroundCheck ends that and keeps its finding. fullCheck stands apart: it reads through a
 * read-only connection of its own and returns a verdict with the problems found.
 */
#include "store/engine/sqlite/SqliteEngine.h"

#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/engine/sqlite/SqliteBackgroundCheck.h"
#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/engine/sqlite/SqliteFileWatch.h"
#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSqlQuery>
#include <optional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

namespace {

// Shows warnings and above by default, so the information lines below appear only when the
// category is turned on.
Q_LOGGING_CATEGORY(checkLog, "agv.store.check", QtWarningMsg)

// The header's page size and page count agree with the file's size.
bool pagesFillFile(Database &db, const CheckMark::FileState &state)
{
    QSqlQuery query(db.connection());
    // 100 pages of 4096 bytes need a file of 409600. A failed query counts as a mismatch, which
    // leads to the full check.
    if (!query.exec(u"SELECT page_count * page_size FROM pragma_page_count, pragma_page_size"_s) ||
        !query.next())
        return false;
    return query.value(0).toLongLong() == state.size;
}

// A connection of the check's own, closed however the check ends.
struct CheckConnection
{
    int busyTimeoutMs;
    sqlite3 *handle = nullptr;
    // Also right after a failed open: SQLite usually leaves a handle to be closed even then, and a
    // null one does nothing.
    ~CheckConnection() { sqlite3_close_v2(handle); }

    int code() const { return sqlite3_extended_errcode(handle); }
    QString failure() const
    {
        // Needs the extended code: the rollback case is 776, whose low byte is the plain
        // SQLITE_READONLY, 8.
        const int rc = code();
        // A read-only connection never rolls back what a killed writer left: the program's next start does.
        if (rc == SQLITE_READONLY_ROLLBACK)
            return u"В файле осталось незавершённое сохранение; программа восстановит файл при следующем запуске."_s;
        return describeFailure(busyTimeoutMs, rc, QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_system_errno(handle));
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
            // One column is passed both as text and as a number, and the caller uses the one it
            // needs; a NULL gives an empty string and 0.
            take(QString::fromUtf8(text ? text : ""), sqlite3_column_int64(statement, 0));
        }
        // Finalizing reports the statement's last error again, so code() and failure() still tell
        // it afterwards.
        sqlite3_finalize(statement);
        // An error can come after some rows were handed over, so on false the caller must not take
        // them for the whole result.
        return rc == SQLITE_DONE;
    }
};

FullCheck::Verdict verdictOf(int code)
{
    // The low byte is the primary code: SQLITE_CORRUPT_INDEX, 779, gives 11, SQLITE_CORRUPT. A
    // lock or a read error says nothing about the contents, hence Unreadable.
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

void SqliteEngine::checkFile(Database &db)
{
    // Only reads: a file that is not a register, or is damaged, stays exactly as it was. One read
    // transaction holds the file still for other connections from the first read to the state trusted.
    QSqlQuery query(db.connection());
    if (!query.exec(u"BEGIN"_s))
        throw StoreError(describe(query));
    const auto endRead = qScopeGuard([&] { QSqlQuery(db.connection()).exec(u"ROLLBACK"_s); });
    // BEGIN alone takes no lock; these reads do, and they also bring out a file that is no
    // database.
    if (!query.exec(u"PRAGMA schema_version"_s) || !query.exec(u"SELECT count(*) FROM sqlite_schema"_s))
        throw StoreError(describe(query));
    const std::optional<CheckMark::FileState> state = m_watch->sample();
    const std::optional<CheckMark::FileState> mark = CheckMark::read(m_filePath);
    // From here on only a clean end of this session marks the file again.
    CheckMark::remove(m_filePath);
    // state is tested first because two empty optionals would compare equal.
    if (state && mark == state && pagesFillFile(db, *state)) {
        qCInfo(checkLog, "file as last found sound, full check skipped: %s", qPrintable(m_filePath));
        m_watch->trust(state);
        m_checkSkipped = true;
        return;
    }
    qCInfo(checkLog, "full check (%s): %s", mark ? "changed since marked" : "no mark",
           qPrintable(m_filePath));
    // If this throws, the state is never trusted, and with the mark gone the next start checks the
    // whole file again.
    checkWholeFile(db);
    // Another program's write while the check ran leaves the file trusted by nobody.
    if (m_watch->sample() == state)
        m_watch->trust(state);
}

bool SqliteEngine::checkInBackground(std::function<void(const QStringList &)> done)
{
    // On false, done is dropped without being called.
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
    // The watch holds a bare pointer, so it lets go before the check is destroyed. The finding is
    // read between stop() and reset(), when it is final and still there.
    m_watch->follow(nullptr);
    m_backgroundCheck->stop();
    m_damageFound = m_backgroundCheck->foundDamage();
    m_backgroundCheck.reset();
}

void SqliteEngine::checkWholeFile(Database &db)
{
    QSqlQuery query(db.connection());
    // Quicker than integrity_check because it does not compare the indexes' contents with their
    // tables.
    if (!query.exec(u"PRAGMA quick_check"_s))
        throw StoreError(describe(query));
    QStringList problems;
    while (query.next()) {
        const QString line = query.value(0).toString();
        if (line != u"ok"_s)
            problems.append(line);
    }
    // SQLite lists up to 100 problems by default; the first five are enough for the message.
    if (!problems.isEmpty())
        throw StoreError(describeFailure(m_options.busyTimeoutMs, SQLITE_CORRUPT, problems.mid(0, 5).join(u"; "_s)));
}

FullCheck SqliteEngine::fullCheck() const
{
    FullCheck check;
    const QFileInfo file(m_filePath);
    // The verdict keeps its initial value here; only the problem text tells that the file is
    // missing.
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
    CheckConnection db{m_options.busyTimeoutMs};
    // Read-only, so a missing file is not created. SQLite reads the contents only at the first
    // statement, so a file of another kind passes here and fails below as SQLITE_NOTADB.
    if (sqlite3_open_v2(QFile::encodeName(m_filePath).constData(), &db.handle, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        check.verdict = FullCheck::Verdict::Unreadable;
        check.problems.append(db.failure());
        return check;
    }
    sqlite3_busy_timeout(db.handle, m_options.busyTimeoutMs);
    sqlite3_extended_result_codes(db.handle, 1);
    const auto failed = [&check, &db] {
        check.verdict = verdictOf(db.code());
        check.problems.append(db.failure());
        return check;
    };
    QStringList findings;
    // Damage can show in two ways: as rows naming it, or as a failure of the statement itself,
    // which verdictOf sorts out.
    if (!db.each("PRAGMA integrity_check", [&findings](const QString &line, qint64) { findings.append(line); }))
        return failed();
    findings.removeAll(u"ok"_s);
    if (!findings.isEmpty()) {
        check.verdict = FullCheck::Verdict::Damaged;
        check.problems = findings;
        return check;
    }
    bool isRegister = false;
    // No row is still a success for each(), so the flag alone tells whether the table is there.
    // SQLite's table names ignore case, hence lower().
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
    // Set only once every step has passed.
    check.verdict = FullCheck::Verdict::Sound;
    return check;
}
