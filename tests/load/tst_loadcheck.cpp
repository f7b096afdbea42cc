/*
 * Builds operator logs by hand, puts row 1 of a fresh register into a chosen end state, and looks
 * for an expected phrase among the faults OperatorLoad::CheckLogsAgainstRegister returns for the
 * two. Small helpers each make one JSON log line; the data functions join those lines into logs
 * and pair them with a row state or a history. One test reads the verdict's lostUpdates, the other
 * its historyFaults. The register must be in its end state and the log files closed before the
 * check runs.
 */
#include "testing/OperatorLoad.h"

#include "support/RegisterFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Log lines of one operator, as operator_driver writes them, about the row of the fixture (phones "111",
// status "Агенство").
QString line(QJsonObject record)
{
    // Compact output has no line breaks of its own, and JSON escapes those inside strings, so a
    // record stays on one line and '\n' can part the records of a log.
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QJsonArray rowValues(const QString &name, const QString &address)
{
    // The order is phones, status, name, address, the same in which the check prints a row's
    // values in its faults.
    return QJsonArray{u"111"_s, u"Агенство"_s, name, address};
}

// A save acknowledged at `version`, made over the version before it unless `from` says otherwise.
QString ack(qint64 num, qint64 version, const QString &name, const QString &address, qint64 from = -1)
{
    // A negative `from` becomes version - 1: ack(1, 3, ...) says it was made over version 2, while
    // ack(1, 3, ..., 1) says over version 1, which is how two saves over one version are set up.
    return line({{u"t"_s, u"ack"_s}, {u"num"_s, double(num)}, {u"from"_s, double(from < 0 ? version - 1 : from)},
                 {u"version"_s, double(version)}, {u"values"_s, rowValues(name, address)}});
}

// The default message is a reason the check accepts; another text makes the refusal itself a
// fault.
QString refused(const QString &name, const QString &message = u"Запись изменена другим оператором"_s)
{
    // The name doubles as the address, and the row is always number 1, which both tests make sure
    // the fixture's row has.
    return line({{u"t"_s, u"refused"_s}, {u"num"_s, 1.0}, {u"values"_s, rowValues(name, name)},
                 {u"message"_s, message}});
}

QString unwritten(const QString &name)
{
    return line({{u"t"_s, u"unwritten"_s}, {u"num"_s, 1.0}, {u"values"_s, rowValues(name, name)}});
}

// The default time 0 lies before the default time 1 of done(), so failed() followed by done()
// reads as an operator that recovered.
QString failed(const QString &name, double at = 0, const QString &kind = u"edit"_s)
{
    // The attempts carry the values the command tried to save. They let the check explain a row or
    // a history entry that no acknowledgement covers.
    return line(
        {{u"t"_s, u"failed"_s},
         {u"at"_s, at},
         {u"kind"_s, kind},
         {u"attempts"_s, QJsonArray{QJsonObject{{u"num"_s, 1.0}, {u"values"_s, rowValues(name, name)}}}},
         {u"message"_s, u"Нет связи с сервером"_s}});
}

QString done(double at = 1, const QString &kind = u"edit"_s)
{
    return line({{u"t"_s, u"done"_s}, {u"at"_s, at}, {u"kind"_s, kind}});
}

// Closes every log below except the one of the operator that did not end, since a log lacking it
// is a fault in itself.
const QString end = line({{u"t"_s, u"end"_s}});

} // namespace

// The check of the operators' logs against the register finds each way a save can be lost or broken,
// and takes what a stopped server may leave: a save committed whose acknowledgement never came.
class LoadCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void findsLostSaves_data();
    void findsLostSaves();
    void findsHistoryApartFromSaves_data();
    void findsHistoryApartFromSaves();
};

