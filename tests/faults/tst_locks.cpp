#include "FaultRegister.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/RegisterConnection.h"
#include "store/FixedStatement.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RowBatch.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

enum class Operation { PostEdit, AppendRow, KeyPass, ClearMarks };

// The register opens with a short busy timeout, so that a hold past it is refused soon.
constexpr int busyTimeoutMs = 2000;

// A fresh register file in its own directory, opened with that timeout.
class LockRegister
{
public:
    LockRegister()
        : m_db(std::make_unique<Database>(
              m_dir.path(), makeFileEngine(QDir(m_dir.path()).filePath(QString::fromUtf16(Database::fileName)),
                                           OpenOptions{busyTimeoutMs})))
    {
    }
    QString path() const { return m_dir.path(); }
    Database &db() { return *m_db; }
    qint64 addRow(const QString &phones, const QString &status, const QString &name)
    {
        RowBatch batch(*m_db);
        const qint64 num = batch.add({phones, status, name, {}});
        batch.commit();
        return num;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

// What the round's operation needs in the file before it runs, written before any lock is taken.
void prepare(Operation operation, LockRegister &fixture, qint64 firstRow, int round)
{
    if (operation == Operation::KeyPass)
        fixture.db().exec(u"UPDATE Agenstvo SET Teleph = ? WHERE Num = ?"_s, {u"8-%1"_s.arg(round), firstRow});
    if (operation == Operation::ClearMarks)
        fixture.db().exec(u"UPDATE Agenstvo SET Sel = '1'"_s);
}

// Runs one saving operation on the register; the change it makes depends on `round` so each run differs.
void runOperation(Operation operation, TableView &table, int round)
{
    switch (operation) {
    case Operation::PostEdit:
        table.first();
        table.edit();
        table.setField(u"Name"_s, u"Правка %1"_s.arg(round));
        table.post();
        break;
    case Operation::AppendRow:
        table.append();
        table.setField(u"Name"_s, u"Новая %1"_s.arg(round));
        table.post();
        break;
    case Operation::KeyPass:
        RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
        break;
    case Operation::ClearMarks:
        Statement(table.database(), FixedStatement::ClearMarks).run();
        break;
    }
}

// One number read by another connection, as another program sees the file.
qint64 countElsewhere(const QString &directory, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QDir(directory).filePath(QString::fromUtf16(Database::fileName)).toUtf8();
    qint64 result = -1;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Whether the operation of that round is in the file, as another program reads it.
bool saved(Operation operation, LockRegister &fixture, qint64 firstRow, int round)
{
    const QByteArray row = QByteArray::number(firstRow);
    switch (operation) {
    case Operation::PostEdit:
        return countElsewhere(fixture.path(), "SELECT count(*) FROM Agenstvo WHERE Num = " + row +
                                                  " AND Name = 'Правка " + QByteArray::number(round) + "'") == 1;
    case Operation::AppendRow:
        return countElsewhere(fixture.path(), "SELECT count(*) FROM Agenstvo WHERE Name = 'Новая " +
                                                  QByteArray::number(round) + "'") == 1;
    case Operation::KeyPass:
        return countElsewhere(fixture.path(), "SELECT count(*) FROM Agenstvo WHERE Num = " + row +
                                                  " AND TelNoSpase = '8" + QByteArray::number(round) + "'") == 1;
    case Operation::ClearMarks:
        return countElsewhere(fixture.path(), "SELECT count(*) FROM Agenstvo WHERE Sel IS NOT '0'") == 0;
    }
    return false;
}

} // namespace

// Another program holding the register's write lock, or reading it so that no commit can finish, is
// waited for up to the busy timeout, then reported; the refused save leaves nothing open or half done.
class LocksTest : public QObject
{
    Q_OBJECT
private slots:
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
    void cleanupTestCase();

private:
    qint64 m_waitedMs = -1;
};

void LocksTest::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<Operation>("operation");
    for (const QString &holder : {u"hold"_s, u"read"_s}) {
        const QByteArray who = holder == u"hold"_s ? "writer: " : "reader: ";
        QTest::newRow(who + "post an edit") << holder << Operation::PostEdit;
        QTest::newRow(who + "append a row") << holder << Operation::AppendRow;
        QTest::newRow(who + "phone key pass in one transaction") << holder << Operation::KeyPass;
        QTest::newRow(who + "clearing the marks in one transaction") << holder << Operation::ClearMarks;
    }
}

void LocksTest::lockHeldByAnotherProgram()
{
    QFETCH(QString, holder);
    QFETCH(Operation, operation);
    LockRegister fixture;
    const qint64 firstRow = fixture.addRow(u"1-2"_s, u"Агенство"_s, u"Первый"_s);
    fixture.addRow(u"3-4"_s, u"Посредник"_s, u"Второй"_s);
    TableView table(fixture.db(), u"Agenstvo"_s);
    table.open();
    const auto nothingOpen = [&] { return !fixture.db().inTransaction(); };

    // A short hold is waited out: the save succeeds as if nothing had been in the way.
    prepare(operation, fixture, firstRow, 1);
    QProcess shortHold;
    QVERIFY(FaultRegister::startDriver(shortHold, {fixture.path(), holder, QString::number(busyTimeoutMs / 5)}));
    QElapsedTimer clock;
    clock.start();
    runOperation(operation, table, 1);
    const qint64 waited = clock.elapsed();
    if (operation == Operation::PostEdit && holder == u"hold"_s)
        m_waitedMs = waited;
    QVERIFY(shortHold.waitForFinished(30000));
    QCOMPARE(shortHold.exitCode(), 0);
    QVERIFY(saved(operation, fixture, firstRow, 1));
    QVERIFY(nothingOpen());

    // A hold longer than the busy timeout is reported with the store's own message, and nothing is saved
    // nor left open to be saved or lost later.
    prepare(operation, fixture, firstRow, 2);
    QProcess longHold;
    QVERIFY(FaultRegister::startDriver(longHold, {fixture.path(), holder, u"60000"_s}));
    try {
        runOperation(operation, table, 2);
        QFAIL("the save went through while another program held the lock");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(u"занята другой программой дольше %1 с"_s.arg(busyTimeoutMs / 1000)),
                 qPrintable(error.message()));
    }
    QVERIFY(nothingOpen());
    longHold.kill();
    QVERIFY(longHold.waitForFinished(30000));
    table.cancel();
    QVERIFY(!saved(operation, fixture, firstRow, 2));

    // Once the lock is gone the same operation works on the same view, and is in the file when it returns.
    prepare(operation, fixture, firstRow, 3);
    runOperation(operation, table, 3);
    QVERIFY(nothingOpen());
    QVERIFY(saved(operation, fixture, firstRow, 3));
}

void LocksTest::cleanupTestCase()
{
    std::printf("lock_waited_ms %lld\n", m_waitedMs);
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(LocksTest)
#include "tst_locks.moc"
