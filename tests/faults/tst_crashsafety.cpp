#include "FaultRegister.h"
#include "SingleSaves.h"

#include "store/Database.h"
#include "store/PhoneRules.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace FaultRegister;

namespace {

// A journal a killed transaction left: a kept journal is zeroed at each commit.
bool hotJournal(const QString &path)
{
    QFile journal(path);
    return journal.open(QIODevice::ReadOnly) && journal.size() >= 8 && journal.read(8) != QByteArray(8, '\0');
}

constexpr qint64 rowCount = 100000;
constexpr qint64 copyEvery = 20;
const QString staleKey = u"stale"_s;
const QString typedNumber = u"742"_s; // the whole entry "742" of every row n with n % 97 == 42
constexpr qint64 importCount = 50000;
const QString importedStatus = u"Новичок"_s; // a status the register lacks, on every 1000th imported line

// Line i (from 1, after the header) of the imported file; its phones meet no register row.
RegisterRow importedRow(qint64 i)
{
    return {u"5%1-%2"_s.arg(i / 1000).arg(i % 1000, 3, 10, QChar(u'0')), i % 1000 ? statusOf(i) : importedStatus,
            u"Ввезённый %1"_s.arg(i), u"пер. Новый, %1"_s.arg(i)};
}

void writeImportFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes = "Телефоны;Статус;Имя;Адрес\r\n";
    for (qint64 i = 1; i <= importCount; ++i) {
        const RegisterRow row = importedRow(i);
        bytes += QStringList{row.phones, row.status, row.name, row.address}.join(u';').toUtf8() + "\r\n";
    }
    QCOMPARE(file.write(bytes), bytes.size());
}

struct StoredRow
{
    qint64 num;
    QString teleph, status, name, address, key, sel, nameKey, telephKey, statusKey;
};

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : u"<null>"_s;
}

// The integrity check's complaints about the file, on a connection of its own.
QString integrityProblems(const QByteArray &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return u"cannot open for the integrity check; "_s;
    }
    QString problem;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (columnText(statement, 0) != u"ok"_s)
            problem += u"integrity: "_s + columnText(statement, 0) + u"; "_s;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return problem;
}

