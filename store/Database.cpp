#include "store/Database.h"

#include "store/engine/Engine.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QDir>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString uniqueConnectionName()
{
    return u"register-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

Database::Database(const QString &directory, std::unique_ptr<Engine> engine, Progress *progress)
    : m_directory(QDir(directory).absolutePath()), m_connectionName(uniqueConnectionName()),
      m_engine(std::move(engine))
{
    m_progress = progress;
    try {
        open();
        m_progress = nullptr;
    } catch (...) {
        m_progress = nullptr;
        close(false);
        throw;
    }
}

Database::~Database()
{
    close(true);
}

void Database::open()
{
    m_connection = QSqlDatabase::addDatabase(m_engine->driverName(), m_connectionName);
    try {
        if (!m_connection.isValid())
            throw StoreError(u"Драйвер базы данных %1 для Qt не установлен."_s.arg(m_engine->driverName()));
        m_engine->connect(*this, m_connection);
        m_operatorName = m_engine->operatorName(*this);
        if (isReadOnly()) {
            checkTables();
            m_numberEntries = numberTablesPresent();
        } else {
            createMissing();
        }
        m_history = columnsOf(u"AgenstvoHistory"_s).contains(u"changedby"_s) &&
                    columnsOf(u"Agenstvo"_s).contains(u"changedby"_s);
        for (const Schema::Table &table : Schema::tables()) {
            m_idColumns.insert(table.name, m_engine->idColumnOf(*this, table));
            const QString version =
                table.rowVersionColumn.isEmpty() ? table.copiedVersionColumn : table.rowVersionColumn;
            if (!version.isEmpty() && columnsOf(table.name).contains(version.toLower()))
                m_versionColumns.insert(table.name, version);
        }
    } catch (const WorkCancelled &) {
        throw;
    } catch (const StoreError &error) {
        throw StoreError(u"Не удалось открыть базу данных %1. %2"_s.arg(m_engine->location(), error.message()));
    }
}

void Database::close(bool opened)
{
    m_statementCache.clear();
    m_engine->disconnect(*this, opened);
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::checkInBackground(std::function<void(const QStringList &)> done)
{
    EngineBackgroundCheck *check = m_engine->backgroundCheck();
    return check && check->checkInBackground(std::move(done));
}

QString Database::filePath() const
{
    return QDir(m_directory).filePath(QString::fromUtf16(fileName));
}

const Dialect &Database::dialect() const
{
    return m_engine->dialect();
}

QString Database::location() const
{
    return m_engine->location();
}

bool Database::marksInMemory() const
{
    return isReadOnly() || m_engine->capabilities().marksPerSession;
}

QString Database::markedCondition() const
{
    followServer();
    return m_engine->dialect().markedCondition(marksInMemory());
}

bool Database::isReadOnly() const
{
    return m_engine->isReadOnly(*this);
}

QString Database::readOnlyNote() const
{
    return m_engine->readOnlyNote();
}

bool Database::inTransaction() const
{
    return m_engine->inTransaction(*this);
}

bool Database::keyPrecedes(const QString &a, const QString &b) const
{
    return m_engine->dialect().keyPrecedes(a, b);
}

QString Database::idColumnOf(const QString &table) const
{
    return m_idColumns.value(table, Schema::find(table)->idColumn);
}

QString Database::versionColumnOf(const QString &table) const
{
    return m_versionColumns.value(table);
}

void Database::noteOwnSave(qint64 id, qint64 from, qint64 to)
{
    noteOwnChange({id, from, to});
}

bool Database::namesDeletions() const
{
    return m_history && !m_engine->capabilities().triggersNameDeleter;
}

void Database::noteOwnDeletion(qint64 id)
{
    noteOwnChange({id, 0, std::nullopt});
    // The trigger that kept the deleted row could not know who deleted it: the store says so in its entry.
    if (namesDeletions())
        exec(u"UPDATE AgenstvoHistory SET ChangedBy = ? WHERE Id = (SELECT max(Id) FROM AgenstvoHistory WHERE "
             "Num = ?) AND Kind = 'deleted'"_s, {m_operatorName, id});
}

void Database::noteOwnChange(const OwnChange &change)
{
    if (m_transactionDepth > 0)
        m_pendingOwnChanges.append(change);
    else
        m_ownChanges.insert(change.id, change);
}

bool Database::changedOnlyHere(qint64 id, qint64 from, std::optional<qint64> to) const
{
    // The open transaction's own changes are what this connection reads: they count inside it.
    QList<OwnChange> changes = m_ownChanges.values(id);
    for (const OwnChange &change : m_pendingOwnChanges) {
        if (change.id == id)
            changes.append(change);
    }
    if (!to)
        return std::any_of(changes.cbegin(), changes.cend(), [](const OwnChange &c) { return !c.to; });
    // Versions only grow: the walk from `from` ends at `to` or where no change of ours leads on.
    qint64 version = from;
    while (version != *to) {
        const auto step = std::find_if(changes.cbegin(), changes.cend(),
                                       [version](const OwnChange &c) { return c.to && c.from == version; });
        if (step == changes.cend())
            return false;
        version = *step->to;
    }
    return true;
}

std::optional<qint64> Database::savedHereFrom(qint64 id, qint64 from) const
{
    const QList<OwnChange> changes = m_ownChanges.values(id);
    std::optional<qint64> reached;
    for (qint64 version = from;;) {
        const auto step = std::find_if(changes.cbegin(), changes.cend(), [version](const OwnChange &c) {
            return c.to && c.from == version && *c.to > version;
        });
        if (step == changes.cend())
            return reached;
        version = *step->to;
        reached = version;
    }
}

QStringList Database::tableNames() const
{
    return m_engine->tableNames(*this);
}

QStringList Database::columnsOf(const QString &table) const
{
    return m_engine->columnsOf(*this, table);
}

void Database::requireFields(const QString &table, const QStringList &columns) const
{
    for (const QString &field : Schema::find(table)->fields) {
        if (field != Schema::find(table)->idColumn && !columns.contains(field.toLower()))
            throw StoreError(u"В таблице %1 нет поля %2."_s.arg(table, field));
    }
}

void Database::checkTables()
{
    for (const Schema::Table &table : Schema::tables()) {
        const QStringList columns = columnsOf(table.name);
        if (columns.isEmpty())
            throw StoreError(u"В базе данных, открытой только для чтения, нет таблицы %1."_s.arg(table.name));
        requireFields(table.name, columns);
        for (const Schema::Order &order : table.orders) {
            if (!columns.contains(order.keyColumn.toLower()))
                throw StoreError(u"В таблице %1 нет поля %2."_s.arg(table.name, order.keyColumn));
        }
    }
}

void Database::createMissing()
{
    // Everything that can refuse the file is checked before anything is written to it.
    const QStringList existing = tableNames();
    if (!existing.isEmpty() && !existing.contains(u"agenstvo"_s))
        throw StoreError(u"Файл не является базой данных агентства: в нём есть другие таблицы, но нет таблицы Agenstvo."_s);
    for (const Schema::Table &table : Schema::tables()) {
        if (existing.contains(table.name.toLower()))
            requireFields(table.name, columnsOf(table.name));
    }
    // A failure on the way (a full disk) leaves the file as it was.
    Transaction transaction(*this, Transaction::Lock::Deferred, Transaction::OnFailure::RollBack);
    for (const Schema::Table &table : Schema::tables()) {
        if (existing.contains(table.name.toLower())) {
            // An existing table keeps its rows; only what the store needs beside them is added.
            m_engine->completeTable(*this, table);
            continue;
        }
        m_engine->createTable(*this, table);
        if (table.name == u"stat"_s) {
            for (const QString &status : Schema::defaultStatuses())
                exec(u"INSERT INTO stat (Status, StatusKey) VALUES (?, ?)"_s, {status, TextFold::sortKey(status)});
        }
        if (table.name == u"Agenstvo"_s)
            m_new = true;
    }
    fillStaleKeys();
    m_numberEntries = numberTablesPresent();
    followNumberPlan(m_progress);
    fillStaleNumbers(m_progress);
    transaction.commit();
}

bool Database::numberTablesPresent() const
{
    for (const QString &table : {u"TelNormal"_s, u"TelNormalStale"_s, u"TelNormalPlan"_s}) {
        if (columnsOf(table).isEmpty())
            return false;
    }
    return true;
}

void Database::setNumberPlan(const NumberPlan &plan, Progress *progress)
{
    const NumberPlan before = std::exchange(m_numberPlan, plan);
    try {
        followNumberPlan(progress);
    } catch (...) {
        m_numberPlan = before;
        throw;
    }
}

QString Database::staleKeyCondition(const Schema::Order &order)
{
    return u"%1 = '' AND coalesce(%2, '') <> ''"_s.arg(order.keyColumn, order.field);
}

void Database::fillStaleKeys()
{
    for (const Schema::Table &table : Schema::tables()) {
        QList<const Schema::Order *> stale;
        qint64 rows = 0;
        for (const Schema::Order &order : table.orders) {
            QSqlQuery count = prepare(u"SELECT count(*) FROM %1 WHERE %2"_s.arg(table.name, staleKeyCondition(order)));
            execPrepared(count, {});
            const qint64 found = count.next() ? count.value(0).toLongLong() : 0;
            count.finish();
            if (found > 0) {
                stale.append(&order);
                rows = std::max(rows, found);
            }
        }
        if (!stale.isEmpty())
            m_engine->fillOrderKeys(*this, table, stale, rows);
    }
}

void Database::fillKeysLeftStale()
{
    if (isReadOnly())
        return;
    const bool anyStale = [&] {
        for (const Schema::Table &table : Schema::tables()) {
            for (const Schema::Order &order : table.orders) {
                QSqlQuery probe =
                    prepare(u"SELECT 1 FROM %1 WHERE %2 LIMIT 1"_s.arg(table.name, staleKeyCondition(order)));
                execPrepared(probe, {});
                if (probe.next())
                    return true;
            }
        }
        return false;
    }();
    if (anyStale) {
        Transaction transaction(*this);
        fillStaleKeys();
        transaction.commit();
    }
    fillStaleNumbers();
}

QString Database::resolveTable(const QString &name) const
{
    QString bare = name.trimmed();
    if (bare.endsWith(u".db"_s, Qt::CaseInsensitive))
        bare.chop(3);
    if (const Schema::Table *table = Schema::find(bare))
        return table->name;
    throw StoreError(u"Таблица \"%1\" не найдена."_s.arg(name));
}

QSqlQuery Database::prepare(const QString &sql) const
{
    if (m_transactionDepth == 0)
        restoreConnection();
    noteSessionRows(sql);
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query);
    return query;
}

std::shared_ptr<QSqlQuery> Database::cachedStatement(const QString &sql) const
{
    // Texts made of changing parts (lists of ids, filters) would gather without end: the cached statements
    // are let go at a bound, a caller's own copy living on until it is done with it.
    constexpr qsizetype cachedAtMost = 256;
    // As prepare() does before a new statement; a connection made again lets the cached ones go.
    if (m_transactionDepth == 0)
        restoreConnection();
    auto found = m_statementCache.constFind(sql);
    if (found != m_statementCache.constEnd())
        return *found;
    if (m_statementCache.size() >= cachedAtMost)
        m_statementCache.clear();
    auto query = std::make_shared<QSqlQuery>(prepare(sql));
    m_statementCache.insert(sql, query);
    return query;
}

void Database::restoreConnection(bool followWrites) const
{
    const ServerSession *server = m_engine->serverSession();
    if (!server)
        return;
    // Told also when the move ends in an error (the marks of a lost connection).
    const auto told = qScopeGuard([this, before = location()] {
        if (location() != before)
            emit m_registerChanges.locationChanged();
    });
    const bool marks = m_sessionMarks, copies = m_sessionCopies;
    try {
        if (followWrites && server->followWrites(*this))
            m_sessionMarks = true;
        else if (!followWrites)
            server->restoreConnection(*this);
    } catch (const StoreError &) {
        // No connection made again: the marks and copies of the lost one are still to be told of.
        if (!m_connection.isOpen()) {
            m_lossUntold = m_lossUntold || marks || copies;
            m_copiesLost = m_copiesLost || copies;
        }
        throw;
    }
    tellLostRows(*server);
}

// The operator's marks and copies were the lost connection's: the new one starts without any. A command
// that would go on with them (a write-back of copies now gone) is not reported done.
void Database::tellLostRows(const ServerSession &server) const
{
    bool tell = false;
    switch (m_command) {
    case SessionCommand::SetsMarks:
        // The copies are told to the command that goes on from them.
        m_lossUntold = false;
        return;
    case SessionCommand::GoesOnFromCopies:
        tell = std::exchange(m_copiesLost, false);
        tell = std::exchange(m_lossUntold, false) || tell;
        break;
    case SessionCommand::Other:
        tell = std::exchange(m_lossUntold, false);
        break;
    }
    if (tell)
        throw StoreError(server.lostRowsNote());
}

void Database::runAs(SessionCommand kind, const std::function<void()> &command)
{
    const SessionCommand outer = std::exchange(m_command, kind);
    const auto restore = qScopeGuard([&] { m_command = outer; });
    command();
}

void Database::setMarksAnew(const std::function<void()> &command)
{
    runAs(SessionCommand::SetsMarks, [&] {
        followServer();
        const ServerSession *server = m_engine->serverSession();
        if (!server || m_transactionDepth > 0) {
            command();
            return;
        }
        // The connection may have been made again already on the way out of the failure (a view read
        // afresh): that too was the lost connection's failure.
        const quint64 lostBefore = m_sessionsLost;
        try {
            command();
            return;
        } catch (const StoreError &) {
            if (!server->connectionLost(*this) && m_sessionsLost == lostBefore)
                throw;
        }
        followServer();
        command();
    });
}

void Database::goOnFromCopies(const std::function<void()> &command)
{
    runAs(SessionCommand::GoesOnFromCopies, [&] {
        if (m_transactionDepth == 0)
            restoreConnection();
        command();
    });
}

void Database::noteCopiesEmptied()
{
    m_sessionCopies = false;
    m_copiesLost = false;
}

void Database::followServer() const
{
    if (m_transactionDepth == 0)
        restoreConnection(true);
}

void Database::afterBulkLoad(Progress *progress)
{
    if (const ServerSession *server = m_engine->serverSession())
        server->afterBulkLoad(*this, progress);
}

void Database::forgetSession(bool rowsCarried) const
{
    m_statementCache.clear();
    ++m_sessionsLost;
    if (!rowsCarried) {
        m_lossUntold = m_lossUntold || m_sessionMarks || m_sessionCopies;
        m_copiesLost = m_copiesLost || m_sessionCopies;
    }
    m_sessionMarks = false;
    m_sessionCopies = false;
}

// The session's own tables are the scratch copies and the search marks; a statement that only reads
// leaves nothing in them, unless it sets the marks that a session which may not write keeps in a setting.
void Database::noteSessionRows(const QString &sql) const
{
    const bool setsMarks = sql.contains(u"set_config("_s, Qt::CaseInsensitive);
    if ((m_sessionMarks && m_sessionCopies) || (sql.startsWith(u"SELECT"_s, Qt::CaseInsensitive) && !setsMarks))
        return;
    m_sessionCopies = m_sessionCopies || sql.contains(u"TempSelect"_s, Qt::CaseInsensitive);
    m_sessionMarks = m_sessionMarks || setsMarks || sql.contains(u"SessionMarks"_s, Qt::CaseInsensitive);
}

void Database::execPrepared(QSqlQuery &query, const QVariantList &binds) const
{
    if (!m_engine->execute(query, binds))
        fail(query);
}

int Database::exec(const QString &sql, const QVariantList &binds)
{
    // A statement with nothing to bind runs as it is: a server prepares no BEGIN and no DDL.
    if (binds.isEmpty()) {
        if (m_transactionDepth == 0)
            restoreConnection();
        noteSessionRows(sql);
        QSqlQuery query(m_connection);
        if (!query.exec(sql))
            fail(query);
        return query.numRowsAffected();
    }
    const std::shared_ptr<QSqlQuery> query = cachedStatement(sql);
    const auto done = qScopeGuard([&] { query->finish(); });
    execPrepared(*query, binds);
    return query->numRowsAffected();
}

void Database::fail(const QSqlQuery &query) const
{
    throw StoreError(m_engine->describe(query));
}

void Database::rollBack()
{
    // A failed statement may have ended the transaction already (PostgresEngine::endFailedTransaction),
    // and a server warns of a rollback outside one. A statement whose rows were left unread hides where
    // the connection stands until the next one has run.
    QSqlQuery query(m_connection);
    if (inTransaction() || !query.exec(u"SELECT 1"_s) || inTransaction())
        query.exec(u"ROLLBACK"_s);
    if (m_upkeepDeferred) {
        m_upkeepDeferred = false;
        m_engine->dropDeferredUpkeep();
    }
}

std::optional<qint64> Database::keptRowCount() const
{
    return m_engine->keptRowCount(*this);
}

void Database::addedRowsCarryNumbers()
{
    m_engine->addedRowsCarryNumbers();
}

void Database::deferEntryUpkeep(bool orderIndexes, Progress *progress)
{
    Q_ASSERT(m_transactionDepth > 0);
    if (m_upkeepDeferred || isReadOnly())
        return;
    m_engine->deferEntryUpkeep(*this, orderIndexes);
    m_upkeepDeferred = true;
    m_upkeepProgress = progress;
}

Database::Transaction::Transaction(Database &db, Lock lock, OnFailure onFailure) : m_db(db), m_onFailure(onFailure)
{
    if (m_db.m_transactionDepth == 0) {
        m_db.exec(m_db.m_engine->beginStatement(lock == Lock::Immediate  ? Engine::Lock::Immediate
                                                : lock == Lock::Snapshot ? Engine::Lock::Snapshot
                                                                         : Engine::Lock::Deferred));
        m_open = true;
    }
    ++m_db.m_transactionDepth;
}

Database::Transaction::~Transaction()
{
    --m_db.m_transactionDepth;
    if (!m_open)
        return;
    const QList<OwnChange> changes = std::exchange(m_db.m_pendingOwnChanges, {});
    if (m_onFailure == OnFailure::RollBack) {
        m_db.rollBack();
        return;
    }
    // What was saved before a failure stays saved: the register has no undo. A failure that ended the
    // transaction (a server ends it on any failure) took the changes with it.
    try {
        completeUpkeep();
    } catch (...) {
        // The engine left its index for the next start to make anew; the rows themselves stay saved.
    }
    const bool stillOpen = m_db.inTransaction();
    QSqlQuery query(m_db.m_connection);
    if (!query.exec(u"COMMIT"_s)) {
        m_db.rollBack();
        return;
    }
    if (stillOpen) {
        for (const OwnChange &change : changes)
            m_db.m_ownChanges.insert(change.id, change);
    }
}

void Database::Transaction::commit()
{
    if (!m_open)
        return;
    m_open = false;
    try {
        completeUpkeep();
    } catch (...) {
        m_db.rollBack();
        throw;
    }
    QSqlQuery query(m_db.m_connection);
    const QList<OwnChange> changes = std::exchange(m_db.m_pendingOwnChanges, {});
    // A failure on the way may have ended the transaction on the server, its changes with it, while the
    // pass went on: what it saved is not reported saved. A statement whose rows were left unread hides
    // where the connection stands until the next one has run.
    if (!m_db.inTransaction() && (!query.exec(u"SELECT 1"_s) || !m_db.inTransaction())) {
        m_db.rollBack();
        throw StoreError(
            u"Ошибка базы данных: работа прервана сбоем, изменения не сохранены. Повторите действие."_s);
    }
    if (!query.exec(u"COMMIT"_s)) {
        // A refused commit leaves the transaction open in the engine: end it, so that nothing stays
        // locked and no later save lands in a transaction that is never committed.
        m_db.rollBack();
        m_db.fail(query);
    }
    for (const OwnChange &change : changes)
        m_db.m_ownChanges.insert(change.id, change);
}

void Database::Transaction::completeUpkeep()
{
    if (!m_db.m_upkeepDeferred)
        return;
    m_db.m_upkeepDeferred = false;
    Progress *progress = std::exchange(m_db.m_upkeepProgress, nullptr);
    m_db.m_engine->completeDeferredUpkeep(m_db, progress);
    // The rows of bulk work get their numbers in international form with the same commit.
    m_db.fillStaleNumbers(progress);
}
