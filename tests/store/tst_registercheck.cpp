/*
 * Puts a register directory into one of eight states, runs CheckRegister on it, and compares the
 * verdict, row count, size and problems with those expected. A snapshot of the whole temporary
 * directory before and after the check shows whether anything was created, changed or removed. The
 * states are made from real files: copies of a fixture's register, overwritten pages, plain text,
 * a foreign SQLite database, or a copy taken in mid-save.
 */
#include "store/Database.h"
#include "store/register/RegisterCheck.h"
#include "support/FileHash.h"
#include "support/RegisterFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

enum class Case { Sound, Damaged, NotADatabase, OtherTables, NoFile, NoDirectory, ReadOnly, UnfinishedSave };

// Every file under the directory with its bytes' hash, and its modes.
QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> files;
    // Hidden entries and subdirectories are listed too, so a stray file left anywhere under the
    // directory changes the map.
    QDirIterator it(directory, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The permissions are appended to the hash, so a change of mode alone also shows.
        files.insert(path, fileHash(path) + QByteArray::number(int(QFile(path).permissions())));
    }
    return files;
}

// The 200-character address makes the rows bulky: 120 of them spread over enough pages for the
// damage and the unfinished save to work on.
RegisterRow namedRow(int i)
{
    return {u"%1-22-33"_s.arg(100 + i), u"Агенство"_s, u"Название %1"_s.arg(i), u"x"_s.repeated(200)};
}

// The directory must exist already. A failed QVERIFY returns only from this helper, so the caller
// has to ask whether the test has failed.
void makeRegister(const QString &directory, int rows)
{
    RegisterFixture source;
    source.addRows(rows, namedRow);
    QVERIFY(QFile::copy(source.db().filePath(), QDir(directory).filePath(QString::fromUtf16(Database::fileName))));
}

// sqlite3_open creates the file if there is none. The handle is closed after a failure too, since
// SQLite usually gives one even when opening fails.
bool runSql(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A copy of the register and its journal taken in the middle of a save, as a program killed then leaves it.
void makeUnfinishedSave(const QString &directory)
{
    RegisterFixture source;
    source.addRows(120, namedRow);
    const QString file = source.db().filePath();
    sqlite3 *writer = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &writer), SQLITE_OK);
    // A cache of two pages makes the save write into the file before its commit, its journal made hot.
    QCOMPARE(sqlite3_exec(writer, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE Agenstvo SET Address = 'changed'",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Both files are copied while the transaction is open, because the rollback below restores the
    // pages and ends the journal. The journal keeps the "-journal" ending, by which SQLite finds
    // it beside the database.
    const QString target = QDir(directory).filePath(QString::fromUtf16(Database::fileName));
    QVERIFY(QFile::copy(file, target));
    QVERIFY(QFile::copy(file + u"-journal"_s, target + u"-journal"_s));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

} // namespace

// The full check reads a register as it stands: it tells a sound register (with its rows and size) from
// a damaged one, a file that is no register and a missing one, and it never creates, changes or rolls
// back anything.
class RegisterCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void checkOnlyReads_data();
    void checkOnlyReads();
};

// Rows are counted only for a sound register; every other verdict expects -1.
void RegisterCheckTest::checkOnlyReads_data()
{
    QTest::addColumn<Case>("kind");
    QTest::addColumn<FullCheck::Verdict>("verdict");
    QTest::addColumn<qint64>("rows");
    QTest::newRow("sound") << Case::Sound << FullCheck::Verdict::Sound << qint64(120);
    QTest::newRow("damaged pages") << Case::Damaged << FullCheck::Verdict::Damaged << qint64(-1);
    QTest::newRow("not a database") << Case::NotADatabase << FullCheck::Verdict::NotRegister << qint64(-1);
    QTest::newRow("other tables") << Case::OtherTables << FullCheck::Verdict::NotRegister << qint64(-1);
    QTest::newRow("no file") << Case::NoFile << FullCheck::Verdict::Missing << qint64(-1);
    QTest::newRow("no directory") << Case::NoDirectory << FullCheck::Verdict::Missing << qint64(-1);
    QTest::newRow("read-only") << Case::ReadOnly << FullCheck::Verdict::Sound << qint64(120);
    // Reading this register properly would first mean rolling its journal back, which changes the
    // file, so the check must answer Unreadable instead.
    QTest::newRow("unfinished save") << Case::UnfinishedSave << FullCheck::Verdict::Unreadable << qint64(-1);
}

void RegisterCheckTest::checkOnlyReads()
{
    QFETCH(Case, kind);
    QFETCH(FullCheck::Verdict, verdict);
    QFETCH(qint64, rows);
    QTemporaryDir work;
    // The register gets a subdirectory, so it can be absent while the temporary directory around
    // it can still be snapshotted.
    const QString directory = work.filePath(u"reg"_s);
    const QString file = QDir(directory).filePath(QString::fromUtf16(Database::fileName));
    if (kind != Case::NoDirectory)
        QVERIFY(QDir().mkpath(directory));
    switch (kind) {
    // All three start from the same sound register; the damage and the permissions are applied
    // further down.
    case Case::Sound:
    case Case::ReadOnly:
    case Case::Damaged:
        makeRegister(directory, 120);
        break;
    case Case::NotADatabase: {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("Телефоны и имена\n").repeated(400));
        break;
    }
    case Case::OtherTables:
        // A sound SQLite file without the register's tables, so the verdict must come from its
        // content and not from whether it opens.
        QVERIFY(runSql(file, "CREATE TABLE Clients (Name TEXT); INSERT INTO Clients VALUES ('a')"));
        break;
    case Case::UnfinishedSave:
        makeUnfinishedSave(directory);
        break;
    case Case::NoFile:
    case Case::NoDirectory:
        break;
    }
    // A failed check inside a helper does not leave this function, so without this the test would
    // go on with a half-made register.
    if (QTest::currentTestFailed())
        return;
    if (kind == Case::Damaged) {
        // Garbage over the pages after the schema: the rows' and indexes' pages.
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.size() > 8 * 4096);
        // The garbage covers bytes 8192 to 28671. The size check above, more than 32768, keeps it
        // inside the file, so the length does not change.
        damaged.seek(2 * 4096);
        damaged.write(QByteArray(5 * 4096, '\x5a'));
    }
    if (kind == Case::ReadOnly) {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The directory loses its write permission too, so no journal can be made beside the file.
        // The execute permission stays, as the file could not be reached without it.
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    }
    // Taken after all preparation, so any difference later comes from the check.
    const auto before = snapshot(work.path());

    const FullCheck check = CheckRegister(directory);

    QCOMPARE(check.verdict, verdict);
    QCOMPARE(check.rows, rows);
    // Problems are listed exactly when the verdict is not Sound.
    QCOMPARE(check.problems.isEmpty(), verdict == FullCheck::Verdict::Sound);
    if (kind != Case::NoFile && kind != Case::NoDirectory)
        QCOMPARE(check.bytes, QFileInfo(file).size());
    QCOMPARE(snapshot(work.path()), before);
    QCOMPARE(QFileInfo::exists(directory), kind != Case::NoDirectory);
    // The owner's write permission is given back, as QTemporaryDir could not otherwise remove the
    // file inside.
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(RegisterCheckTest)
#include "tst_registercheck.moc"