// Reads the file as any other program would: opening it rolls back what a killed writer left half done.
// The integrity check starts once that is done and runs while the rows are read and judged.
QString readRegister(const QString &directory, QList<StoredRow> &rows, qint64 &copies, QStringList &statuses,
                     std::future<QString> &integrity)
{
    sqlite3 *db = nullptr;
    const QByteArray path = filePath(directory).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return u"cannot open"_s;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM TempSelect", -1, &statement, nullptr);
    copies = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    integrity = std::async(std::launch::async, integrityProblems, path);
    sqlite3_prepare_v2(db,
                       "SELECT Num, Teleph, Status, Name, Address, TelNoSpase, Sel, NameKey, TelephKey, StatusKey "
                       "FROM Agenstvo ORDER BY Num",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.append({sqlite3_column_int64(statement, 0), columnText(statement, 1), columnText(statement, 2),
                     columnText(statement, 3), columnText(statement, 4), columnText(statement, 5),
                     columnText(statement, 6), columnText(statement, 7), columnText(statement, 8),
                     columnText(statement, 9)});
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT Status FROM stat ORDER BY 1", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        statuses.append(columnText(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return {};
}

enum class Phase { Old, New, Neither };

// Which state a row is wholly in after the operation.
Phase phaseOf(const QString &operation, const StoredRow &row)
{
    const qint64 n = row.num;
    const bool keysFollow = row.nameKey == TextFold::sortKey(row.name) &&
                            row.telephKey == TextFold::sortKey(row.teleph) &&
                            row.statusKey == TextFold::sortKey(row.status);
    if (!keysFollow)
        return Phase::Neither;
    const bool oldFields = row.teleph == phoneOf(n) && row.status == statusOf(n) && row.name == nameOf(n) &&
                           row.address == addressOf(n);
    const QString rightKey = StripDigitSeparators(phoneOf(n));
    if (operation == u"import"_s) {
        if (n > rowCount) {
            const RegisterRow imported = importedRow(n - rowCount);
            const bool asImported = row.teleph == imported.phones && row.status == imported.status &&
                                    row.name == imported.name && row.address == imported.address &&
                                    row.key == StripDigitSeparators(imported.phones) && row.sel == u"<null>"_s;
            return asImported ? Phase::New : Phase::Neither;
        }
        return oldFields && row.key == rightKey && row.sel == u"0"_s ? Phase::Old : Phase::Neither;
    }
    if (operation == u"keys"_s) {
        if (!oldFields || row.sel != u"0"_s)
            return Phase::Neither;
        return row.key == staleKey ? Phase::Old : row.key == rightKey ? Phase::New : Phase::Neither;
    }
    if (operation == u"search"_s) {
        if (!oldFields || row.key != rightKey)
            return Phase::Neither;
        if (row.sel == u"0"_s)
            return Phase::Old;
        return row.sel == u"1"_s && n % 97 == 42 ? Phase::New : Phase::Neither;
    }
    if (row.sel != u"0"_s)
        return Phase::Neither;
    if (oldFields && row.key == rightKey)
        return Phase::Old;
    const bool newFields = n % copyEvery == 0 && row.teleph == newPhoneOf(n) && row.status == statusOf(n + 1) &&
                           row.name == newNameOf(n) && row.address == newAddressOf(n) &&
                           row.key == StripDigitSeparators(newPhoneOf(n));
    return newFields ? Phase::New : Phase::Neither;
}

// Empty when the register is consistent: sound file, the same rows, each wholly old or wholly new, and
// (every operation being one transaction) all old or all changed ones new. `finished` also asks that the
// operation's changes are all there; `saved` tells whether they are.
QString checkRegister(const QString &directory, const QString &operation, bool finished,
                      bool *saved = nullptr)
{
    bool changedSeen = false;
    bool unchangedSeen = false;
    QList<StoredRow> rows;
    qint64 copies = 0;
    QStringList statuses;
    std::future<QString> integrity;
    QString problem = readRegister(directory, rows, copies, statuses, integrity);
    const bool importing = operation == u"import"_s;
    const bool imported = importing && rows.size() == rowCount + importCount;
    if (rows.size() != rowCount && !imported)
        problem += u"row count %1; "_s.arg(rows.size());
    if (importing && statuses.contains(importedStatus) != imported)
        problem += u"statuses %1 with %2 rows; "_s.arg(statuses.join(u','), QString::number(rows.size()));
    if (importing)
        (imported ? changedSeen : unchangedSeen) = true;
    if (copies != rowCount / copyEvery)
        problem += u"scratch count %1; "_s.arg(copies);
    for (qsizetype i = 0; i < rows.size() && problem.size() < 400; ++i) {
        const StoredRow &row = rows[i];
        if (row.num != i + 1) {
            problem += u"row %1 has Num %2; "_s.arg(i + 1).arg(row.num);
            continue;
        }
        const Phase phase = phaseOf(operation, row);
        const bool changes = operation == u"keys"_s     ? true
                             : operation == u"search"_s ? row.num % 97 == 42
                             : importing                ? false // the rows as a whole are counted above
                                                        : row.num % copyEvery == 0;
        if (phase == Phase::Neither)
            problem += u"row %1 is half written: %2|%3|%4|%5|%6|%7; "_s.arg(row.num).arg(
                row.teleph, row.status, row.name, row.address, row.key, row.sel);
        else if (changes)
            (phase == Phase::New ? changedSeen : unchangedSeen) = true;
    }
    if (changedSeen && unchangedSeen)
        problem += u"part of the transaction is saved; "_s;
    if (finished && unchangedSeen)
        problem += u"a finished operation left rows unchanged; "_s;
    if (integrity.valid())
        problem.prepend(integrity.get());
    if (saved)
        *saved = changedSeen && !unchangedSeen;
    if (problem.isEmpty()) {
        try {
            Database reopened(directory);
        } catch (const StoreError &error) {
            problem += u"the store refuses the file: "_s + error.message();
        }
    }
    return problem;
}

// Where in the operation's run a kill came, as the register it left shows it, in the order of the run.
enum class Moment { BeforeSave, MidSave, AfterCommit, Finished };
constexpr int mostProbes = 4; // kills spent at most on finding one moment
constexpr Moment moments[] = {Moment::BeforeSave, Moment::MidSave, Moment::AfterCommit, Moment::Finished};
const char *momentName(Moment moment)
{
    switch (moment) {
    case Moment::BeforeSave:
        return "before the save";
    case Moment::MidSave:
        return "mid-save";
    case Moment::AfterCommit:
        return "after the commit";
    case Moment::Finished:
        return "finished";
    }
    return "";
}

struct Kill
{
    qint64 delayUs;
    Moment moment;
};

QStringList driverArguments(const QString &directory, const QString &operation, const QString &importFile)
{
    if (operation == u"search"_s)
        return {directory, operation, typedNumber};
    if (operation == u"import"_s)
        return {directory, operation, importFile};
    return {directory, operation};
}

constexpr qint64 savedRows = 200;
constexpr qint64 saveCount = 300;

// Every row of a table as text, one line a row, through the sqlite3 library.
QStringList linesOf(sqlite3 *db, const char *sql)
{
    QStringList lines;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            values.append(columnText(statement, i));
        lines.append(values.join(u'|'));
    }
    sqlite3_finalize(statement);
    return lines;
}

