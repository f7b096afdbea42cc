#include "store/Database.h"
#include "store/FixedStatement.h"
#include "store/RegisterChanges.h"
#include "store/lists/ListImport.h"
#include "store/lists/PhoneListCheck.h"
#include "store/register/EntryLookup.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RegisterRow.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/StoreRefusal.h"
#include "testing/ServerRegister.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString standbyRefusal = u"Сервер базы данных сейчас принимает только чтение (резервный сервер)"_s;
const QString lostConnection = u"Нет связи с сервером"_s;
const QString lostMarks = u"потеряны"_s;
const QString cutSave = u"работа прервана сбоем, изменения не сохранены"_s;

quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

// A primary and its streaming standby on loopback, each a cluster of its own in a temporary directory,
// run by the postgres user where the test runs as root; replication is synchronous.
class Replication
{
public:
    bool start()
    {
        // The server's own programs: of the version pg_virtualenv runs (PG_CONFIG), else libpq's.
        QProcess config;
        config.start(qEnvironmentVariable("PG_CONFIG", u"pg_config"_s), {u"--bindir"_s});
        if (!config.waitForFinished() || config.exitCode() != 0)
            return fail(u"pg_config"_s);
        m_bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        m_ports = {freePort(), freePort()};
        if (!m_work.isValid() || m_ports[0] == 0 || m_ports[1] == 0 || m_ports[0] == m_ports[1])
            return fail(u"work directory or ports"_s);
        if (geteuid() == 0 && QProcess::execute(u"chown"_s, {u"postgres:postgres"_s, m_work.path()}) != 0)
            return fail(u"chown"_s);
        if (!run(u"initdb"_s,
                 {u"-D"_s, data(0), u"-A"_s, u"trust"_s, u"-U"_s, u"postgres"_s, u"--no-sync"_s}))
            return false;
        appendConfig(0, {u"port = %1"_s.arg(m_ports[0]), u"listen_addresses = '127.0.0.1'"_s,
                         u"unix_socket_directories = '%1'"_s.arg(m_work.path()), u"fsync = off"_s,
                         u"synchronous_standby_names = '*'"_s, u"synchronous_commit = on"_s});
        if (!startServer(0))
            return false;
        if (!run(u"pg_basebackup"_s,
                 {u"-D"_s, data(1), u"-R"_s, u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_ports[0]),
                  u"-U"_s, u"postgres"_s, u"-X"_s, u"stream"_s}))
            return false;
        // Promoted, it has no standby of its own to wait for.
        appendConfig(
            1, {u"port = %1"_s.arg(m_ports[1]), u"hot_standby = on"_s, u"synchronous_standby_names = ''"_s});
        return startServer(1) && streaming();
    }

    // Commits wait for the standby from here on: it must stream first.
    bool streaming()
    {
        for (int i = 0; i < 600; ++i) {
            if (sql(0, u"SELECT sync_state FROM pg_stat_replication"_s) == u"sync"_s)
                return true;
            QThread::msleep(100);
        }
        return fail(u"the standby never streamed synchronously"_s);
    }

    ~Replication()
    {
        for (int i = 0; i < 2; ++i) {
            if (QFile::exists(data(i) + u"/postmaster.pid"_s))
                run(u"pg_ctl"_s, {u"-D"_s, data(i), u"stop"_s, u"-m"_s, u"immediate"_s});
        }
    }

    bool stop(int server)
    {
        return run(u"pg_ctl"_s, {u"-D"_s, data(server), u"stop"_s, u"-m"_s, u"immediate"_s});
    }
    bool promote() { return run(u"pg_ctl"_s, {u"-D"_s, data(1), u"promote"_s, u"-w"_s}); }
    bool startServer(int server)
    {
        return run(u"pg_ctl"_s, {u"-D"_s, data(server), u"-l"_s, data(server) + u".log"_s, u"-w"_s, u"start"_s});
    }

    QString connection(const QList<int> &servers) const
    {
        QStringList hosts, ports;
        for (const int server : servers) {
            hosts.append(u"127.0.0.1"_s);
            ports.append(QString::number(m_ports[server]));
        }
        return u"host=%1 port=%2 dbname=postgres user=postgres"_s.arg(hosts.join(u','), ports.join(u','));
    }
    quint16 port(int server) const { return m_ports[server]; }
    // One value a statement gives on the server, through psql.
    QString sql(int server, const QString &statement)
    {
        QProcess psql;
        psql.start(m_bin + u"/psql"_s,
                   {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_ports[server]), u"-U"_s,
                    u"postgres"_s, u"-d"_s, u"postgres"_s, u"-Atc"_s, statement});
        psql.waitForFinished();
        return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
    }
    QString error() const { return m_error; }

