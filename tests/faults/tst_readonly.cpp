/*
 * Builds small registers in one temporary directory, takes write permission away from the file,
 * its directory or both, and checks that reading works while saves fail. One test starts the
 * driver as a separate process under an unprivileged user where needed; the others open the
 * Database in the test's own process. They share an order: fill the register, close it, hash the
 * file, try to write, then compare the hash. initTestCase has to come first, as it puts the driver
 * copy in place.
 */
#include "FaultRegister.h"

#include "store/Database.h"
#include "store/history/RowHistory.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"
#include "support/FileHash.h"
#include "support/SavedThroughView.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Mode 0555: on a directory the execute bits let another user reach the files inside.
constexpr auto everyone = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner |
                          QFile::ExeGroup | QFile::ExeOther;
// Mode 0222, added to a file or directory only where the data row wants it writable.
constexpr auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

} // namespace

// A register the user may not write is opened for reading: it browses, and every save is refused with
// the store's error while the file stays exactly as it was. Root ignores file modes, so as root the
// driver runs as an unprivileged user.
class ReadOnlyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readOnlyRegister_data();
    void readOnlyRegister();
    void fileModeIsHonouredForEveryUser();
    void historyReadsAndNothingComesBack_data();
    void historyReadsAndNothingComesBack();

private:
    // Holds the driver copy and each test's register directory, and deletes them when the test
    // object goes.
    QTemporaryDir m_work;
    QString m_driver;
};

void ReadOnlyTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QFile::setPermissions(m_work.path(), QFile::Permissions(everyone)));
    // The build tree may not be open to another user: the driver runs from a copy.
    m_driver = m_work.filePath(u"register_driver"_s);
    QVERIFY(QFile::copy(QStringLiteral(AGV_REGISTER_DRIVER), m_driver));
    // User 65534 is not the owner of the copy, so the bits for others decide whether it can start.
    QVERIFY(QFile::setPermissions(m_driver, QFile::Permissions(everyone)));
    // A skip here leaves out all the test functions, not just the one that needs setpriv.
    if (geteuid() == 0 && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("running as root without setpriv: file modes cannot be shown to refuse writes");
}

void ReadOnlyTest::readOnlyRegister_data()
{
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<bool>("directoryWritable");
    QTest::newRow("read-only file") << false << true;
    QTest::newRow("read-only directory") << true << false;
    QTest::newRow("both read-only") << false << false;
}

void ReadOnlyTest::readOnlyRegister()
{
    QFETCH(bool, fileWritable);
    QFETCH(bool, directoryWritable);
    // Each data row gets a directory of its own, so modes set by one row can't hinder the next.
    // The tag's first character goes in as its code, followed by the two flags as a number:
    // "read-only file" gives 114 and 0 * 2 + 1, so "1141"; "read-only directory" gives "1142" and
    // "both read-only" gives "980".
    const QString directory = m_work.filePath(QString::number(QTest::currentDataTag()[0]) +
                                              QString::number(int(fileWritable) * 2 + int(directoryWritable)));
    QVERIFY(QDir().mkpath(directory));
    FaultRegister::build(directory, 300, 30);
    {
        Database db(directory); // one stale key, so the key pass has a row to write
        db.exec(u"UPDATE Agenstvo SET TelNoSpase = 'stale' WHERE Num = 5"_s);
    }
    const QString file = FaultRegister::filePath(directory);
    // Taken after the block above has closed the Database, so the stale key is part of the
    // expected content.
    const QByteArray before = fileHash(file);
    // Gives 0444, or 0666 when the row wants the file writable: the driver may run as a user who
    // is neither owner nor group.
    QVERIFY(QFile::setPermissions(file, QFile::Permissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) |
                                            (fileWritable ? writable : QFile::Permissions())));
    // Gives 0555 or 0777. SQLite creates its journal beside the file, so a directory without write
    // permission stands in the way of a save even when the file itself is 0666.
    QVERIFY(QFile::setPermissions(directory, QFile::Permissions(everyone) |
                                                 (directoryWritable ? writable : QFile::Permissions())));

    QProcess driver;
    QStringList arguments = {directory, u"readonly"_s, u"7 42"_s};
    QString program = m_driver;
    if (geteuid() == 0) {
        // setpriv becomes the program and the driver its first plain argument: setpriv
        // --reuid=65534 --regid=65534 --clear-groups driver directory readonly "7 42". Clearing
        // the groups keeps root's supplementary groups from granting access.
        arguments = QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, m_driver} + arguments;
        program = QStandardPaths::findExecutable(u"setpriv"_s);
    }
    QByteArray early;
    QVERIFY(FaultRegister::startDriver(driver, arguments, program, &early));
    QVERIFY(driver.waitForFinished(60000));
    // The output startDriver handed back in early comes first, so the checks below see the text in
    // the order it was printed.
    const QString output = QString::fromUtf8(early + driver.readAllStandardOutput());
    const QString errors = QString::fromUtf8(driver.readAllStandardError());
    // The closing "done" line is required besides exit code 0, so a driver that stops early
    // doesn't pass.
    QVERIFY2(driver.exitCode() == 0 && output.endsWith(u"done\n"_s), qPrintable(output + errors));
    QVERIFY2(!output.contains(u"FAIL"_s), qPrintable(output));
    // MultilineOption lets ^ match at the start of each line. Counting catches a step that was
    // left out, which would print no FAIL.
    QCOMPARE(output.count(QRegularExpression(u"^ok "_s, QRegularExpression::MultilineOption)), 11); // every step ran

    QCOMPARE(fileHash(file), before);
    QVERIFY(!QFile::exists(file + u"-journal"_s));
    // Deleting entries needs write permission on their directory, so the owner gets it back for
    // the clean-up by m_work.
    QVERIFY(QFile::setPermissions(directory, QFile::Permissions(everyone) | QFile::WriteOwner));
}