// The rows and the history of rows a run of single saves leaves, as the driver's log tells it was
// acknowledged: every save and deletion acknowledged, and the one in flight at the kill when `inFlight`.
struct SavesModel
{
    QStringList rows;
    QStringList history;
};

SavesModel modelOf(const QList<std::pair<qint64, qint64>> &done, const QString &by)
{
    struct Row
    {
        qint64 version = 0;
        QString name, address;
        bool gone = false;
    };
    QList<Row> rows(savedRows + 1);
    for (qint64 n = 1; n <= savedRows; ++n)
        rows[n] = {0, nameOf(n), addressOf(n)};
    SavesModel model;
    for (const auto &[i, num] : done) {
        Row &row = rows[num];
        model.history.append(QStringList{QString::number(num), QString::number(row.version), phoneOf(num),
                                         statusOf(num), row.name, row.address, by,
                                         SingleSaves::deletes(i) ? u"deleted"_s : u"changed"_s}
                                 .join(u'|'));
        row = {row.version + 1, SingleSaves::nameOf(i), SingleSaves::addressOf(i), SingleSaves::deletes(i)};
    }
    for (qint64 n = 1; n <= savedRows; ++n) {
        if (!rows[n].gone)
            model.rows.append(QStringList{QString::number(n), QString::number(rows[n].version), phoneOf(n),
                                          statusOf(n), rows[n].name, rows[n].address}
                                  .join(u'|'));
    }
    return model;
}

// Empty when the rows and their history are what the acknowledged saves made, with or without the one in
// flight, both together; `inFlightSaved` tells which.
QString checkSaves(const QString &directory, const QByteArray &log, const QString &by, bool *inFlightSaved)
{
    QList<std::pair<qint64, qint64>> acknowledged;
    std::optional<std::pair<qint64, qint64>> inFlight;
    for (const QByteArray &line : log.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "begin") {
            if (inFlight)
                return u"a save begun before the one before was acknowledged"_s;
            inFlight = {words.value(1).toLongLong(), words.value(2).toLongLong()};
        } else if (words.value(0) == "acknowledged") {
            if (!inFlight || inFlight->first != words.value(1).toLongLong())
                return u"an acknowledgement of a save not begun: %1"_s.arg(QString::fromUtf8(line));
            acknowledged.append(*std::exchange(inFlight, std::nullopt));
        }
    }
    sqlite3 *db = nullptr;
    const QByteArray path = filePath(directory).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return u"cannot open"_s;
    }
    const SavesModel stored{
        linesOf(db, "SELECT Num, RowVersion, Teleph, Status, Name, Address FROM Agenstvo ORDER BY Num"),
        linesOf(db, "SELECT Num, Version, Teleph, Status, Name, Address, ChangedBy, Kind FROM AgenstvoHistory "
                    "ORDER BY Id")};
    sqlite3_close(db);
    QString problem = integrityProblems(path);
    const SavesModel before = modelOf(acknowledged, by);
    *inFlightSaved = false;
    if (stored.rows == before.rows && stored.history == before.history)
        return problem;
    if (inFlight) {
        const SavesModel after = modelOf(acknowledged + QList{*inFlight}, by);
        *inFlightSaved = true;
        if (stored.rows == after.rows && stored.history == after.history)
            return problem;
    }
    // Where the file parts from the saves acknowledged first.
    const auto firstDifference = [](const QStringList &found, const QStringList &expected) {
        for (qsizetype k = 0; k < std::max(found.size(), expected.size()); ++k) {
            if (found.value(k) != expected.value(k))
                return u"at %1 found «%2», expected «%3»"_s.arg(k).arg(found.value(k), expected.value(k));
        }
        return QString();
    };
    return problem + u"%1 saves acknowledged, %2 in flight; rows: %3; history (%4 entries, %5 expected): %6"_s
                         .arg(acknowledged.size())
                         .arg(inFlight ? inFlight->first : 0)
                         .arg(firstDifference(stored.rows, before.rows))
                         .arg(stored.history.size())
                         .arg(before.history.size())
                         .arg(firstDifference(stored.history, before.history));
}

} // namespace

