#include "testing/OperatorLoad.h"
#include "testing/ServerCluster.h"

#include "store/Database.h"
#include "testing/ServerRegister.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

qint64 envOr(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A register of its own on the server for one run, in a schema dropped afterwards.
struct ServerRun
{
    ServerRun() : schema(ServerRegister::prepare(dir.path())) {}
    ~ServerRun() { ServerRegister::drop(schema); }
    QTemporaryDir dir;
    QString schema;
};

} // namespace

Q_DECLARE_METATYPE(OperatorLoad::RowKind)

// Many operators on one server register, the server stopped and started again under them: every save
// acknowledged is in the register whole and in the history of its row once, every refusal was told, and
// every operator goes on afterwards.
class OperatorLoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void operatorsThroughAServerStop_data();
    void operatorsThroughAServerStop();
    void programsStartTogetherAfterBulkLoad();
};

void OperatorLoadTest::initTestCase()
{
    if (!ServerRegister::active())
        QSKIP("many operators share a register on a server only");
}

void OperatorLoadTest::operatorsThroughAServerStop_data()
{
    QTest::addColumn<int>("operators");
    QTest::addColumn<int>("perProcess");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<OperatorLoad::RowKind>("kind");
    QTest::newRow("16 operators, generated rows")
        << 16 << 1 << qint64(100000) << OperatorLoad::RowKind::Generated;
    QTest::newRow("16 operators, real-looking rows")
        << 16 << 1 << qint64(100000) << OperatorLoad::RowKind::RealLooking;
    // An office's many programs, a few in each driver process to spare the machine that runs them; each
    // keeps its connection and session of its own, as a program does.
    QTest::newRow("200 operators, generated rows")
        << 200 << 8 << qint64(20000) << OperatorLoad::RowKind::Generated;
}