void ReadOnlyTest::fileModeIsHonouredForEveryUser()
{
    // Root may write any file; the program still leaves a register alone whose mode forbids writing.
    const QString directory = m_work.filePath(u"mode"_s);
    QVERIFY(QDir().mkpath(directory));
    FaultRegister::build(directory, 50, 5);
    const QString file = FaultRegister::filePath(directory);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fileHash(file);
    {
        // Runs in the test's own process, so under root the system would grant the write and the
        // refusal has to come from the Database.
        Database db(directory);
        QVERIFY(db.isReadOnly());
        QVERIFY_THROWS_EXCEPTION(StoreError, db.exec(u"UPDATE Agenstvo SET Sel = '1'"_s));
    }
    QCOMPARE(fileHash(file), before);
}

void ReadOnlyTest::historyReadsAndNothingComesBack_data()
{
    QTest::addColumn<bool>("madeBeforeHistory");
    QTest::newRow("a register with its history") << false;
    QTest::newRow("a register from before the history") << true;
}

// The history of a register the user may not write reads as it stands (an older file's as an empty one),
// and neither a version nor a deleted row is brought back.
void ReadOnlyTest::historyReadsAndNothingComesBack()
{
    QFETCH(bool, madeBeforeHistory);
    const QString directory = m_work.filePath(madeBeforeHistory ? u"old history"_s : u"history"_s);
    QVERIFY(QDir().mkpath(directory));
    FaultRegister::build(directory, 50, 5);
    {
        Database db(directory);
        // Leaves one edit of row 7 and one removal of row 9, the two events the history is later
        // asked about.
        QVERIFY(saveThroughView(db, 7, u"Name"_s, u"Правка"_s));
        TableView rows(db, u"Agenstvo"_s);
        rows.open();
        QVERIFY(rows.locateId(u"9"_s));
        rows.remove();
        // The edit and the removal stay in Agenstvo; only their history goes. Triggers are dropped
        // first because SQLite refuses to drop a column that a trigger still uses.
        if (madeBeforeHistory) {
            for (const QString &statement :
                 {u"DROP TRIGGER AgenstvoHistoryChanged"_s, u"DROP TRIGGER AgenstvoHistoryRemoved"_s,
                  u"DROP TABLE AgenstvoHistory"_s, u"DROP TABLE AgenstvoHistoryKeeping"_s,
                  u"ALTER TABLE Agenstvo DROP COLUMN ChangedBy"_s})
                db.exec(statement);
        }
    }
    const QString file = FaultRegister::filePath(directory);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fileHash(file);
    {
        Database db(directory);
        QVERIFY(db.isReadOnly());
        QCOMPARE(db.hasHistory(), !madeBeforeHistory);
        RowHistory history(db);
        const QList<HistoryVersion> versions = history.versionsOf(7);
        const QList<DeletedRow> deleted = history.deletedRows();
        TableView rows(db, u"Agenstvo"_s);
        rows.open();
        QVERIFY(rows.locateId(u"7"_s));
        // Read while the view stands on row 7, the row both restoreVersion calls below aim at.
        const qint64 version = rows.currentVersion();
        if (madeBeforeHistory) {
            QVERIFY(versions.isEmpty());
            QVERIFY(deleted.isEmpty());
            // Such a register has no version to offer, so one is made up from the values row 7 was
            // built with. Their order is phone, status, name, address, which puts the name at
            // index 2.
            HistoryVersion earlier;
            earlier.num = 7;
            earlier.values = {FaultRegister::phoneOf(7), FaultRegister::statusOf(7), FaultRegister::nameOf(7),
                              FaultRegister::addressOf(7)};
            QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreVersion(rows, earlier, version));
        } else {
            // One edit makes two versions, newest first: index 0 has the edited name and index 1
            // the built one. Restoring index 1 would therefore really change the row.
            QCOMPARE(versions.size(), 2);
            QCOMPARE(versions[0].values.value(2), u"Правка"_s);
            QCOMPARE(versions[1].values.value(2), FaultRegister::nameOf(7));
            QCOMPARE(deleted.size(), 1);
            QCOMPARE(deleted[0].num, 9);
            QCOMPARE(deleted[0].values.value(2), FaultRegister::nameOf(9));
            QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreVersion(rows, versions[1], version));
            // Drops any edit the refused restore left in the view before the next attempt uses it.
            rows.cancel();
            QVERIFY_THROWS_EXCEPTION(StoreError, history.restoreDeleted(rows, deleted[0].entry));
        }
        rows.cancel();
        // The views go on reading after the refusals.
        QVERIFY(rows.locateId(u"7"_s));
        QCOMPARE(rows.field(u"Name"_s), u"Правка"_s);
        QVERIFY(!rows.locateId(u"9"_s));
        // Still 2, or 0 for the older register: a refused restore adds no version.
        QCOMPARE(history.versionsOf(7).size(), versions.size());
    }
    QCOMPARE(fileHash(file), before);
    QVERIFY(!QFile::exists(file + u"-journal"_s));
}

// Needs no display: the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(ReadOnlyTest)
#include "tst_readonly.moc"