// A killed program leaves the register sound, with every row wholly as before or wholly as saved.
class CrashSafetyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killDuringOperation_data();
    void killDuringOperation();
    void killDuringSingleSaves();
    void cleanupTestCase();

private:
    // Runs the operation on a fresh copy of `source`, kills it `delayUs` after it began and checks what it
    // left; a problem goes to `failures`.
    Kill killAfter(const QString &source, const QString &operation, qint64 delayUs, QStringList &failures);
    // The same, killing it once it told that its operation saved, with the register still open.
    Kill killAfterSave(const QString &source, const QString &operation, QStringList &failures);
    bool startOn(QProcess &driver, const QString &source, const QString &operation, const QString &run,
                 QByteArray *rest = nullptr);
    Kill judgeKill(QProcess &driver, const QString &run, const QString &operation, qint64 delayUs,
                   QStringList &failures);

    QTemporaryDir m_work;
    QString m_base;
    QString m_stale;
    QString m_importFile;
    int m_kills = 0;
    int m_survived = 0;
    int m_hotJournals = 0; // kills that left a half-done save for the next opening to roll back
};

void CrashSafetyTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_base = m_work.filePath(u"base"_s);
    m_stale = m_work.filePath(u"stale"_s);
    QVERIFY(QDir().mkpath(m_base));
    build(m_base, rowCount, copyEvery);
    QVERIFY(copyTo(m_base, m_stale));
    Database stale(m_stale);
    stale.exec(u"UPDATE Agenstvo SET TelNoSpase = ?"_s, {staleKey});
    m_importFile = m_work.filePath(u"list.csv"_s);
    writeImportFile(m_importFile);
}

void CrashSafetyTest::killDuringOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("mostKills"); // whatever AGV_CRASH_KILLS asks; 0: no bound
    QTest::newRow("phone key pass") << u"keys"_s << 11u << 0;
    QTest::newRow("search pass") << u"search"_s << 12u << 0;
    QTest::newRow("write-back of copies") << u"writeback"_s << 13u << 0;
    // The longest run of all, and one transaction of one kind of statement: a few kills spread over it.
    QTest::newRow("import of a list") << u"import"_s << 14u << 6;
}

