#pragma once

#include "store/engine/Dialect.h"
#include "store/engine/EngineBackgroundCheck.h"
#include "store/engine/EngineBackups.h"
#include "store/engine/ServerSession.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>
#include <memory>
#include <optional>

class Database;
class Progress;
class QSqlDatabase;
class QSqlQuery;
namespace Schema {
struct Table;
struct Order;
}

// What a full check of a register found.
struct FullCheck
{
    enum class Verdict { Sound, Damaged, NotRegister, Missing, Unreadable };
    Verdict verdict = Verdict::Missing;
    qint64 rows = -1;  // rows of Agenstvo; -1 when not counted
    qint64 bytes = -1; // the room the database takes; -1 when unknown
    // The engine's findings on a damaged database, or why it could not be checked, in the operator's words.
    QStringList problems;
    // What was checked, in the operator's words: the file, or the server and its database.
    QString location;
    bool onServer = false;
};

// How an engine opens its database.
struct OpenOptions
{
    // How long a statement waits for a lock that another program or operator holds before it is refused.
    int busyTimeoutMs = 5000;
};

// What an engine does that another may not.
struct EngineCapabilities
{
    // Each operator's search marks belong to the session, kept as a read-only register keeps them: a
    // register that several operators share.
    bool marksPerSession = false;
    // The history's triggers name who deletes a row (a server's role): the store need not say it.
    bool triggersNameDeleter = false;
};

// One database engine under the register store: how to connect, check and describe a database, and
// its dialect (Dialect) wherever the store's statements would differ. Database speaks to the engine
// through this alone, so that another engine is one more implementation beside SqliteEngine.
class Engine
{
public:
    // Snapshot: a transaction that only reads, seeing the whole database as it stood at its first read.
    enum class Lock { Immediate, Deferred, Snapshot };
    // Rows added to one table in bulk, within the caller's transaction: each row's values in the order of
    // the columns, bound as given (a null stays null). finish() sends what is still held back; a failure
    // raises StoreError, from add() or finish(). No other statement runs on the connection meanwhile.
    class BulkInsert
    {
    public:
        virtual ~BulkInsert() = default;
        virtual void add(const QVariantList &row) = 0;
        virtual void finish() = 0;
    };
    virtual ~Engine() = default;

    // The Qt SQL driver the connection is made with.
    virtual QString driverName() const = 0;
    // What the operator is told the register is: a file, a server's database.
    virtual QString location() const = 0;
    // Sets up and opens the connection, then checks the database, reading only: StoreError when it cannot
    // be used, and nothing is changed then. A session of its own keeps the search marks where the register
    // keeps none (a read-only database, a register that several operators share).
    virtual void connect(Database &db, QSqlDatabase &connection) = 0;
    // Closes the connection: after a session that opened the database, or after a failed opening
    // (`opened` false), which removes whatever the attempt itself made.
    virtual void disconnect(Database &db, bool opened) = 0;
    // Who this session's saves name in the history of the rows.
    virtual QString operatorName(const Database &db) const = 0;
    virtual bool isReadOnly(const Database &db) const = 0;
    // Why a read-only register takes no writes, as the start of the operator's sentence.
    virtual QString readOnlyNote() const { return QStringLiteral("База данных открыта только для чтения"); }
    virtual bool inTransaction(const Database &db) const = 0;
    virtual QString beginStatement(Lock lock) const = 0;

    // The names of the tables the database holds, and the columns of one, in lower case; the engine's own
    // tables are left out.
    virtual QStringList tableNames(const Database &db) const = 0;
    virtual QStringList columnsOf(const Database &db, const QString &table) const = 0;
    // The rows of Agenstvo as the database's triggers keep their count, whoever writes; none where the
    // register keeps no count (made before it, read-only) or another program dropped or changed its parts.
    virtual std::optional<qint64> keptRowCount(const Database &db) const = 0;
    // Creates a table as the store defines it, with its indexes and triggers.
    virtual void createTable(Database &db, const Schema::Table &table) = 0;
    // Adds to an existing table whatever the store needs beside its rows (id, key columns, indexes,
    // triggers); its fields are known to be there.
    virtual void completeTable(Database &db, const Schema::Table &table) = 0;
    // The id column a view of the table uses: the table's own, or the engine's stand-in on a read-only
    // database made before the table had one.
    virtual QString idColumnOf(const Database &db, const Schema::Table &table) const = 0;
    // Fills the order keys of the rows that have none (written by another program, or emptied by a
    // trigger when such a program changed the field), however many they are: every order of `orders`
    // has stale rows (Database::staleKeyCondition), `rows` of them in all, at least one.
    virtual void fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                               qint64 rows) = 0;
    // Bulk work in the open transaction (many rows added, or many phone keys rewritten at once): the
    // engine may stop keeping its index of key entries row by row and bring it up to date in one go
    // when the transaction ends (Database::Transaction calls the second before its commit; `dropped` when
    // the transaction rolled back instead). Nothing outside the transaction sees the difference; inside
    // it, the rows it changed may be missing from the search until then. `orderIndexes`: most of the
    // register's rows are being written, and the indexes of its orders are best built anew, in one sort
    // each, at the end too.
    virtual void deferEntryUpkeep(Database &db, bool orderIndexes) = 0;
    // `progress` (or null) hears how far the work at the end has come.
    virtual void completeDeferredUpkeep(Database &db, Progress *progress) = 0;
    // The bulk work wrote the added rows' numbers in international form and their stale marks itself (a
    // copy carries the source's): an engine that marks the added rows at the end marks none of them.
    virtual void addedRowsCarryNumbers() {}
    virtual void dropDeferredUpkeep() = 0;
    // Checks the whole database through a connection of its own that only reads: nothing is created,
    // rolled back or changed, also when the database is missing, damaged or read-only.
    virtual FullCheck fullCheck() const = 0;
    // The check after an opening that trusted the database without reading all of it; null for an engine
    // whose opening reads what it needs.
    virtual EngineBackgroundCheck *backgroundCheck() = 0;

    // The session's upkeep on a server; null for a database beside the program.
    virtual const ServerSession *serverSession() const = 0;
    // Copies of the database in files of the engine's own format; null for a server's database, which the
    // server backs up.
    virtual const EngineBackups *backups() const = 0;
    // What the engine does that another may not.
    virtual EngineCapabilities capabilities() const = 0;

    // Adding many rows to a table at once, ids included: multi-row prepared INSERTs, or the engine's own
    // faster way.
    virtual std::unique_ptr<BulkInsert> bulkInsert(Database &db, const QString &table,
                                                   const QStringList &columns) const = 0;
    // The last id the table handed out (0 for none), and making the table hand out only ids after
    // `last` from now on, after rows came with ids of their own. Never lowers what it handed out.
    virtual qint64 lastIssuedId(const Database &db, const Schema::Table &table) const = 0;
    virtual void continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const = 0;

    // The engine's SQL for the store's own statements.
    virtual const Dialect &dialect() const = 0;

    // The failure of a statement in the operator's words, the engine's own text after it.
    virtual QString describe(const QSqlQuery &query) const = 0;
    // Binds the values to the prepared statement, each as the engine keeps it unchanged, and runs it; false
    // when it failed. StoreError, and nothing sent, when the engine cannot keep one of the values exactly.
    // A statement prepared on a connection made again since is prepared anew.
    virtual bool execute(QSqlQuery &query, const QVariantList &binds) const = 0;
};