private:
    QString data(int server) const { return m_work.filePath(server == 0 ? u"primary"_s : u"standby"_s); }
    void appendConfig(int server, const QStringList &lines)
    {
        QFile file(data(server) + u"/postgresql.conf"_s);
        if (file.open(QIODevice::Append))
            file.write((u"\n"_s + lines.join(u'\n') + u"\n"_s).toUtf8());
    }
    bool run(const QString &tool, const QStringList &arguments)
    {
        QProcess process;
        const QString program = m_bin + u'/' + tool;
        if (geteuid() == 0)
            process.start(u"runuser"_s, QStringList{u"-u"_s, u"postgres"_s, u"--"_s, program} + arguments);
        else
            process.start(program, arguments);
        if (process.waitForFinished(120000) && process.exitCode() == 0)
            return true;
        return fail(tool + u": "_s + QString::fromLocal8Bit(process.readAllStandardError()));
    }
    bool fail(const QString &what)
    {
        m_error = what;
        return false;
    }

    QTemporaryDir m_work;
    QString m_bin;
    QList<quint16> m_ports;
    QString m_error;
};

void pointAt(const QString &directory, const QString &connection)
{
    QVERIFY(QDir().mkpath(directory));
    QSettings settings(QDir(directory).filePath(u"agenstvo.conf"_s), QSettings::IniFormat);
    settings.setValue(u"engine"_s, u"postgresql"_s);
    settings.setValue(u"connection"_s, connection);
}

// The register's own windows as far as the store goes: the rows, the statuses, the marks' selection.
struct Windows
{
    explicit Windows(Database &db)
        : rows(db, u"Agenstvo"_s), edits(db, u"Agenstvo"_s), statuses(db, u"stat"_s),
          scratch(db, u"TempSelect"_s), selection(db, FixedStatement::SelectionQuery)
    {
        rows.open();
        edits.open();
        statuses.open();
        scratch.open();
        selection.open();
    }
    qint64 add(const QString &phones, const QString &name)
    {
        return AddRegisterRow(edits, statuses, {phones, u"Агенство"_s, name, u"адрес"_s}, StatusEntry::Listed);
    }
    void rename(qint64 num, const QString &name)
    {
        if (!edits.locateId(QString::number(num)))
            throw StoreError(u"no row %1"_s.arg(num));
        edits.edit();
        edits.setField(u"Name"_s, name);
        edits.post();
    }
    // «Найти» after «Очистить/Обновить»: the marks of the last search cleared, the typed number's rows marked.
    qint64 search(const QString &typed)
    {
        Statement(rows.database(), FixedStatement::ClearMarks).run();
        MarkPhoneMatches(typed, rows, selection);
        return selection.recordCount();
    }

    TableView rows;  // the lookup window's, read-only once searched
    TableView edits; // the register window's
    TableView statuses;
    TableView scratch;
    QueryView selection;
};

