#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>
#include <functional>
#include <memory>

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

// One database engine under the register store: how to connect, check and describe a database, and
// the engine's own dialect wherever the store's statements would differ. Database speaks to the engine
// through this alone, so that another engine is one more implementation beside SqliteEngine.
class Engine
{
public:
    // Snapshot: a transaction that only reads, seeing the whole database as it stood at its first read.
    enum class Lock { Immediate, Deferred, Snapshot };
    // Rows added to one table in bulk, within the caller's transaction: each row's values in the order of
    // the columns, bound as given (a null stays null). finish() sends what is still held back; a failure
    // raises StoreError, from add() or finish().
    class BulkInsert
    {
    public:
        virtual ~BulkInsert() = default;
        virtual void add(const QVariantList &row) = 0;
        virtual void finish() = 0;
    };
    // A condition of the dialect with the values it binds, in order.
    struct Condition
    {
        QString sql;
        QVariantList binds;
    };

    virtual ~Engine() = default;

    // The Qt SQL driver the connection is made with.
    virtual QString driverName() const = 0;
    // What the operator is told the register is: a file, a server's database.
    virtual QString location() const = 0;
    // Sets up and opens the connection, then checks the database, reading only: StoreError when it cannot
    // be used, and nothing is changed then.
    virtual void connect(Database &db, QSqlDatabase &connection) = 0;
    // A failed opening: removes whatever the attempt itself made.
    virtual void abandon() = 0;
    // The database is about to close, after a session that opened it.
    virtual void closing(Database &) {}
    virtual bool isReadOnly(const Database &db) const = 0;
    virtual bool inTransaction(const Database &db) const = 0;
    virtual QString beginStatement(Lock lock) const = 0;

    // The names of the tables the database holds, and the columns of one, in lower case; the engine's own
    // tables are left out.
    virtual QStringList tableNames(const Database &db) const = 0;
    virtual QStringList columnsOf(const Database &db, const QString &table) const = 0;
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
    virtual void deferEntryUpkeep(Database &, bool orderIndexes) { Q_UNUSED(orderIndexes) }
    virtual void completeDeferredUpkeep(Database &) {}
    virtual void dropDeferredUpkeep() {}
    // A read-only database keeps the search's marks beside it, for this session only.
    virtual void startReadOnlySession(Database &db) = 0;
    // The order of the folded key columns' index, for comparing places outside the database.
    virtual bool keyPrecedes(const QString &a, const QString &b) const = 0;
    // The condition that a register row is marked, on a writable and on a read-only database.
    virtual QString markedCondition(bool inMemory) const = 0;
    // Statements for the marks a read-only database keeps for the session: adding the Nums a query
    // selects (each once), and forgetting them all.
    virtual QString addSessionMarksStatement(const QString &selectNums) const = 0;
    virtual QString clearSessionMarksStatement() const = 0;

    // The dialect of the store's own run-time statements, over column names of the register's own:
    // a text folded for comparing without regard to case; a phone field without its digit separators;
    // two values that differ, nulls included.
    virtual QString foldedExpression(const QString &column) const = 0;
    virtual QString phoneKeyExpression(const QString &phoneColumn) const = 0;
    virtual QString differCondition(const QString &a, const QString &b) const = 0;
    // The rows of a table whose phone key column holds the typed (trimmed) key as a whole entry, found
    // through the engine's index of key entries where the table has one.
    virtual Condition phoneMatchCondition(const QString &table, const QString &keyColumn,
                                          const QString &typedKey) const = 0;

    // Checks the whole database through a connection of its own that only reads: nothing is created,
    // rolled back or changed, also when the database is missing, damaged or read-only.
    virtual FullCheck fullCheck() const = 0;
    // After an opening that trusted the database without reading all of it: reads it all now, without
    // holding the session up, and calls `done` on this thread with what it found wrong (nothing: sound).
    // False, and nothing happens, when the opening read it all.
    virtual bool checkInBackground(std::function<void(const QStringList &)> done)
    {
        Q_UNUSED(done)
        return false;
    }

    // The same value as the expression, in a form that no index serves: it steers a statement to the
    // other index that serves it better (its order, or a few rows found another way).
    virtual QString unindexed(const QString &expression) const = 0;
    // A text expression as a statement reads it back with every character: a text, or when the driver
    // would change it, the bytes of its UTF-8 (a QByteArray).
    virtual QString wholeText(const QString &expression) const { return expression; }
    // Each operator's search marks belong to the session, kept as a read-only register keeps them: a
    // register that several operators share.
    virtual bool marksPerSession() const { return false; }
    // Before a statement outside a transaction: a connection the server dropped is made again.
    // StoreError while the server cannot be reached.
    virtual void restoreConnection(const Database &) const {}
    // The statement was prepared on a connection made again since, and is to be prepared anew.
    static bool isForgotten(const QSqlQuery &query);
    // StoreError when the engine of the query cannot keep one of the values exactly.
    static void requireStorable(const QSqlQuery &query, const QVariantList &binds);
    // The value as the query's driver must be given it for the engine to store it unchanged.
    static QVariant bindable(const QSqlQuery &query, const QVariant &value);
    // A query of Num, Teleph, Status, Name, Address, TelNoSpase of the register rows whose phone key has
    // the one bound text as an entry (a piece between ',' and '.'), found through the engine's index of
    // entries; it may also give rows that do not have it (keys the index could not split, or every row
    // holding the text where there is no index), so the caller confirms each row with MatchPhoneList.
    virtual QString entryRowsStatement() const = 0;

    // Backups. An engine whose database is one file beside the program copies it into files of its own
    // format; a server's database is backed up by the server, and these calls then raise StoreError
    // saying so.
    virtual bool makesFileBackups() const = 0;
    // Writes a consistent copy of the whole database, as it stands outside any open transaction, into a
    // new file at `filePath`, durable on disk when it returns. StoreError when it fails (a full disk),
    // WorkCancelled when `progress` stops it; nothing is left at `filePath` then.
    virtual void writeBackup(Database &db, const QString &filePath, Progress *progress) const = 0;
    // Reads a copy through, every page and index, as the engine's fullest check does; StoreError with the
    // engine's words for the first fault found.
    virtual void checkBackup(const QString &filePath) const = 0;
    // Replaces the whole database by a copy writeBackup made, in one transaction: all or nothing.
    virtual void restoreBackup(Database &db, const QString &filePath) const = 0;
    // The rows of Agenstvo in a copy, reading only; -1 when it cannot be read as a register.
    virtual qint64 backupRows(const QString &filePath) const = 0;

    // Adding many rows to a table at once, ids included: multi-row prepared INSERTs, or the engine's own
    // faster way.
    virtual std::unique_ptr<BulkInsert> bulkInsert(Database &db, const QString &table,
                                                   const QStringList &columns) const;
    // The last id the table handed out (0 for none), and making the table hand out only ids after
    // `last` from now on, after rows came with ids of their own. Never lowers what it handed out.
    virtual qint64 lastIssuedId(const Database &db, const Schema::Table &table) const = 0;
    virtual void continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const = 0;
    // After many rows were added at once, outside the transaction: whatever the engine's planner needs
    // to know of them.
    virtual void afterBulkLoad(Database &) const {}

    // The failure of a statement in the operator's words, the engine's own text after it.
    static QString describe(const QSqlQuery &query);
};
