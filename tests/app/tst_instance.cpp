#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/register/RowBatch.h"
#include "support/EndingSignals.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 30000;

} // namespace

// The program run twice on one register, as a softphone's hook runs it: the second start hands its number
// to the first, which searches it, and ends, needing no display for it; with none running, the start
// searches the number itself. A logout or a shutdown ends the running program as its close does.
class InstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lookupGoesToTheRunningProgram();
    void lookupStartsTheProgramWhenNoneRuns();
    void signalEndsAsTheCloseDoes_data();
    void signalEndsAsTheCloseDoes();

private:
    enum class Display { Offscreen, None };
    QProcessEnvironment environment(Display display = Display::Offscreen) const;
    void start(QProcess &program, const QStringList &arguments);
    // Runs a start that must hand its request over and end; returns what it printed.
    QString runToEnd(const QStringList &arguments, Display display = Display::Offscreen);
    QString registerFile() const { return QDir(m_register).filePath(QString::fromUtf16(Database::fileName)); }
    bool waitForSocket();
    QSet<qint64> marked();
    bool waitForMarks(const QSet<qint64> &expected);

    std::unique_ptr<QTemporaryDir> m_work;
    QString m_register;
    QString m_runtime;
    QList<QProcess *> m_running;
};

void InstanceTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_register = m_work->filePath(u"reg"_s);
    m_runtime = m_work->filePath(u"run"_s);
    qputenv(CheckMark::environmentVariable, m_work->filePath(u"marks"_s).toLocal8Bit());
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(m_register));
    Database db(m_register);
    RowBatch batch(db);
    batch.add({u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s, {}});
    batch.add({u"444-55-66, 111-22-34"_s, u"Частное лицо"_s, u"Бета"_s, {}});
    batch.add({u"777 88 99"_s, u"Агенство"_s, u"Гамма"_s, {}});
    batch.commit();
}

void InstanceTest::cleanup()
{
    for (QProcess *program : std::as_const(m_running)) {
        program->kill();
        program->waitForFinished();
        delete program;
    }
    m_running.clear();
}