void OperatorLoadTest::operatorsThroughAServerStop()
{
    QFETCH(int, operators);
    QFETCH(int, perProcess);
    QFETCH(qint64, rows);
    QFETCH(OperatorLoad::RowKind, kind);
    ServerRun server;
    rows = envOr("AGV_LOAD_ROWS", rows);
    std::function<bool()> stop;
    {
        Database db(server.dir.path());
        const QString room = ServerCluster::makeRoomFor(db, operators);
        QVERIFY2(room.isEmpty(), qPrintable(room));
        OperatorLoad::AddGeneratedRows(db, rows, 5, kind);
        stop = ServerCluster::immediateStop(db);
    }
    // Without the throwaway cluster pg_virtualenv made, every session of the register is ended from the
    // server's side instead.
    if (!stop) {
        stop = [] {
            return QProcess::execute(
                       u"psql"_s,
                       {u"-qAtc"_s, u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE pid <> pg_backend_pid() AND datname = current_database()"_s}) == 0;
        };
    }

    OperatorLoad::OperatorOptions each;
    each.seconds = double(envOr("AGV_LOAD_SECONDS", 20));
    each.rows = rows;
    each.hotRows = 24;
    each.thinkMs = 40;
    bool stopped = false;
    QTemporaryDir logs;
    logs.setAutoRemove(!qEnvironmentVariableIsSet("AGV_LOAD_KEEP_LOGS"));
    const OperatorLoad::LoadRun run = OperatorLoad::RunOperators(
        QStringLiteral(AGV_OPERATOR_DRIVER), server.dir.path(), logs.path(), operators, each,
        [&] { stopped = stop(); }, int(envOr("AGV_LOAD_PER_PROCESS", perProcess)));
    QVERIFY(stopped);
    QVERIFY2(run.problems.isEmpty(), qPrintable(run.problems.join(u'\n')));

    Database db(server.dir.path());
    const OperatorLoad::Verdict verdict = OperatorLoad::CheckLogsAgainstRegister(db, run.logs);
    qInfo("%d operators in %d processes, %lld rows: %lld operations in %.1f s: %lld saves acknowledged, %lld "
          "refused, %lld copies not written, %lld "
          "commands "
          "failed, %lld searches (p99 %.1f ms), %lld entries of the history",
          operators, run.processes, rows, verdict.operations, run.seconds, verdict.acknowledged,
          verdict.refused, verdict.unwritten, verdict.failed, verdict.searches, verdict.searchP99Ms,
          verdict.historyEntries);
    QVERIFY2(verdict.lostUpdates.isEmpty(), qPrintable(verdict.lostUpdates.mid(0, 20).join(u'\n')));
    // The history of every row holds each of its saves once, in the order of its versions.
    QVERIFY2(verdict.historyFaults.isEmpty(), qPrintable(verdict.historyFaults.mid(0, 20).join(u'\n')));
    // The run did what it is meant to show: operators met each other's changes and the stopped server,
    // and on rows without a status or a name, write-backs that wrote nothing.
    QVERIFY(verdict.acknowledged > 0);
    QVERIFY(verdict.refused > 0);
    QVERIFY(verdict.failed > 0);
    QVERIFY(verdict.searches > 0);
    QVERIFY(verdict.historyEntries > 0);
    if (kind == OperatorLoad::RowKind::RealLooking)
        QVERIFY(verdict.unwritten > 0);
}

// Rows loaded by another program without their order keys, and eight programs started at once on them:
// one fills the keys while the others open; none waits for rows an operator holds, none fails, and no
// rollback is sent where there is no transaction.
void OperatorLoadTest::programsStartTogetherAfterBulkLoad()
{
    ServerRun server;
    const qint64 rows = envOr("AGV_LOAD_START_ROWS", 20000);
    {
        Database db(server.dir.path());
        OperatorLoad::AddGeneratedRows(db, rows, 7, OperatorLoad::RowKind::RealLooking);
    }
    const QString table = server.schema + u".Agenstvo"_s;
    ServerRegister::run(u"UPDATE %1 SET NameKey = '', TelephKey = '', StatusKey = ''"_s.arg(table));
    const QString staleRows =
        u"SELECT count(*) FROM %1 WHERE NameKey = '' AND coalesce(Name, '') <> ''"_s.arg(table);
    const auto count = [](QSqlQuery &query, const QString &sql) {
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    };

    // An operator's save holds a few of the rows meanwhile.
    const QString holder = u"holder"_s;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(u"QPSQL"_s, holder);
        QVERIFY2(connection.open(), qPrintable(connection.lastError().text()));
        QSqlQuery hold(connection);
        // Ended whatever the test finds, or the schema could not be dropped.
        const auto release = qScopeGuard([&] { connection.close(); });
        QVERIFY(hold.exec(u"BEGIN"_s));
        QVERIFY2(
            hold.exec(
                u"SELECT Num FROM %1 WHERE Num <= 10 AND coalesce(Name, '') <> '' FOR UPDATE"_s.arg(table)),
            qPrintable(hold.lastError().text()));
        qint64 held = 0;
        while (hold.next())
            ++held;
        QVERIFY(held > 0);

        OperatorLoad::OperatorOptions each;
        each.seconds = 0;
        each.rows = rows;
        QTemporaryDir logs;
        const OperatorLoad::LoadRun run = OperatorLoad::RunOperators(QStringLiteral(AGV_OPERATOR_DRIVER),
                                                                     server.dir.path(), logs.path(), 8, each);
        QVERIFY2(run.problems.isEmpty(), qPrintable(run.problems.join(u'\n')));
        for (const QString &log : run.logs) {
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QVERIFY2(text.contains(u"\"opened\""_s) && !text.contains(u"\"failed\""_s), qPrintable(text));
        }
        QVERIFY2(!run.errorOutput.contains(u"no transaction in progress"_s), qPrintable(run.errorOutput));
        // Every row but those held has its keys.
        QCOMPARE(count(hold, staleRows), held);
        QVERIFY(hold.exec(u"ROLLBACK"_s));
        hold = QSqlQuery();
    }
    QSqlDatabase::removeDatabase(holder);
    // The next start fills what was held.
    Database db(server.dir.path());
    QSqlQuery query(db.connection());
    QCOMPARE(count(query, staleRows), 0);
}
QTEST_GUILESS_MAIN(OperatorLoadTest)
#include "tst_operatorload.moc"
