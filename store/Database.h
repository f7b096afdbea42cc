#pragma once

#include "store/numbers/NumberPlan.h"
#include "store/RegisterChanges.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class Dialect;
class Engine;
class Progress;
class ServerSession;
namespace Schema {
struct Order;
}

// The one open database of the register, holding the tables Agenstvo, TempSelect and stat; by default
// a single SQLite file in the alias directory. Opening checks the database before anything is written to
// it, then creates whatever table or index is missing; nothing existing is dropped or rewritten. What
// differs between engines lives behind Engine.
class Database
{
public:
    // The register's file in the alias directory, named by the file engine.
    static const char16_t *const fileName;

    // Opens (creating on first run) the register in this directory. StoreError when the file is not a
    // register, is damaged or cannot be opened; the file is then left exactly as it was, and a file this
    // call created is removed again. A file or directory the user may not write gives a read-only
    // register that writes nothing, even at opening. Long work at opening (the first start of a big
    // register from another program or an older version) reports to `progress`, which may cancel it:
    // WorkCancelled then, and the file is as it was.
    explicit Database(const QString &directory, Progress *progress = nullptr);
    // The same with the engine chosen by the caller, whatever the directory's settings name.
    Database(const QString &directory, std::unique_ptr<Engine> engine, Progress *progress = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString directory() const { return m_directory; }
    QString filePath() const;
    // Where the register is, in the operator's words: the file, or the server and its database.
    QString location() const;
    bool isReadOnly() const;
    // Why the register takes no writes when it is read-only, as the start of the operator's sentence: a file
    // opened for reading, or a server that takes none for now (a standby).
    QString readOnlyNote() const;
    // Before a command, and before a statement that differs between a session that takes writes and one
    // that does not is written: a server connection is made again when the server dropped it, and moved
    // to a server that takes writes where one answers again (ServerSession::followWrites). StoreError as
    // a statement would raise it. Nothing inside a transaction.
    void followServer() const;
    // A transaction is open on the connection (a pass in progress, or one left by a failure).
    bool inTransaction() const;
    // Whether one folded key sorts before another in the engine's order of key columns.
    bool keyPrecedes(const QString &a, const QString &b) const;
    // The column that identifies a table's rows for its views.
    QString idColumnOf(const QString &table) const;
    // The column of a table that holds its rows' versions (or a copy's record of one); empty where the
    // table has none, as on a read-only register made before it had one.
    QString versionColumnOf(const QString &table) const;
    // This session's own changes of versioned rows, so that one operator's views never refuse each other's
    // saves: a save that took a row from one version to the next, a deletion. Made inside a transaction,
    // they count inside it, and after it once it committed them (with the rows saved before a failure).
    void noteOwnSave(qint64 id, qint64 from, qint64 to);
    void noteOwnDeletion(qint64 id);
    // Whether every change that took the row from version `from` to `to` (to its deletion when there is
    // none) was this session's own.
    bool changedOnlyHere(qint64 id, qint64 from, std::optional<qint64> to) const;
    // The version this session's committed saves took the row to from version `from`; none when none of
    // them started there.
    std::optional<qint64> savedHereFrom(qint64 id, qint64 from) const;
    // The register's tables were created by this opening: a new register.
    bool isNew() const { return m_new; }
    // On a read-only register the marks of the search live in memory for the session (the temporary
    // table SessionMarks, one row per marked Num) instead of in the rows' Sel field.
    // So does a register that several operators share: each operator's marks are their own.
    bool marksInMemory() const;
    // The SQL condition that a register row is marked by the last search, for a statement written now
    // (followServer() first).
    QString markedCondition() const;

    // After an opening that trusted the register without reading all of it (its file as last found sound):
    // reads it all now on a connection of its own, at the lowest priority, giving way to this session's
    // writes, until the register closes; then calls `done` on this thread, through its event loop, with
    // what it found wrong (nothing: sound). Damage found leaves the register unmarked at its close, so the
    // next start checks it in full. False, and nothing happens, when the opening read it all.
    bool checkInBackground(std::function<void(const QStringList &)> done);

    // All the rows of Agenstvo, as the register keeps their count; none where it keeps none.
    std::optional<qint64> keptRowCount() const;

    // The SQL name of a table named as the windows name it: case and a ".db" extension do not matter.
    QString resolveTable(const QString &name) const;

    // Runs one statement with bound values; StoreError on failure. Returns the number of changed rows.
    int exec(const QString &sql, const QVariantList &binds = {});
    QSqlQuery prepare(const QString &sql) const;
    void execPrepared(QSqlQuery &query, const QVariantList &binds) const;
    // The statement of this text from the connection's cache of prepared statements, for statements run
    // again and again (a view's reads and saves, the search's marks): run it with execPrepared, read what
    // it gives and finish() it before anything else runs the same text. A server otherwise spends a round trip on
    // preparing the statement and another on forgetting it at every run.
    std::shared_ptr<QSqlQuery> cachedStatement(const QString &sql) const;
    // After many rows were added at once, outside the transaction: the engine learns of them where its
    // planner keeps statistics (a server's). `progress` hears how far the server has come.
    void afterBulkLoad(Progress *progress = nullptr);
    // The connection is lost and about to be made again: the statements cached on it are let go (the new
    // session has none of them). The search marks and scratch copies the lost session held are gone with
    // it, to be told of (below); `rowsCarried` when the caller takes them to the new session itself.
    void forgetSession(bool rowsCarried = false) const;

    // A command that sets the search marks anew (a search, the clearing of the marks), outside any
    // transaction: the marks lost with a connection are no news to it, and when a statement of it meets a
    // connection the server dropped, the connection is made again and the command runs once more, on the
    // server that answers now. Any other failure, and a second one, is raised as it came.
    void setMarksAnew(const std::function<void()> &command);
    // A command that goes on from the scratch copies (their write-back, a copy of marked rows added to
    // them, a copy's permanent deletion): copies lost with a connection are told to it (StoreError,
    // nothing done), also when a search has made the connection again meanwhile.
    void goOnFromCopies(const std::function<void()> &command);
    // The scratch copies were emptied: those lost with a connection are no loss to tell of any more.
    void noteCopiesEmptied();

    // One transaction for a pass that saves many rows, so that it costs one commit. Dropped without
    // commit() (a store error on the way) it still commits what was saved so far, the register having no
    // undo, unless it was begun to roll back on failure. A commit the engine refuses (another program
    // reading the file past the busy timeout) rolls back and raises: nothing is left open, nothing that
    // was not reported saved stays. Nested transactions join the outer one.
    class Transaction
    {
    public:
        // Snapshot only reads: every statement sees the database as it stood at the first one.
        enum class Lock { Immediate, Deferred, Snapshot };
        enum class OnFailure { KeepSaved, RollBack };
        explicit Transaction(Database &db, Lock lock = Lock::Immediate, OnFailure onFailure = OnFailure::KeepSaved);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        void completeUpkeep();

        Database &m_db;
        bool m_open = false;
        OnFailure m_onFailure;
    };

    // Bulk work inside the open transaction: the engine keeps its index of phone key entries up to date
    // at once when the outermost transaction commits, instead of row by row (Engine::deferEntryUpkeep);
    // with `orderIndexes`, the indexes of the orders too, when most of the register's rows are written.
    // `progress` hears how far that work at the commit has come (the indexes built, the numbers read).
    void deferEntryUpkeep(bool orderIndexes = false, Progress *progress = nullptr);
    // Within that bulk work: the rows' numbers in international form and their stale marks are written
    // as they are (Engine::addedRowsCarryNumbers).
    void addedRowsCarryNumbers();

    const Engine &engine() const { return *m_engine; }
    // The engine's SQL, for the store's own statements.
    const Dialect &dialect() const;

    QSqlDatabase &connection() { return m_connection; }
    const QSqlDatabase &connection() const { return m_connection; }

    // While the database opens: where its long work reports, or null.
    Progress *openingProgress() const { return m_progress; }

    // The rows whose key of an order is missing while its field holds text: to be filled at opening and
    // at a refresh (fillKeysLeftStale).
    static QString staleKeyCondition(const Schema::Order &order);
    // Fills the keys that another program left stale since the opening, as the opening fills them, for a
    // refresh that reads the register afresh. Finding none costs a look into each order's index; a
    // read-only register is left as it is.
    void fillKeysLeftStale();

    // How the register's numbers are read into their international form: the program's settings when the
    // register opened. A register whose numbers were read with another plan reads them anew at opening.
    const NumberPlan &numberPlan() const { return m_numberPlan; }
    // Reads every number anew with another plan, in one transaction; `progress` may cancel it
    // (WorkCancelled), and the register then keeps the plan it had.
    void setNumberPlan(const NumberPlan &plan, Progress *progress);
    // The register keeps the entries of its numbers in international form (NumberEntries).
    bool hasNumberEntries() const { return m_numberEntries; }
    // Fills the entries of every row marked stale, in one transaction (the caller's or its own); long work
    // reports to `progress`, which may cancel it: WorkCancelled then, and nothing was filled.
    void fillStaleNumbers(Progress *progress = nullptr);
    // Fills the row's entries if it is stale: after a save of the store.
    void fillNumbersOf(qint64 num);
    // Reads every row anew when the register's entries were read with another plan than the database's
    // (or none); within the caller's transaction, `progress` as for fillStaleNumbers.
    void followNumberPlan(Progress *progress = nullptr);

    // Who the store's saves name as their writer in the history: the system user's full or login name,
    // on a server the database role.
    const QString &operatorName() const { return m_operatorName; }
    // The register keeps the history of its rows (the tables are there, also on a read-only register).
    bool hasHistory() const { return m_history; }
    // A deletion of the store names its operator in the history itself (noteOwnDeletion), in the
    // deletion's transaction.
    bool namesDeletions() const;
    // What the opening mended that the operator should know of, in the operator's words.
    const QStringList &openingNotes() const { return m_openingNotes; }
    void noteAtOpening(const QString &note) { m_openingNotes.append(note); }
    // Where the store tells that the register changed in bulk.
    RegisterChanges &registerChanges() { return m_registerChanges; }

    // Raises the store's error for a failed query.
    [[noreturn]] void fail(const QSqlQuery &query) const;

private:
    void open();
    void close(bool opened);
    void createMissing();
    void checkTables(); // a read-only register: every table and column the views use must be there
    QStringList tableNames() const;
    QStringList columnsOf(const QString &table) const;
    void requireFields(const QString &table, const QStringList &columns) const;
    void fillStaleKeys();
    bool numberTablesPresent() const;
    void rollBack();
    void noteSessionRows(const QString &sql) const;
    void restoreConnection(bool followWrites = false) const;
    // After the connection was made (again): the loss of the lost session's rows, told as the command
    // under way needs it.
    void tellLostRows(const ServerSession &server) const;

    QString m_directory;
    QString m_connectionName;
    QSqlDatabase m_connection;
    std::unique_ptr<Engine> m_engine;
    QHash<QString, QString> m_idColumns;
    QHash<QString, QString> m_versionColumns;
    struct OwnChange
    {
        qint64 id;
        qint64 from;
        std::optional<qint64> to; // none: deleted
    };
    QMultiHash<qint64, OwnChange> m_ownChanges;
    QList<OwnChange> m_pendingOwnChanges; // made in the open transaction
    void noteOwnChange(const OwnChange &change);
    int m_transactionDepth = 0;
    bool m_upkeepDeferred = false;
    Progress *m_upkeepProgress = nullptr;
    mutable QHash<QString, std::shared_ptr<QSqlQuery>> m_statementCache;
    // This connection has written its own marks, its own copies.
    mutable bool m_sessionMarks = false;
    mutable bool m_sessionCopies = false;
    // A lost connection took marks or copies with it, and no command has been told yet; it took copies,
    // and no command that goes on from them has been told yet.
    mutable bool m_lossUntold = false;
    mutable bool m_copiesLost = false;
    mutable quint64 m_sessionsLost = 0;
    // What the command under way does with the session's own rows.
    enum class SessionCommand { Other, SetsMarks, GoesOnFromCopies };
    SessionCommand m_command = SessionCommand::Other;
    void runAs(SessionCommand kind, const std::function<void()> &command);
    bool m_new = false;
    bool m_numberEntries = false;
    bool m_history = false;
    QString m_operatorName;
    QStringList m_openingNotes;
    NumberPlan m_numberPlan = NumberPlan::saved();
    Progress *m_progress = nullptr;
    mutable RegisterChanges m_registerChanges;
};
