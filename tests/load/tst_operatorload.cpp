#include "load/OperatorLoad.h"

#include "store/Database.h"
#include "support/ServerRegister.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

QString serverSetting(Database &db, const QString &name)
{
    QSqlQuery query = db.prepare(u"SELECT current_setting(?)"_s);
    Database::execPrepared(query, {name});
    return query.next() ? query.value(0).toString() : QString();
}

qint64 envOr(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

// Sixteen operators on one server register, the server stopped and started again under them: every save
// acknowledged is in the register whole, every refusal was told, and every operator goes on afterwards.
class OperatorLoadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sixteenOperatorsThroughAServerStop();

private:
    QTemporaryDir m_dir;
    QString m_schema;
    std::unique_ptr<Database> m_db;
};

void OperatorLoadTest::initTestCase()
{
    if (!ServerRegister::active())
        QSKIP("many operators share a register on a server only");
    QVERIFY(m_dir.isValid());
    m_schema = ServerRegister::prepare(m_dir.path());
    m_db = std::make_unique<Database>(m_dir.path());
}

void OperatorLoadTest::cleanupTestCase()
{
    m_db.reset();
    ServerRegister::drop(m_schema);
}

void OperatorLoadTest::sixteenOperatorsThroughAServerStop()
{
    const qint64 rows = envOr("AGV_LOAD_ROWS", 100000);
    OperatorLoad::AddGeneratedRows(*m_db, rows, 5);
    // The cluster pg_virtualenv started is named in its settings ("15/regress"); without it, every
    // session of the register is ended from the server's side instead.
    const QStringList cluster = serverSetting(*m_db, u"cluster_name"_s).split(u'/');
    const bool canStop = cluster.size() == 2 &&
                         QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"status"_s}) == 0;
    m_db.reset();

    OperatorLoad::OperatorOptions each;
    each.seconds = double(envOr("AGV_LOAD_SECONDS", 20));
    each.rows = rows;
    each.hotRows = 24;
    each.thinkMs = 40;
    bool stopped = false;
    QTemporaryDir logs;
    logs.setAutoRemove(!qEnvironmentVariableIsSet("AGV_LOAD_KEEP_LOGS"));
    const OperatorLoad::LoadRun run = OperatorLoad::RunOperators(
        QStringLiteral(AGV_OPERATOR_DRIVER), m_dir.path(), logs.path(), 16, each, [&] {
            if (canStop) {
                stopped = QProcess::execute(u"pg_ctlcluster"_s, {u"--mode"_s, u"immediate"_s, cluster[0],
                                                                 cluster[1], u"stop"_s}) == 0;
                QThread::sleep(2);
                stopped = QProcess::execute(u"pg_ctlcluster"_s, {cluster[0], cluster[1], u"start"_s}) == 0 && stopped;
            } else {
                stopped = QProcess::execute(u"psql"_s, {u"-qAtc"_s,
                                                        u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                                        "WHERE pid <> pg_backend_pid() AND datname = current_database()"_s}) == 0;
            }
        });
    QVERIFY(stopped);
    QVERIFY2(run.problems.isEmpty(), qPrintable(run.problems.join(u'\n')));

    m_db = std::make_unique<Database>(m_dir.path());
    const OperatorLoad::Verdict verdict = OperatorLoad::Check(*m_db, run.logs);
    qInfo("%lld operations in %.1f s: %lld saves acknowledged, %lld refused, %lld commands failed, %lld searches "
          "(p99 %.1f ms)",
          verdict.operations, run.seconds, verdict.acknowledged, verdict.refused, verdict.failed, verdict.searches,
          verdict.searchP99Ms);
    QVERIFY2(verdict.lostUpdates.isEmpty(), qPrintable(verdict.lostUpdates.mid(0, 20).join(u'\n')));
    // The run did what it is meant to show: operators met each other's changes and the stopped server.
    QVERIFY(verdict.acknowledged > 0);
    QVERIFY(verdict.refused > 0);
    QVERIFY(verdict.failed > 0);
    QVERIFY(verdict.searches > 0);
}

QTEST_GUILESS_MAIN(OperatorLoadTest)
#include "tst_operatorload.moc"