void CrashSafetyTest::killDuringOperation()
{
    QFETCH(QString, operation);
    QFETCH(quint32, seed);
    QFETCH(int, mostKills);
    const QString source = operation == u"keys"_s ? m_stale : m_base;
    const QString run = m_work.filePath(u"run"_s);
    int kills =
        qEnvironmentVariableIsSet("AGV_CRASH_KILLS") ? qEnvironmentVariableIntValue("AGV_CRASH_KILLS") : 8;
    if (mostKills > 0)
        kills = std::min(kills, mostKills);

    // One whole run shows the operation changes what the checks expect, and how long it takes.
    QVERIFY(copyTo(source, run));
    QVERIFY(checkRegister(run, operation, false).isEmpty());
    QProcess whole;
    QVERIFY(startDriver(whole, driverArguments(run, operation, m_importFile)));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(whole.waitForFinished(300000));
    const qint64 durationUs = qMax<qint64>(clock.nsecsElapsed() / 1000, 1);
    QCOMPARE(whole.exitCode(), 0);
    QCOMPARE(checkRegister(run, operation, true), QString());

    qInfo("%s: whole run %lld us", qPrintable(operation), durationUs);

    // The k-th kill comes at a random moment of the k-th of `kills` equal parts of the run. A run the driver
    // finished before the kill came is checked too, and another kill is tried.
    QRandomGenerator random(seed);
    QStringList failures;
    QList<Kill> done;
    const auto killedCount = [&done] {
        return std::count_if(done.cbegin(), done.cend(),
                             [](const Kill &k) { return k.moment != Moment::Finished; });
    };
    for (int attempt = 0; killedCount() < kills && attempt < 3 * kills; ++attempt) {
        const qint64 delay =
            qint64((double(killedCount()) + random.generateDouble()) * double(durationUs) / kills);
        done.append(killAfter(source, operation, delay, failures));
        if (QTest::currentTestFailed())
            return;
    }
    // However short the moment between the commit and the end, one kill comes there by construction.
    const Kill atEnd = killAfterSave(source, operation, failures);
    if (QTest::currentTestFailed())
        return;
    if (atEnd.moment != Moment::AfterCommit)
        failures.append(u"killed after its save, the register shows %1"_s.arg(QLatin1StringView(momentName(atEnd.moment))));
    done.append(atEnd);
    // A moment before that which no kill came at lies between the kills before it and after it: kills halve
    // that span until one comes there, so that every moment a short run has is met, not only the long ones.
    for (Moment wanted : {Moment::BeforeSave, Moment::MidSave}) {
        const auto seen = [&] {
            return std::any_of(done.cbegin(), done.cend(),
                               [wanted](const Kill &k) { return k.moment == wanted; });
        };
        for (int probe = 0; probe < mostProbes && !seen(); ++probe) {
            qint64 after = 0;
            for (const Kill &k : std::as_const(done)) {
                if (k.moment < wanted)
                    after = std::max(after, k.delayUs);
            }
            // The whole run ended about its duration in; past that, where no kill came later than `after`,
            // the span grows until one does.
            qint64 before = after < durationUs ? durationUs + durationUs / 4 : 4 * after;
            for (const Kill &k : std::as_const(done)) {
                if (k.moment >= wanted && k.delayUs > after)
                    before = std::min(before, k.delayUs);
            }
            done.append(killAfter(source, operation, (after + before) / 2, failures));
            if (QTest::currentTestFailed())
                return;
        }
    }
    QStringList seenAt;
    for (Moment moment : moments) {
        const auto n =
            std::count_if(done.cbegin(), done.cend(), [moment](const Kill &k) { return k.moment == moment; });
        seenAt.append(u"%1 %2"_s.arg(QLatin1StringView(momentName(moment))).arg(n));
    }
    qInfo("%s: kills %s", qPrintable(operation), qPrintable(seenAt.join(u", "_s)));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

// Saves one at a time, killed at random moments: after each kill every row and its history hold exactly
// the saves and deletions acknowledged, each once, and the one in flight only in both or in neither.
void CrashSafetyTest::killDuringSingleSaves()
{
    const QString source = m_work.filePath(u"saves"_s);
    QVERIFY(QDir().mkpath(source));
    build(source, savedRows, savedRows + 1);
    const QString by = Database(source).operatorName();
    const QString run = m_work.filePath(u"run"_s);
    const QStringList arguments{run, u"saves"_s, QString::number(saveCount)};
    const auto killed = [&](qint64 delayUs, bool *saved, bool *wasKilled) {
        QProcess driver;
        QByteArray log;
        if (!copyTo(source, run) || !startDriver(driver, arguments, {}, &log))
            return u"the driver did not start"_s;
        if (delayUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            driver.kill();
        }
        driver.waitForFinished(60000);
        *wasKilled = driver.exitStatus() == QProcess::CrashExit;
        log += driver.readAllStandardOutput();
        return checkSaves(run, log, by, saved);
    };

    QElapsedTimer clock;
    clock.start();
    bool saved = false;
    bool wasKilled = false;
    QCOMPARE(killed(-1, &saved, &wasKilled), QString());
    QVERIFY(!wasKilled);
    const qint64 durationUs = qMax<qint64>(clock.nsecsElapsed() / 1000, 1);

    constexpr int kills = 8;
    QRandomGenerator random(21);
    QStringList failures;
    int madeKills = 0;
    int inFlightSaved = 0;
    for (int k = 0; k < kills; ++k) {
        const auto delay = qint64((k + random.generateDouble()) * double(durationUs) / kills);
        const QString problem = killed(delay, &saved, &wasKilled);
        madeKills += wasKilled ? 1 : 0;
        inFlightSaved += saved ? 1 : 0;
        if (!problem.isEmpty())
            failures.append(u"killed %1 after %2 us: %3"_s.arg(wasKilled).arg(delay).arg(problem));
    }
    qInfo("single saves: whole run %lld us, %d kills, %d with the save in flight saved", durationUs, madeKills,
          inFlightSaved);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QVERIFY(madeKills > 0);
}

Kill CrashSafetyTest::killAfter(const QString &source, const QString &operation, qint64 delayUs,
                                QStringList &failures)
{
    const QString run = m_work.filePath(u"run"_s);
    QProcess driver;
    if (!startOn(driver, source, operation, run))
        return {delayUs, Moment::Finished};
    // A driver that ended before the kill came is left as it ended.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    return judgeKill(driver, run, operation, delayUs, failures);
}

Kill CrashSafetyTest::killAfterSave(const QString &source, const QString &operation, QStringList &failures)
{
    const QString run = m_work.filePath(u"run"_s);
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"AGV_DRIVER_WAIT_AFTER_SAVE"_s, u"1"_s);
    driver.setProcessEnvironment(environment);
    QByteArray seen;
    if (!startOn(driver, source, operation, run, &seen))
        return {-1, Moment::Finished};
    while (!seen.contains("saved\n")) {
        if (!driver.waitForReadyRead(300000)) {
            QTest::qFail("the driver did not tell its save", __FILE__, __LINE__);
            return {-1, Moment::Finished};
        }
        seen += driver.readAllStandardOutput();
    }
    return judgeKill(driver, run, operation, -1, failures);
}

