#include "FaultRegister.h"

#include "forms/WindowSet.h"
#include "store/Database.h"
#include "store/engine/CheckMark.h"
#include "store/StoreError.h"
#include "support/FakeMessages.h"
#include "support/FileHash.h"

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace FaultRegister;

namespace {

// What the store's check log said about the openings since it was last read.
QStringList checkLines;
QtMessageHandler otherMessages = nullptr;

void keepCheckLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "agv.store.check") == 0)
        checkLines.append(text);
    else
        otherMessages(type, context, text);
}

// Opens the register in `directory` and ends the session cleanly: "full" or "skipped" as the start
// checked the file, or "refused: " and the store's message.
QString startOnce(const QString &directory)
{
    checkLines.clear();
    try {
        Database db(directory);
    } catch (const StoreError &error) {
        return u"refused: "_s + error.message();
    }
    if (checkLines.size() != 1)
        return u"log: "_s + checkLines.join(u" | "_s);
    return checkLines.first().startsWith(u"full check"_s) ? u"full"_s : u"skipped"_s;
}

bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// Runs statements on the file as another SQLite program (the sqlite3 shell) would.
bool runElsewhere(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    const bool ok =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The offset of the first page of a table's or index's b-tree past the first few, read as another program.
qint64 pageOffsetOf(const QString &path, const QString &tree)
{
    sqlite3 *db = nullptr;
    qint64 offset = -1;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT (pageno - 1) * (SELECT page_size FROM pragma_page_size) FROM dbstat "
                           "WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 3",
                           -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray name = tree.toUtf8();
        sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            offset = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return offset;
}

// A mark that vouches for the file as it is now, whatever it holds.
void forgeMark(const QString &path)
{
    std::optional<CheckMark::FileState> state = CheckMark::stateOf(path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray header = file.read(28);
    state->changeCounter = quint32(quint8(header[24])) << 24 | quint32(quint8(header[25])) << 16 |
                           quint32(quint8(header[26])) << 8 | quint8(header[27]);
    CheckMark::write(path, *state);
}

constexpr auto readOnlyMode = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr auto writableMode = readOnlyMode | QFile::WriteOwner;

} // namespace

// A start reads the whole file only when it cannot know the file is as it was last found sound: after a
// session that did not end cleanly, or any change by another program since. Otherwise the program reads
// it all in the background, for damage no change time shows (a disk's, below the file system).
class StartCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damageBetweenSessionsIsFound_data();
    void damageBetweenSessionsIsFound();
    void changedFileIsCheckedInFull_data();
    void changedFileIsCheckedInFull();
    void killedSessionLeavesNoMark_data();
    void killedSessionLeavesNoMark();
    void twoSessionsVouchOnlyForTheirOwnWrites();
    void damageUnderAValidMarkIsToldAtOnce_data();
    void damageUnderAValidMarkIsToldAtOnce();
    void soundFileCheckedInTheBackgroundKeepsItsMark_data();
    void soundFileCheckedInTheBackgroundKeepsItsMark();
    void cleanupTestCase();

private:
    QString startCopy(const QString &run) const;

    QTemporaryDir m_work;
    QString m_base;
};

void StartCheckTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The marks of this run stay in its own directory.
    qputenv(CheckMark::environmentVariable, m_work.filePath(u"marks"_s).toLocal8Bit());
    QLoggingCategory::setFilterRules(u"agv.store.check.info=true"_s);
    otherMessages = qInstallMessageHandler(keepCheckLines);
    m_base = m_work.filePath(u"base"_s);
    QVERIFY(QDir().mkpath(m_base));
    build(m_base, 20000, 20);
    Database stale(m_base);
    stale.exec(u"UPDATE Agenstvo SET TelNoSpase = 'stale'"_s);
}

void StartCheckTest::cleanupTestCase()
{
    qInstallMessageHandler(otherMessages);
}

// Copies the base register to `run` and opens it there once: what startOnce says, or "not copied".
QString StartCheckTest::startCopy(const QString &run) const
{
    return copyTo(m_base, run) ? startOnce(run) : u"not copied"_s;
}

void StartCheckTest::damageBetweenSessionsIsFound_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("a page of the rows") << u"Agenstvo"_s << false;
    QTest::newRow("a page of an index") << u"NamePos"_s << false;
    QTest::newRow("a page of the rows, read-only register") << u"Agenstvo"_s << true;
}

