#pragma once

#include "store/engine/Engine.h"
#include "store/engine/server/PostgresDialect.h"

#include <atomic>
#include <memory>

// The engine of a shared register: a PostgreSQL database on a server, through Qt SQL's PostgreSQL driver
// (libpq underneath, so ~/.pgpass, the service file and the PG* variables apply; no password is kept by
// the program). The tables and columns are SQLite's; the folded key columns compare in the "C" collation,
// which is SQLite's BINARY (code point) order. Each connection keeps its own search marks and scratch
// copies in temporary tables, so that operators never see each other's; the register rows and statuses
// are shared. A connection string may name several servers (a primary and its standby): the one that takes
// writes is preferred; when only a standby answers, the register reads there and refuses every change, its
// marks kept in a setting of the session, until a server that takes writes answers again.
class PostgresEngine final : public Engine, public ServerSession
{
public:
    explicit PostgresEngine(QString connectionString, OpenOptions options = {});

    QString driverName() const override;
    QString location() const override { return m_location; }
    void connect(Database &db, QSqlDatabase &connection) override;
    void disconnect(Database &db, bool opened) override;
    bool isReadOnly(const Database &) const override { return m_readOnly; }
    QString readOnlyNote() const override;
    QString operatorName(const Database &db) const override;
    void deferEntryUpkeep(Database &db, bool orderIndexes) override;
    void completeDeferredUpkeep(Database &db, Progress *progress) override;
    void dropDeferredUpkeep() override
    {
        m_indexesSetAside = m_addedMarksSetAside = m_numbersCarried = m_numberIndexesSetAside = false;
    }
    void addedRowsCarryNumbers() override { m_numbersCarried = m_addedMarksSetAside; }
    bool inTransaction(const Database &db) const override;
    QString beginStatement(Lock lock) const override;
    QStringList tableNames(const Database &db) const override;
    QStringList columnsOf(const Database &db, const QString &table) const override;
    std::optional<qint64> keptRowCount(const Database &db) const override;
    void createTable(Database &db, const Schema::Table &table) override;
    void completeTable(Database &db, const Schema::Table &table) override;
    QString idColumnOf(const Database &, const Schema::Table &table) const override;
    void fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                       qint64 rows) override;
    const Dialect &dialect() const override { return m_dialect; }
    // A shared register is backed up by its server, never into files beside one operator's program.
    const EngineBackups *backups() const override { return nullptr; }
    EngineCapabilities capabilities() const override { return {.marksPerSession = true, .triggersNameDeleter = true}; }
    // The opening reads what it needs of the server.
    EngineBackgroundCheck *backgroundCheck() override { return nullptr; }
    const ServerSession *serverSession() const override { return this; }
    std::unique_ptr<BulkInsert> bulkInsert(Database &db, const QString &table,
                                           const QStringList &columns) const override;
    qint64 lastIssuedId(const Database &db, const Schema::Table &table) const override;
    void continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const override;
    void afterBulkLoad(Database &db, Progress *progress) const override;
    FullCheck fullCheck() const override;
    void restoreConnection(const Database &db) const override;
    bool followWrites(const Database &db) const override;
    bool connectionLost(const Database &db) const override;
    QString lostRowsNote() const override;

    // A failed statement has ended the server's transaction: it is rolled back at once, so that what the
    // program does on the way out (reading its views again) is not refused as well.
    QString describe(const QSqlQuery &query) const override;
    bool execute(QSqlQuery &query, const QVariantList &binds) const override;
    // The server, database and schema a connection has reached, in the operator's words.
    static QString locationOf(const QSqlDatabase &connection);

private:
    // A statement prepared on a connection that has been made again since.
    static bool isForgotten(const QSqlQuery &query);
    void fillKeysOf(Database &db, const Schema::Table &table, const Schema::Order &order, qint64 rows);
    void startSession(QSqlDatabase &connection) const;
    // A statement of the session, run as it is.
    void runOnSession(QSqlDatabase &connection, const QString &sql) const;
    void refineLocation(QSqlDatabase &connection) const;
    // Opens the connection on a server that takes writes where one answers, else on any that answers.
    bool open(QSqlDatabase &connection) const;
    // Reads whether the session's server takes writes; true when that changed.
    bool readWrites(QSqlDatabase &connection) const;
    // A look for another server that takes writes, made meanwhile in the background at most every few
    // seconds: true once one has answered.
    bool writableServerAnswers() const;
    // From a session that takes no writes to one that does (its standby promoted, or another server):
    // the marks kept in the setting go into the session's table, and the scratch table is made. True when
    // a new connection holds marks.
    bool takeWrites(const Database &db, bool reconnect) const;

    QString m_connectionString;
    mutable QString m_location;
    OpenOptions m_options;
    bool m_icu = false; // the server has ICU's root collation, which folds case in every alphabet
    bool m_pinnedTarget = false; // the connection string chooses the kind of server itself
    bool m_severalServers = false;
    mutable bool m_readOnly = false; // the session's server takes no writes
    mutable bool m_standby = false;  // it is a standby, in recovery
    mutable qint64 m_lookedForWrites = 0;
    // The last look for a server that takes writes: under way (0), none answered (1), one did (2).
    mutable std::shared_ptr<std::atomic<int>> m_writesLook;
    PostgresDialect m_dialect{m_icu, m_readOnly};
    bool m_indexesSetAside = false; // dropped in the open transaction, made again before its commit
    bool m_addedMarksSetAside = false; // the trigger marking added rows stopped in the open transaction
    bool m_numbersCarried = false;     // the bulk work wrote the numbers' entries and marks itself
    bool m_numberIndexesSetAside = false; // TelNormal's, dropped with the rest
};
