#pragma once

#include "store/engine/Engine.h"
#include "store/engine/sqlite/SqliteDialect.h"

#include <memory>

struct sqlite3;
class SqliteBackgroundCheck;
class SqliteFileWatch;

// The embedded engine: one SQLite file in the alias directory, through Qt SQL's SQLite driver and, where
// Qt SQL has no call for it, the sqlite3 C API. The file stays an ordinary SQLite 3 file: nothing in its
// schema needs a function or collation of the program's own.
class SqliteEngine final : public Engine, public EngineBackups, public EngineBackgroundCheck
{
public:
    explicit SqliteEngine(QString filePath, OpenOptions options = {});
    // After a session that ended cleanly, marks the file as found sound, if nothing but this connection
    // changed it since it was checked.
    ~SqliteEngine() override;

    QString driverName() const override;
    QString location() const override { return m_filePath; }
    void connect(Database &db, QSqlDatabase &connection) override;
    void disconnect(Database &db, bool opened) override;
    bool isReadOnly(const Database &db) const override;
    QString operatorName(const Database &db) const override;
    bool inTransaction(const Database &db) const override;
    QString beginStatement(Lock lock) const override;
    QStringList tableNames(const Database &db) const override;
    QStringList columnsOf(const Database &db, const QString &table) const override;
    std::optional<qint64> keptRowCount(const Database &db) const override;
    void createTable(Database &db, const Schema::Table &table) override;
    void completeTable(Database &db, const Schema::Table &table) override;
    QString idColumnOf(const Database &db, const Schema::Table &table) const override;
    void fillOrderKeys(Database &db, const Schema::Table &table, const QList<const Schema::Order *> &orders,
                       qint64 rows) override;
    void deferEntryUpkeep(Database &db, bool orderIndexes) override;
    void completeDeferredUpkeep(Database &db, Progress *progress) override;
    void dropDeferredUpkeep() override;
    FullCheck fullCheck() const override;
    bool checkInBackground(std::function<void(const QStringList &)> done) override;
    const Dialect &dialect() const override { return m_dialect; }
    const EngineBackups *backups() const override { return this; }
    EngineCapabilities capabilities() const override { return {}; }
    EngineBackgroundCheck *backgroundCheck() override { return this; }
    const ServerSession *serverSession() const override { return nullptr; }
    QString fileSuffix() const override;
    void writeBackup(Database &db, const QString &filePath, Progress *progress) const override;
    void checkBackup(const QString &filePath) const override;
    void restoreBackup(Database &db, const QString &filePath) const override;
    qint64 backupRows(const QString &filePath) const override;
    qint64 lastIssuedId(const Database &db, const Schema::Table &table) const override;
    void continueIdsAfter(Database &db, const Schema::Table &table, qint64 last) const override;

    std::unique_ptr<BulkInsert> bulkInsert(Database &db, const QString &table,
                                           const QStringList &columns) const override;
    QString describe(const QSqlQuery &query) const override;
    bool execute(QSqlQuery &query, const QVariantList &binds) const override;
    // The connection's own handle, for the benchmark's bare statements and tests that act as another
    // program would.
    static sqlite3 *handle(const Database &db);

private:
    void checkFile(Database &db);
    void checkWholeFile(Database &db);
    void stopBackgroundCheck();
    void registerFunctions(Database &db);
    void startReadOnlySession(Database &db);
    void addIdColumn(Database &db, const Schema::Table &table);
    bool hasEntryIndex(const Database &db) const;
    void completeEntryIndex(Database &db);

    QString m_filePath;
    OpenOptions m_options;
    bool m_existed = false;
    bool m_entryIndex = false; // the register's phone keys have their entry index
    SqliteDialect m_dialect{m_entryIndex};
    bool m_upkeepDeferred = false; // bulk work set the entry triggers aside until the transaction ends
    QStringList m_indexesDeferred;  // and these indexes of the orders, to be made again then

    bool m_abandoned = false;
    bool m_checkSkipped = false; // the opening trusted the file's check mark
    bool m_damageFound = false;  // by the check in the background: the file gets no mark
    std::unique_ptr<SqliteFileWatch> m_watch;
    std::unique_ptr<SqliteBackgroundCheck> m_backgroundCheck;
};