void StartCheckTest::damageBetweenSessionsIsFound()
{
    QFETCH(QString, tree);
    QFETCH(bool, readOnly);
    const QString run = m_work.filePath(u"damaged"_s);
    QVERIFY(copyTo(m_base, run));
    const QString path = filePath(run);
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, readOnlyMode));
    QCOMPARE(startOnce(run), u"full"_s);
    const QByteArray sound = fileHash(path);
    QCOMPARE(startOnce(run), u"skipped"_s);
    if (readOnly)
        QCOMPARE(fileHash(path), sound);

    // Another program overwrites the start of one page in place, keeping the file's size.
    const qint64 offset = pageOffsetOf(path, tree);
    QVERIFY(offset > 0);
    const qint64 size = QFileInfo(path).size();
    QVERIFY(QFile::setPermissions(path, writableMode));
    QVERIFY(writeAt(path, offset, QByteArray(64, '\xA5')));
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, readOnlyMode));
    QCOMPARE(QFileInfo(path).size(), size);
    const QByteArray damaged = fileHash(path);

    const QString refused = startOnce(run);
    QVERIFY2(refused.startsWith(u"refused: Не удалось открыть базу данных %1. "_s.arg(path)),
             qPrintable(refused));
    QVERIFY2(refused.contains(u"Файл базы данных повреждён."_s), qPrintable(refused));
    QCOMPARE(fileHash(path), damaged);
    QCOMPARE(startOnce(run).left(8), u"refused:"_s);
    QCOMPARE(fileHash(path), damaged);

    // The damage is one a start that trusts the mark does not read: only the full check finds it.
    forgeMark(path);
    QCOMPARE(startOnce(run), u"skipped"_s);
}

void StartCheckTest::changedFileIsCheckedInFull_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a row saved by the sqlite3 shell") << u"shell"_s;
    QTest::newRow("copied over itself") << u"copy"_s;
    QTest::newRow("replaced by a copy") << u"replace"_s;
    QTest::newRow("change time only (mode)") << u"mode"_s;
    QTest::newRow("copied to another path") << u"other"_s;
}

void StartCheckTest::changedFileIsCheckedInFull()
{
    QFETCH(QString, change);
    const QString run = m_work.filePath(u"changed"_s);
    const QString path = filePath(run);
    QCOMPARE(startCopy(run), u"full"_s);
    QCOMPARE(startOnce(run), u"skipped"_s);
    const QString copy = m_work.filePath(u"copy.sqlite"_s);
    QFile::remove(copy);
    QVERIFY(QFile::copy(path, copy));
    if (change == u"shell"_s) {
        QVERIFY(runElsewhere(path, "INSERT INTO Agenstvo (Teleph, Name) VALUES ('1', 'x')"));
    } else if (change == u"copy"_s) {
        QFile source(copy);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(writeAt(path, 0, source.readAll()));
    } else if (change == u"replace"_s) {
        QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
    } else if (change == u"mode"_s) {
        QVERIFY(QFile::setPermissions(path, writableMode | QFile::WriteGroup));
        QVERIFY(QFile::setPermissions(path, writableMode));
    }
    // The same bytes at another path: a mark belongs to one path only.
    const QString started = change == u"other"_s ? m_work.filePath(u"other"_s) : run;
    if (change == u"other"_s)
        QVERIFY(copyTo(run, started));
    QCOMPARE(startOnce(started), u"full"_s);
    QCOMPARE(startOnce(started), u"skipped"_s);
}

void StartCheckTest::killedSessionLeavesNoMark_data()
{
    QTest::addColumn<bool>("whileWriting");
    QTest::newRow("killed before it writes") << false;
    QTest::newRow("killed in the middle of a pass") << true;
}

void StartCheckTest::killedSessionLeavesNoMark()
{
    QFETCH(bool, whileWriting);
    const QString run = m_work.filePath(u"killed"_s);
    const QString path = filePath(run);
    QCOMPARE(startCopy(run), u"full"_s);
    QVERIFY(CheckMark::read(path).has_value());
    const QByteArray before = fileHash(path);

    QProcess driver;
    QVERIFY(startDriver(driver, {run, u"keys"_s}));
    if (whileWriting) {
        // The phone key pass is one transaction: its journal holds a header while it writes (the kept
        // journal is zeroed between transactions).
        auto writing = [&] {
            QFile journal(path + u"-journal"_s);
            return journal.open(QIODevice::ReadOnly) && journal.read(8) != QByteArray(8, '\0') && journal.size() >= 8;
        };
        while (!writing() && driver.state() == QProcess::Running)
            QTest::qWait(1);
    }
    driver.kill();
    QVERIFY(driver.waitForFinished(30000));
    QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    QVERIFY(!CheckMark::read(path).has_value());
    if (!whileWriting)
        QCOMPARE(fileHash(path), before);

    QCOMPARE(startOnce(run), u"full"_s);
    QCOMPARE(startOnce(run), u"skipped"_s);
}