bool CrashSafetyTest::startOn(QProcess &driver, const QString &source, const QString &operation, const QString &run,
                              QByteArray *rest)
{
    if (!copyTo(source, run)) {
        QTest::qFail("cannot copy the register", __FILE__, __LINE__);
        return false;
    }
    if (!startDriver(driver, driverArguments(run, operation, m_importFile), {}, rest)) {
        QTest::qFail("the driver did not start", __FILE__, __LINE__);
        return false;
    }
    return true;
}

Kill CrashSafetyTest::judgeKill(QProcess &driver, const QString &run, const QString &operation, qint64 delayUs,
                                QStringList &failures)
{
    Kill kill{delayUs, Moment::Finished};
    driver.kill();
    driver.waitForFinished(30000);
    const bool wasKilled = driver.exitStatus() == QProcess::CrashExit;
    const bool hot = hotJournal(filePath(run) + u"-journal"_s);
    m_hotJournals += hot ? 1 : 0;
    bool saved = false;
    const QString problem = checkRegister(run, operation, !wasKilled, &saved);
    if (wasKilled) {
        ++m_kills;
        m_survived += problem.isEmpty() ? 1 : 0;
        kill.moment = hot ? Moment::MidSave : saved ? Moment::AfterCommit : Moment::BeforeSave;
    }
    if (!problem.isEmpty())
        failures.append(u"killed %1 after %2 us: %3"_s.arg(wasKilled).arg(delayUs).arg(problem));
    return kill;
}

void CrashSafetyTest::cleanupTestCase()
{
    std::printf("kills_survived %d\nkills_made %d\nkills_leaving_journal %d\n", m_survived, m_kills, m_hotJournals);
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(CrashSafetyTest)
#include "tst_crashsafety.moc"