void LoadCheckTest::findsLostSaves_data()
{
    // The fixture's row 1 ends at `version` holding `name` and `address`; each log is one operator's.
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("lost"); // what the check must report; empty for nothing

    QTest::newRow("the last acknowledged save holds")
        << 3LL << u"Б"_s << u"Б"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end, ack(1, 3, u"Б"_s, u"Б"_s) + u'\n' + end}
        << QString();
    // Version 3 has no acknowledgement, but the failed attempt carries "В", so the save may have
    // been committed before the connection broke.
    QTest::newRow("a later save whose acknowledgement was lost")
        << 3LL << u"В"_s << u"В"_s
        << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + failed(u"В"_s) + u'\n' + done() + u'\n' + end}
        << QString();
    QTest::newRow("a refusal that was not saved")
        << 2LL << u"А"_s << u"А"_s
        << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + refused(u"Б"_s) + u'\n' + end} << QString();
    QTest::newRow("overwritten at its version")
        << 2LL << u"Б"_s << u"Б"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end}
        << u"not what the save acknowledged"_s;
    // Only the address differs from the acknowledged save, so comparing names alone would miss it.
    QTest::newRow("half written")
        << 2LL << u"А"_s << u"прежний"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end}
        << u"not what the save acknowledged"_s;
    // The values match the acknowledged ones on purpose: only the version, 1 against 2, gives the
    // loss away.
    QTest::newRow("rolled back after its acknowledgement")
        << 1LL << u"А"_s << u"А"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end}
        << u"older than the save acknowledged"_s;
    // The row agrees with the second operator's save, so the fault shows only when the logs are
    // compared with each other.
    QTest::newRow("two saves acknowledged at one version")
        << 2LL << u"Б"_s << u"Б"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end, ack(1, 2, u"Б"_s, u"Б"_s) + u'\n' + end}
        << u"two saves acknowledged at version 2"_s;
    // The second operator's save went over the first one's unseen, and moved the version past it.
    QTest::newRow("two saves acknowledged over one version")
        << 3LL << u"Б"_s << u"Б"_s
        << QStringList{ack(1, 2, u"А"_s, u"А"_s, 1) + u'\n' + end, ack(1, 3, u"Б"_s, u"Б"_s, 1) + u'\n' + end}
        << u"two saves acknowledged over version 1"_s;
    QTest::newRow("changed after its acknowledgement by no save")
        << 3LL << u"В"_s << u"В"_s << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + end}
        << u"by no save of the logs"_s;
    // Same refusal as in the case where nothing was lost, but here the row does hold "Б".
    QTest::newRow("a refused save found saved")
        << 2LL << u"Б"_s << u"Б"_s << QStringList{refused(u"Б"_s) + u'\n' + end} << u"holds a save refused"_s;
    QTest::newRow("a copy not written, not in the row")
        << 2LL << u"А"_s << u"А"_s
        << QStringList{ack(1, 2, u"А"_s, u"А"_s) + u'\n' + unwritten(u"Б"_s) + u'\n' + end} << QString();
    QTest::newRow("a copy not written found in the row")
        << 2LL << u"Б"_s << u"Б"_s << QStringList{unwritten(u"Б"_s) + u'\n' + end}
        << u"holds a copy the store did not write"_s;
    // A write-back logged saved that wrote nothing: the version it names is the one it was made over.
    QTest::newRow("a save acknowledged at the version it was made over")
        << 1LL << u"исходное"_s << u"исходное"_s << QStringList{ack(1, 1, u"А"_s, u"А"_s, 1) + u'\n' + end}
        << u"did not move the version"_s;
    QTest::newRow("a refusal without its reason")
        << 1LL << u"исходное"_s << u"исходное"_s << QStringList{refused(u"Б"_s, u"ошибка"_s) + u'\n' + end}
        << u"a refusal without its reason"_s;
    // The register has no row 99, so the acknowledged save has nothing to be compared with.
    QTest::newRow("an added row gone")
        << 1LL << u"исходное"_s << u"исходное"_s << QStringList{ack(99, 0, u"А"_s, u"А"_s) + u'\n' + end}
        << u"gone, acknowledged"_s;
    // The command that went through at 1 came before the failure at 5 and so does not count as
    // recovery.
    QTest::newRow("an operator that never recovered")
        << 1LL << u"исходное"_s << u"исходное"_s << QStringList{done(1) + u'\n' + failed(u"Б"_s, 5) + u'\n' + end}
        << u"no command went through after the last failure"_s;
    // The search at 6 is not enough for the failed writeback; the writeback at 7 is.
    QTest::newRow("a kind of command that went through again")
        << 1LL << u"исходное"_s << u"исходное"_s
        << QStringList{failed(u"Б"_s, 5, u"writeback"_s) + u'\n' + done(6, u"search"_s) + u'\n' +
                       done(7, u"writeback"_s) + u'\n' + end}
        << QString();
    // Commands of other kinds succeed at 6 and 7, but the only writeback that went through came at
    // 1, before the failure at 5.
    QTest::newRow("a kind of command that never went through again")
        << 1LL << u"исходное"_s << u"исходное"_s
        << QStringList{done(1, u"writeback"_s) + u'\n' + failed(u"Б"_s, 5, u"writeback"_s) + u'\n' +
                       done(6, u"search"_s) + u'\n' + done(7, u"edit"_s) + u'\n' + end}
        << u"no writeback went through after its last failure"_s;
    QTest::newRow("an operator that did not end")
        << 1LL << u"исходное"_s << u"исходное"_s << QStringList{done()} << u"did not reach its end"_s;
}

void LoadCheckTest::findsLostSaves()
{
    QFETCH(qint64, version);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QStringList, logs);
    QFETCH(QString, lost);
    RegisterFixture reg;
    const qint64 num = reg.addRow(u"111"_s, u"Агенство"_s, u"исходное"_s, u"исходное"_s);
    QCOMPARE(num, 1);
    // Written straight to the table, so the row can be given any version and values, also ones no
    // save of the logs would produce.
    reg.db().exec(u"UPDATE Agenstvo SET RowVersion = ?, Name = ?, Address = ? WHERE Num = ?"_s,
                  {version, name, address, num});
    // Confirms the version really stored, so that a wrong starting state fails here and not as a
    // puzzling verdict.
    QCOMPARE(reg.stored(num, u"RowVersion"_s), QString::number(version));

    QStringList paths;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        paths.append(reg.path() + u"/operator-%1.log"_s.arg(i + 1));
        // Local to the loop, so each file is flushed and closed before the check opens it.
        QFile file(paths.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(logs[i].toUtf8() + '\n');
    }
    const OperatorLoad::Verdict verdict = OperatorLoad::CheckLogsAgainstRegister(reg.db(), paths);
    const QString found = verdict.lostUpdates.join(u'\n');
    if (lost.isEmpty()) {
        QVERIFY2(verdict.lostUpdates.isEmpty(), qPrintable(found));
    } else {
        // Only the expected phrase is looked for; further faults beside it do not fail the case.
        QVERIFY2(found.contains(lost), qPrintable(found));
    }
}

