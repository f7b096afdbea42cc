#include "store/engine/server/PostgresEngine.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngineDetail.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <thread>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;
using namespace serverengine;

// Which of the servers a connection names the session is on, and whether it takes writes: the one that
// does is preferred, a standby is read while none does, and the session moves back once one does again.

namespace {

// How often a session on a server that takes no writes looks for one that does, in the background: a look
// at a server that does not answer waits for its connect_timeout.
constexpr qint64 writesLookInterval = 5 * 1000;

} // namespace

bool PostgresEngine::open(QSqlDatabase &connection) const
{
    bool opened = false;
    if (!m_pinnedTarget) {
        setUp(connection, m_connectionString, u"read-write"_s);
        opened = connection.open();
    }
    if (!opened) {
        setUp(connection, m_connectionString);
        if (!connection.open())
            return false;
    }
    readWrites(connection);
    refineLocation(connection);
    m_lookedForWrites = QDateTime::currentMSecsSinceEpoch();
    m_writesLook.reset();
    return true;
}

bool PostgresEngine::readWrites(QSqlDatabase &connection) const
{
    QSqlQuery query(connection);
    if (!query.exec(u"SELECT pg_is_in_recovery(), current_setting('transaction_read_only') = 'on'"_s) ||
        !query.next())
        return false;
    const bool standby = query.value(0).toBool();
    const bool readOnly = standby || query.value(1).toBool();
    const bool changed = readOnly != m_readOnly || standby != m_standby;
    m_standby = standby;
    m_readOnly = readOnly;
    if (changed)
        refineLocation(connection);
    return changed;
}

bool PostgresEngine::writableServerAnswers() const
{
    if (m_pinnedTarget)
        return false;
    if (m_writesLook && m_writesLook->load() == 2)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if ((m_writesLook && m_writesLook->load() == 0) || now - m_lookedForWrites < writesLookInterval)
        return false;
    m_lookedForWrites = now;
    // The look goes on by itself when the program ends meanwhile; its result is the shared flag.
    m_writesLook = std::make_shared<std::atomic<int>>(0);
    std::thread([look = m_writesLook, options = connectOptions(m_connectionString, u"read-write"_s).toUtf8()] {
        PGconn *probe = PQconnectdb(options.constData());
        look->store(PQstatus(probe) == CONNECTION_OK ? 2 : 1);
        PQfinish(probe);
    }).detach();
    return false;
}

void PostgresEngine::refineLocation(QSqlDatabase &connection) const
{
    QString location = locationOf(connection);
    if (location.isEmpty())
        return;
    if (m_standby)
        location += u", резервный сервер, только чтение"_s;
    else if (m_readOnly)
        location += u", только чтение"_s;
    else if (m_severalServers)
        location += u", основной сервер, принимает изменения"_s;
    m_location = location;
}

QString PostgresEngine::readOnlyNote() const
{
    return m_standby ? u"Сервер базы данных сейчас принимает только чтение (резервный сервер)"_s
                     : u"Сервер базы данных сейчас принимает только чтение"_s;
}

bool PostgresEngine::followWrites(const Database &db) const
{
    restoreConnection(db);
    if (!m_readOnly)
        return false;
    // A standby promoted takes writes on the same connection; another server on a connection of its own.
    QSqlDatabase connection = db.connection();
    if (readWrites(connection))
        return takeWrites(db, false);
    if (writableServerAnswers())
        return takeWrites(db, true);
    return false;
}

bool PostgresEngine::takeWrites(const Database &db, bool reconnect) const
{
    QSqlDatabase connection = db.connection();
    QString marks;
    QSqlQuery read(connection);
    if (read.exec(u"SELECT current_setting('%1', true)"_s.arg(QLatin1StringView(sessionMarksSetting))) && read.next())
        marks = read.value(0).toString();
    read = QSqlQuery();
    if (reconnect) {
        // The standby's statements go with its connection; the server that answers may be the standby
        // again, when the other one went away meanwhile.
        db.forgetSession();
        connection.close();
        if (!open(connection))
            throw StoreError(describeFailure(u"08006"_s, connection.lastError().text().trimmed(), true,
                                             m_options.busyTimeoutMs, false));
    }
    startSession(connection);
    // The marks go into the session's table where it takes writes, else into the setting again (the other
    // server went away meanwhile).
    QSqlQuery carry(connection);
    carry.prepare(m_readOnly ? u"SELECT set_config('%1', ?, false)"_s.arg(QLatin1StringView(sessionMarksSetting))
                             : u"INSERT INTO pg_temp.SessionMarks (Num) SELECT unnest(CAST(string_to_array("
                               "nullif(?, ''), ',') AS bigint[])) ON CONFLICT DO NOTHING"_s);
    carry.bindValue(0, marks);
    if (!carry.exec())
        throw StoreError(describe(carry));
    if (!m_readOnly) {
        runOnSession(connection, u"SELECT set_config('%1', '', false)"_s.arg(QLatin1StringView(sessionMarksSetting)));
        runOnSession(connection, tableStatement(u"TempSelect"_s));
    }
    return reconnect && !marks.isEmpty();
}