// An operator who saves all the time, on a program of its own (a thread with its own connection): a new
// row, and every third time a new name for an earlier one. What the server acknowledged, what was under
// way when it stopped, and how each refused save was told are kept for the check.
class Saver
{
public:
    Saver(const QString &directory, const QString &prefix) : m_directory(directory), m_prefix(prefix) {}
    ~Saver() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits (at most a minute) until a save is refused with a message holding `text`, or one is saved
    // after `savedBefore` acknowledged ones.
    bool waitFor(const QString &text, qsizetype savedBefore = -1)
    {
        for (int i = 0; i < 600; ++i) {
            {
                const std::lock_guard lock(m_mutex);
                if (savedBefore >= 0 ? m_acknowledged.size() > savedBefore
                                     : std::any_of(m_refusals.cbegin(), m_refusals.cend(),
                                                   [&](const QString &refusal) { return refusal.contains(text); }))
                    return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    qsizetype acknowledged() const
    {
        const std::lock_guard lock(m_mutex);
        return m_acknowledged.size();
    }
    // The names the acknowledged saves gave each row last; with the save under way, the name it would give.
    QHash<qint64, QString> lastNames() const { return m_lastName; }
    QHash<qint64, QString> underWay() const { return m_underWay; }
    QStringList refusals() const { return m_refusals; }
    QString failure() const { return m_failure; }

private:
    void run()
    {
        try {
            Database db(m_directory);
            Windows windows(db);
            QList<qint64> rows;
            for (int i = 0; !m_stop; ++i) {
                const QString name = u"%1 %2"_s.arg(m_prefix).arg(i);
                const bool rename = i % 3 == 2 && !rows.isEmpty();
                const qint64 renamed = rename ? rows[i % rows.size()] : 0;
                try {
                    if (rename) {
                        m_underWay.insert(renamed, name);
                        windows.rename(renamed, name);
                    } else {
                        const qint64 num = windows.add(u"812-%1"_s.arg(i), name);
                        rows.append(num);
                        m_underWay.insert(num, name);
                    }
                    const qint64 num = rename ? renamed : rows.last();
                    const std::lock_guard lock(m_mutex);
                    m_lastName.insert(num, name);
                    m_underWay.remove(num);
                    m_acknowledged.append(num);
                } catch (const StoreError &error) {
                    windows.edits.cancel();
                    const std::lock_guard lock(m_mutex);
                    m_refusals.append(error.message());
                    QThread::msleep(20);
                }
            }
        } catch (const StoreError &error) {
            m_failure = error.message();
        }
    }

    QString m_directory;
    QString m_prefix;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QList<qint64> m_acknowledged;
    QHash<qint64, QString> m_lastName;
    QHash<qint64, QString> m_underWay;
    QStringList m_refusals;
    QString m_failure;
};

qint64 percentile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(share * double(values.size())))];
}

} // namespace

// A register on a primary with a synchronous streaming standby. The program takes the server that takes
// writes of those its connection names. Stopped at once under searches and saves, the primary leaves the
// standby: the searches go on there, every change is refused with the standby's message and nothing of it
// is kept; promoted, the standby takes the same sessions' writes, and every save the primary acknowledged
// is there.
class StandbyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverThatTakesWritesIsPreferred_data();
    void serverThatTakesWritesIsPreferred();
    void primaryBackTakesTheSession();
    void marksLostAlsoAfterAFailedReconnection();
    void primaryStoppedUnderWork();

private:
    Replication m_servers;
    QTemporaryDir m_work;
};

void StandbyTest::initTestCase()
{
    if (!ServerRegister::active())
        QSKIP("a standby is a server's: run with AGV_TEST_ENGINE=postgresql inside pg_virtualenv");
    ServerRegister::requireServer();
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void StandbyTest::serverThatTakesWritesIsPreferred_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<int>("answering");
    // The first one makes the register on the primary; the standby has it from there.
    QTest::newRow("primary named first") << m_servers.connection({0, 1}) << 0;
    QTest::newRow("standby named first") << m_servers.connection({1, 0}) << 0;
    QTest::newRow("a URI, standby first")
        << u"postgresql://postgres@127.0.0.1:%1,127.0.0.1:%2/postgres"_s.arg(m_servers.port(1)).arg(m_servers.port(0))
        << 0;
    QTest::newRow("the standby alone") << m_servers.connection({1}) << 1;
}