QProcessEnvironment InstanceTest::environment(Display display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"AGENSTVOVIVAZU"_s, m_register);
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime);
    if (display == Display::Offscreen) {
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    } else {
        for (const QString &name :
             {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XDG_SESSION_TYPE"_s})
            env.remove(name);
    }
    return env;
}

void InstanceTest::start(QProcess &program, const QStringList &arguments)
{
    program.setProcessEnvironment(environment());
    program.start(QStringLiteral(AGV_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());
}

QString InstanceTest::runToEnd(const QStringList &arguments, Display display)
{
    QProcess program;
    program.setProcessEnvironment(environment(display));
    program.start(QStringLiteral(AGV_PROGRAM), arguments);
    if (!program.waitForFinished(waitMs)) {
        program.kill();
        program.waitForFinished();
        return u"<still running>"_s;
    }
    if (program.exitStatus() == QProcess::CrashExit)
        return QString::fromUtf8(program.readAllStandardError()) + u"<crashed>"_s;
    return QString::fromUtf8(program.readAllStandardOutput()) + u"<exit %1>"_s.arg(program.exitCode());
}

bool InstanceTest::waitForSocket()
{
    return QTest::qWaitFor(
        [this] { return !QDir(m_runtime).entryList({u"agenstvo-*.socket"_s}, QDir::System).isEmpty(); }, waitMs);
}

QSet<qint64> InstanceTest::marked()
{
    QSet<qint64> nums;
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(registerFile());
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT Num FROM Agenstvo WHERE Sel = '1'", -1, &query, nullptr) == SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW)
                nums.insert(sqlite3_column_int64(query, 0));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return nums;
}

bool InstanceTest::waitForMarks(const QSet<qint64> &expected)
{
    const bool reached = QTest::qWaitFor([&] { return marked() == expected; }, waitMs);
    if (!reached)
        qWarning() << "marked" << marked() << "expected" << expected;
    return reached;
}

void InstanceTest::lookupGoesToTheRunningProgram()
{
    auto *first = new QProcess;
    m_running.append(first);
    start(*first, {});
    QVERIFY(waitForSocket());
    const QString socket = m_runtime + u'/' + QDir(m_runtime).entryList({u"agenstvo-*.socket"_s}, QDir::System).first();
    struct stat status = {};
    QCOMPARE(lstat(QFile::encodeName(socket).constData(), &status), 0);
    QCOMPARE(status.st_mode & 077, 0u); // nobody but the user may connect

    // A hook run from a service, where there is no display.
    QString output = runToEnd({u"--lookup"_s, u"111-22-33"_s}, Display::None);
    QVERIFY2(output.endsWith(u"<exit 0>"_s) && output.contains(u"111-22-33"_s), qPrintable(output));
    QVERIFY(waitForMarks({1}));

    // A second search from outside leaves the shown selection first, as the operator would.
    output = runToEnd({u"--lookup"_s, u"4445566"_s});
    QVERIFY2(output.endsWith(u"<exit 0>"_s), qPrintable(output));
    QVERIFY(waitForMarks({2}));

    // An ordinary second start only brings the running one forward.
    output = runToEnd({});
    QVERIFY2(output.endsWith(u"<exit 0>"_s) && output.contains(u"уже работает"_s), qPrintable(output));
    QCOMPARE(first->state(), QProcess::Running);

    // The same register named another way (a path through a link) is the same register.
    const QString link = m_work->filePath(u"link"_s);
    QVERIFY(QFile::link(m_register, link));
    output = runToEnd({u"--register"_s, link + u"/."_s, u"--lookup"_s, u"777-88-99"_s});
    QVERIFY2(output.endsWith(u"<exit 0>"_s), qPrintable(output));
    QVERIFY(waitForMarks({3}));
}

void InstanceTest::lookupStartsTheProgramWhenNoneRuns()
{
    // A program killed before leaves its socket behind: the next start takes its place.
    auto *killed = new QProcess;
    m_running.append(killed);
    start(*killed, {});
    QVERIFY(waitForSocket());
    killed->kill();
    QVERIFY(killed->waitForFinished());

    auto *program = new QProcess;
    m_running.append(program);
    start(*program, {u"--lookup"_s, u"111 22 34"_s});
    QVERIFY(waitForMarks({2}));
    QCOMPARE(program->state(), QProcess::Running);

    const QString output = runToEnd({u"--lookup"_s, u"111-22-33"_s});
    QVERIFY2(output.endsWith(u"<exit 0>"_s), qPrintable(output));
    QVERIFY(waitForMarks({1}));
}

void InstanceTest::signalEndsAsTheCloseDoes_data()
{
    addEndingSignals();
}

// The journal kept while the register is open goes, and the file is marked as found sound, so that the
// next start skips the full check.
void InstanceTest::signalEndsAsTheCloseDoes()
{
    QFETCH(int, signalNumber);
    auto *program = new QProcess;
    m_running.append(program);
    start(*program, {});
    QVERIFY(waitForSocket());
    // Answered once the windows are up; the search writes its marks into the register.
    const QString output = runToEnd({u"--lookup"_s, u"777-88-99"_s});
    QVERIFY2(output.endsWith(u"<exit 0>"_s), qPrintable(output));
    QVERIFY(waitForMarks({3}));
    QVERIFY(QFileInfo::exists(registerFile() + u"-journal"_s));
    QVERIFY(!CheckMark::read(registerFile()).has_value());

    QCOMPARE(::kill(pid_t(program->processId()), signalNumber), 0);
    QVERIFY(program->waitForFinished(waitMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QVERIFY(!QFileInfo::exists(registerFile() + u"-journal"_s));
    const std::optional<CheckMark::FileState> mark = CheckMark::read(registerFile());
    QVERIFY(mark.has_value());
    std::optional<CheckMark::FileState> now = CheckMark::stateOf(registerFile());
    QVERIFY(now.has_value());
    now->changeCounter = mark->changeCounter;
    QCOMPARE(*now, *mark);
    QCOMPARE(marked(), QSet<qint64>{3});
}

QTEST_GUILESS_MAIN(InstanceTest)
#include "tst_instance.moc"