// Two sessions on one file: a clean end marks the file only when nothing but that session changed it
// since it was checked, so a mark never vouches for writes its session did not see done.
void StartCheckTest::twoSessionsVouchOnlyForTheirOwnWrites()
{
    const QString run = m_work.filePath(u"shared"_s);
    QCOMPARE(startCopy(run), u"full"_s);
    const QString add = u"INSERT INTO Agenstvo (Teleph, Name) VALUES (?, ?)"_s;

    // One ends cleanly while the other goes on writing: the mark it left does not match any more.
    {
        auto first = std::make_unique<Database>(run);
        Database second(run);
        first.reset();
        QVERIFY(CheckMark::read(filePath(run)).has_value());
        second.exec(add, {u"1"_s, u"после первой"_s});
        QCOMPARE(startOnce(run), u"full"_s);
    }
    // The last session to write, undisturbed since, vouches for the file.
    QCOMPARE(startOnce(run), u"skipped"_s);

    // Writes taking turns: neither session saw the other's done, so neither marks the file.
    {
        Database first(run);
        Database second(run);
        first.exec(add, {u"2"_s, u"первая"_s});
        second.exec(add, {u"3"_s, u"вторая"_s});
        first.exec(add, {u"4"_s, u"снова первая"_s});
    }
    QCOMPARE(startOnce(run), u"full"_s);
    QCOMPARE(startOnce(run), u"skipped"_s);

    // Another program writing between two saves of a session: the session no longer vouches.
    {
        Database db(run);
        db.exec(add, {u"5"_s, u"до"_s});
        QVERIFY(runElsewhere(filePath(run),
                             "UPDATE Agenstvo SET Address = 'другая программа' WHERE Teleph = '5'"));
        db.exec(add, {u"6"_s, u"после"_s});
    }
    QCOMPARE(startOnce(run), u"full"_s);
}

void StartCheckTest::damageUnderAValidMarkIsToldAtOnce_data()
{
    damageBetweenSessionsIsFound_data();
}

void StartCheckTest::damageUnderAValidMarkIsToldAtOnce()
{
    QFETCH(QString, tree);
    QFETCH(bool, readOnly);
    const QString run = m_work.filePath(u"damaged-under-mark"_s);
    const QString path = filePath(run);
    QCOMPARE(startCopy(run), u"full"_s);
    // The disk changes a page: the file's size, change time and change counter stay as the mark has them.
    const qint64 offset = pageOffsetOf(path, tree);
    QVERIFY(offset > 0);
    QVERIFY(writeAt(path, offset, QByteArray(64, '\xA5')));
    forgeMark(path);
    if (readOnly) {
        QVERIFY(QFile::setPermissions(path, readOnlyMode));
        forgeMark(path);
    }

    FakeMessages messages;
    {
        checkLines.clear();
        Database db(run);
        QVERIFY2(checkLines.size() == 1 && checkLines.first().contains(u"skipped"_s),
                 qPrintable(checkLines.join(u'|')));
        WindowSet windows(db);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.shown().isEmpty(), 120000);
    }
    QCOMPARE(messages.shown().size(), 1);
    QCOMPARE(messages.shown().first().kind, FakeMessages::Kind::Error);
    const QString told = messages.shown().first().text;
    QVERIFY2(told.startsWith(u"Файл реестра %1 повреждён: это нашла полная проверка"_s.arg(path)),
             qPrintable(told));
    QVERIFY2(told.contains(u"\n"_s), qPrintable(told)); // the engine's findings follow
    QVERIFY(!CheckMark::read(path).has_value());
    QCOMPARE(startOnce(run).left(8), u"refused:"_s);
}

void StartCheckTest::soundFileCheckedInTheBackgroundKeepsItsMark_data()
{
    QTest::addColumn<bool>("toItsEnd");
    QTest::newRow("checked to its end, under the session's writes") << true;
    QTest::newRow("closed while it checks") << false;
}

void StartCheckTest::soundFileCheckedInTheBackgroundKeepsItsMark()
{
    QFETCH(bool, toItsEnd);
    const QString run = m_work.filePath(u"sound-under-mark"_s);
    const QString path = filePath(run);
    QCOMPARE(startCopy(run), u"full"_s);
    {
        Database db(run);
        std::optional<QStringList> found;
        QVERIFY(db.checkInBackground([&found](const QStringList &problems) { found = problems; }));
        QVERIFY(!db.checkInBackground([](const QStringList &) {})); // one check a session
        if (toItsEnd) {
            for (int i = 0; i < 50; ++i)
                db.exec(u"INSERT INTO Agenstvo (Teleph, Name) VALUES (?, ?)"_s,
                        {QString::number(i), u"новая"_s});
            QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 120000);
            QCOMPARE(*found, QStringList());
        }
    }
    QVERIFY(CheckMark::read(path).has_value());
    QCOMPARE(startOnce(run), u"skipped"_s);

    // A start that read the whole file has nothing to check later.
    CheckMark::remove(path);
    Database db(run);
    QVERIFY(!db.checkInBackground([](const QStringList &) {}));
}

QTEST_MAIN(StartCheckTest)
#include "tst_startcheck.moc"