void StandbyTest::serverThatTakesWritesIsPreferred()
{
    QFETCH(QString, connection);
    QFETCH(int, answering);
    const QString directory = m_work.filePath(QString::fromLatin1(QTest::currentDataTag()));
    pointAt(directory, connection);
    Database db(directory);
    QVERIFY2(db.location().contains(u"127.0.0.1:%1,"_s.arg(m_servers.port(answering))), qPrintable(db.location()));
    QCOMPARE(db.isReadOnly(), answering == 1);
    QCOMPARE(db.location().endsWith(u", резервный сервер, только чтение"_s), answering == 1);
    // The standby reads the register the primary made, and keeps its marks in the session.
    Windows windows(db);
    QVERIFY(windows.scratch.isEmpty());
    QCOMPARE(windows.search(u"123"_s), 0);
}

void StandbyTest::primaryBackTakesTheSession()
{
    pointAt(m_work.filePath(u"back"_s), m_servers.connection({0, 1}));
    Database db(m_work.filePath(u"back"_s));
    Windows windows(db);
    const qint64 num = windows.add(u"343-100-00"_s, u"До остановки"_s);
    QVERIFY2(m_servers.stop(0), qPrintable(m_servers.error()));
    // The search the stop cut off, then the one that finds the standby, without the marks of the lost
    // connection.
    QVERIFY(refusalOf([&] { windows.search(u"343-100-00"_s); }, "a stopped server answered").contains(lostConnection));
    QVERIFY(refusalOf([&] { windows.search(u"343-100-00"_s); }, "lost marks untold").contains(lostMarks));
    QVERIFY(db.isReadOnly());
    QCOMPARE(windows.search(u"343-100-00"_s), 1);
    QVERIFY2(m_servers.startServer(0) && m_servers.streaming(), qPrintable(m_servers.error()));

    // The session looks for the primary meanwhile, and a command after it answered moves there with
    // the marks made on the standby.
    for (int i = 0; i < 300 && db.isReadOnly(); ++i) {
        windows.selection.close();
        windows.selection.open();
        QThread::msleep(100);
    }
    QVERIFY2(!db.isReadOnly(), qPrintable(db.location()));
    QVERIFY2(db.location().contains(u":%1, база postgres, основной сервер"_s.arg(m_servers.port(0))),
             qPrintable(db.location()));
    QCOMPARE(windows.selection.recordCount(), 1);
    QVERIFY(CopyMarkedRows(windows.rows, windows.scratch));
    windows.rename(num, u"После возвращения"_s);
    QCOMPARE(m_servers.sql(0, u"SELECT Name FROM Agenstvo WHERE Num = %1"_s.arg(num)), u"После возвращения"_s);
}

// A server that does not answer the first reconnection still leaves the lost marks to be told of when one
// does.
void StandbyTest::marksLostAlsoAfterAFailedReconnection()
{
    pointAt(m_work.filePath(u"alone"_s), m_servers.connection({0}));
    Database db(m_work.filePath(u"alone"_s));
    Windows windows(db);
    windows.add(u"343-200-00"_s, u"Одна"_s);
    QCOMPARE(windows.search(u"343-200-00"_s), 1);
    QVERIFY2(m_servers.stop(0), qPrintable(m_servers.error()));
    const auto reopen = [&] {
        windows.selection.close();
        windows.selection.open();
    };
    QVERIFY(refusalOf(reopen, "a stopped server answered").contains(lostConnection));
    QVERIFY(refusalOf(reopen, "no server, yet answered").contains(lostConnection));
    QVERIFY2(m_servers.startServer(0) && m_servers.streaming(), qPrintable(m_servers.error()));
    QVERIFY(refusalOf(reopen, "lost marks untold").contains(lostMarks));
    reopen();
    QVERIFY(windows.selection.isEmpty());
}