void LoadCheckTest::findsHistoryApartFromSaves_data()
{
    // The fixture's row 1 ends at version 3 holding "В"; its history holds `entries` ("version:name", the
    // address as the name) in that order.
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("fault"); // what the check must report; empty for nothing

    // The history keeps what each save replaced: with saves at 1, 2 and 3 it holds versions 0, 1
    // and 2, and version 3 is in the row itself.
    const QStringList saves{ack(1, 1, u"А"_s, u"А"_s), ack(1, 2, u"Б"_s, u"Б"_s), ack(1, 3, u"В"_s, u"В"_s), end};
    // No log has a save at version 0; this is the row as it was before the first one.
    const QString before = u"0:исходное"_s;
    QTest::newRow("every save once, in order") << saves << QStringList{before, u"1:А"_s, u"2:Б"_s} << QString();
    QTest::newRow("a lost entry") << saves << QStringList{before, u"2:Б"_s} << u"no entry at version 1"_s;
    QTest::newRow("a doubled entry") << saves << QStringList{before, u"1:А"_s, u"1:А"_s, u"2:Б"_s}
                                     << u"two entries at version 1"_s;
    QTest::newRow("an entry out of order") << saves << QStringList{before, u"2:Б"_s, u"1:А"_s}
                                           << u"the entry at version 1 written after the one at version 2"_s;
    // The phrase names operator-1, so it depends on the file name the test gives the log.
    QTest::newRow("an entry with other values") << saves << QStringList{before, u"1:Х"_s, u"2:Б"_s}
                                                << u"not what the save acknowledged at operator-1:1 wrote"_s;
    QTest::newRow("an entry past the row's version")
        << saves << QStringList{before, u"1:А"_s, u"2:Б"_s, u"3:В"_s} << u"an entry at version 3, outside"_s;
    // Through a stop of the server: the save at version 2 was committed and its acknowledgement lost.
    const QStringList throughStop{ack(1, 1, u"А"_s, u"А"_s), failed(u"Б"_s), done(), ack(1, 3, u"В"_s, u"В"_s), end};
    QTest::newRow("an entry of a save whose acknowledgement was lost")
        << throughStop << QStringList{before, u"1:А"_s, u"2:Б"_s} << QString();
    // "Г" is neither acknowledged nor among the failed attempt's values, unlike "Б" in the case
    // before.
    QTest::newRow("an entry by no save") << throughStop << QStringList{before, u"1:А"_s, u"2:Г"_s}
                                         << u"the entry at version 2 holds 111 | Агенство | Г | Г, by no save"_s;
}

void LoadCheckTest::findsHistoryApartFromSaves()
{
    QFETCH(QStringList, log);
    QFETCH(QStringList, entries);
    QFETCH(QString, fault);
    RegisterFixture reg;
    QCOMPARE(reg.addRow(u"111"_s, u"Агенство"_s, u"исходное"_s, u"исходное"_s), 1);
    reg.db().exec(u"UPDATE Agenstvo SET RowVersion = 3, Name = 'В', Address = 'В' WHERE Num = 1"_s);
    // Clears whatever adding and updating the row may have recorded, leaving just the entries of
    // the case.
    reg.db().exec(u"DELETE FROM AgenstvoHistory"_s);
    for (const QString &entry : entries) {
        // Takes all after the first colon: "2:Б" gives the name "Б" here and version 2 below.
        const QString name = entry.section(u':', 1);
        // Every entry gets the same ChangedAt, so the time cannot tell their order; only the order
        // of insertion does.
        reg.db().exec(u"INSERT INTO AgenstvoHistory (Num, Version, Teleph, Status, Name, Address, ChangedAt, "
                      "ChangedBy, Kind) VALUES (1, ?, '111', 'Агенство', ?, ?, '2026-01-01 00:00:00.000', "
                      "'Оператор', 'changed')"_s,
                      {entry.section(u':', 0, 0).toLongLong(), name, name});
    }
    const QString path = reg.path() + u"/operator-1.log"_s;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log.join(u'\n').toUtf8() + '\n');
    }
    const OperatorLoad::Verdict verdict = OperatorLoad::CheckLogsAgainstRegister(reg.db(), {path});
    const QString found = verdict.historyFaults.join(u'\n');
    if (fault.isEmpty())
        QVERIFY2(verdict.historyFaults.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(fault), qPrintable(found));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(LoadCheckTest)
#include "tst_loadcheck.moc"