void StandbyTest::primaryStoppedUnderWork()
{
    const QString connection = m_servers.connection({0, 1});
    pointAt(m_work.filePath(u"lookup"_s), connection);
    pointAt(m_work.filePath(u"saver"_s), connection);
    Database db(m_work.filePath(u"lookup"_s));
    QVERIFY(!db.isReadOnly());
    // Whoever shows where the register is (the lookup window's tool tip) is told of every move.
    QSignalSpy moved(&db.registerChanges(), &RegisterChanges::locationChanged);
    QList<qint64> seeded;
    Windows windows(db);
    {
        Database::Transaction transaction(db);
        for (int i = 0; i < 300; ++i)
            seeded.append(windows.add(u"495-100-%1"_s.arg(i, 3, 10, QChar(u'0')), u"Агент %1"_s.arg(i)));
        transaction.commit();
    }
    Saver saver(m_work.filePath(u"saver"_s), u"Сохранение"_s);
    saver.start();
    QVERIFY2(saver.waitFor({}, 20), qPrintable(saver.failure()));

    // Searches go on all the time; the primary is stopped at once in their midst.
    std::atomic<int> searched = 0;
    std::atomic<bool> searching = true;
    std::atomic<qint64> stoppedAt = -1;
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
        while (searched < 50 && searching)
            QThread::msleep(5);
        stoppedAt = clock.nsecsElapsed();
        m_servers.stop(0);
    });
    QList<qint64> standbyTimes;
    qint64 firstAnswer = -1;
    QStringList failures;
    for (int i = 0; standbyTimes.size() < 300 && failures.size() < 50; ++i) {
        const int row = i % 300;
        const qint64 began = clock.nsecsElapsed();
        try {
            const qint64 found = windows.search(u"495100%1"_s.arg(row, 3, 10, QChar(u'0')));
            if (found != 1 || windows.selection.field(u"Name"_s) != u"Агент %1"_s.arg(row)) {
                failures.append(u"search %1 found %2 rows"_s.arg(row).arg(found));
                continue;
            }
        } catch (const StoreError &error) {
            failures.append(error.message());
            continue;
        }
        const qint64 ended = clock.nsecsElapsed();
        ++searched;
        // Answered by the standby: the session is on it once a search has found the primary gone.
        if (db.isReadOnly()) {
            if (firstAnswer < 0)
                firstAnswer = ended;
            standbyTimes.append(ended - began);
        }
    }
    searching = false;
    stopper.join();
    // The check after the promotion has saves to find: those the primary acknowledged up to its stop.
    QVERIFY(saver.acknowledged() > 20);
    QVERIFY2(standbyTimes.size() == 300, qPrintable(failures.join(u'\n')));
    // The search the stop cut off, and the next one, whose marks went with the lost connection.
    for (const QString &failure : failures)
        QVERIFY2(failure.contains(lostConnection) || failure.contains(lostMarks), qPrintable(failure));
    QVERIFY(db.isReadOnly());
    QVERIFY2(db.location().contains(u":%1, база postgres, резервный сервер, только чтение"_s.arg(m_servers.port(1))),
             qPrintable(db.location()));
    QCOMPARE(moved.count(), 1);
    qInfo("standby_search_p99_ms %.2f", double(percentile(standbyTimes, 0.99)) / 1e6);
    qInfo("standby_failover_s %.3f", double(firstAnswer - stoppedAt) / 1e9);

    // The operator who saves is told that the save the stop cut off was not saved, then refused by the
    // standby with its message.
    QVERIFY2(saver.waitFor(standbyRefusal), qPrintable(saver.refusals().join(u'\n') + saver.failure()));
    for (const QString &refusal : saver.refusals())
        QVERIFY2(refusal.contains(lostConnection) || refusal.contains(cutSave) || refusal.startsWith(standbyRefusal),
                 qPrintable(refusal));

    // The lookup window, the information window and the number check read on the standby, marks included.
    QCOMPARE(QString::number(windows.rows.recordCount()), m_servers.sql(1, u"SELECT count(*) FROM Agenstvo"_s));
    EntryLookup lookup(db);
    QCOMPARE(lookup.calling(u"495-100-012"_s).size(), 1);
    const QList<CheckedNumber> checked = CheckPhoneList(db, {u"495-100-013"_s, u"000"_s});
    QCOMPARE(checked.size(), 2);
    QCOMPARE(checked[0].rows.size(), 1);
    QCOMPARE(checked[0].rows[0].name, u"Агент 13"_s);
    QVERIFY(checked[1].rows.isEmpty());
    QCOMPARE(windows.search(u"495-100-007"_s), 1);
    MarkPhoneMatches(u"495-100-003"_s, windows.rows, windows.selection);
    QCOMPARE(windows.selection.recordCount(), 2); // the marks add up until cleared

    // Every change is refused with the standby's message, and nothing of it is anywhere.
    using Command = std::function<void()>;
    const QList<std::pair<const char *, Command>> writes = {
        {"a save", [&] { windows.rename(seeded[3], u"Правка"_s); }},
        {"a new row", [&] { windows.add(u"111"_s, u"Новый"_s); }},
        {"a deletion",
         [&] {
             QVERIFY(windows.edits.locateId(QString::number(seeded[4])));
             windows.edits.remove();
         }},
        {"a key pass", [&] { RefreshPhoneKeys(windows.edits, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s); }},
        {"«Редактировать»",
         [&] {
             Statement(db, FixedStatement::EmptyScratch).run();
             CopyMarkedRows(windows.rows, windows.scratch);
         }},
        {"a copy's insertion", [&] { CopyMarkedRows(windows.rows, windows.scratch); }},
        {"the write-back", [&] { ApplyCopies(windows.scratch, windows.rows, windows.selection); }},
        {"a permanent deletion",
         [&] {
             Statement deletion(db, FixedStatement::PermanentDelete);
             deletion.setParam(u"PARNUM"_s, seeded[5]);
             deletion.run();
         }},
        {"an import", [&] { ImportList(db, {}); }},
    };
    const qint64 rowsBefore = windows.rows.recordCount();
    for (const auto &[what, command] : writes) {
        const QString refusal = refusalOf(command, what);
        QVERIFY2(refusal.startsWith(standbyRefusal), qPrintable(QString::fromUtf8(what) + u": "_s + refusal));
        windows.edits.cancel();
    }
    QCOMPARE(windows.rows.recordCount(), rowsBefore);
    QVERIFY(windows.rows.locateId(QString::number(seeded[3])));
    QCOMPARE(windows.rows.field(u"Name"_s), u"Агент 3"_s);
    QVERIFY(windows.rows.locateId(QString::number(seeded[4])));
    windows.selection.close();
    windows.selection.open();
    QCOMPARE(windows.selection.recordCount(), 2);

    // Promoted, the standby takes both sessions' next commands: the marks made meanwhile are still the
    // session's own, and they save.
    QVERIFY2(m_servers.promote(), qPrintable(m_servers.error()));
    const qsizetype savedBefore = saver.acknowledged();
    windows.selection.close();
    windows.selection.open();
    QVERIFY(!db.isReadOnly());
    QCOMPARE(windows.selection.recordCount(), 2);
    const QString promoted = u":%1, база postgres, основной сервер, принимает изменения"_s.arg(m_servers.port(1));
    QVERIFY2(db.location().endsWith(promoted), qPrintable(db.location()));
    QCOMPARE(moved.count(), 2);
    windows.rename(seeded[3], u"Правка"_s);
    QVERIFY(CopyMarkedRows(windows.rows, windows.scratch));
    QCOMPARE(windows.scratch.recordCount(), 2);
    QVERIFY2(saver.waitFor({}, savedBefore), qPrintable(saver.refusals().join(u'\n') + saver.failure()));
    saver.stop();
    QVERIFY2(saver.failure().isEmpty(), qPrintable(saver.failure()));

    // Every save the primary acknowledged before it stopped is on the promoted standby; a save under way
    // may be there too or not.
    const QHash<qint64, QString> names = saver.lastNames();
    const QHash<qint64, QString> underWay = saver.underWay();
    int lost = 0;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QString stored = m_servers.sql(1, u"SELECT Name FROM Agenstvo WHERE Num = %1"_s.arg(it.key()));
        if (stored != it.value() && stored != underWay.value(it.key()))
            ++lost;
    }
    qInfo("lost_acknowledged_sync %d", lost);
    QCOMPARE(lost, 0);
    QCOMPARE(m_servers.sql(1, u"SELECT Name FROM Agenstvo WHERE Num = %1"_s.arg(seeded[3])), u"Правка"_s);
}

QTEST_GUILESS_MAIN(StandbyTest)
#include "tst_standby.moc"
