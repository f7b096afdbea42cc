/*
 * Checks the search for phone numbers that more than one register row holds, each case on a
 * register of its own. Rows go in with phones as typed, SharedNumbers gives each shared number
 * with the nums of its rows, and SharedRows turns those nums into fields. Further cases let
 * another program write the rows, read the register read-only, and stop the search through its
 * progress.
 */
#include "store/Progress.h"
#include "store/register/SharedNumbers.h"
#include "store/StoreError.h"
#include "support/RegisterFixture.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each shared number as "number: phones | phones", its rows in Num order.
QStringList listed(Database &db, Progress *progress = nullptr)
{
    QStringList lines;
    for (const SharedNumber &number : SharedNumbers(db, progress)) {
        QStringList phones;
        for (const SharedRow &row : SharedRows(db, number.nums))
            phones.append(row.phones);
        lines.append(number.number + u": "_s + phones.join(u" | "_s));
    }
    return lines;
}

// Rows still waiting in TelNormalStale; -1, which no expected count equals, if the query yields no
// row.
qint64 staleRows(Database &db)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM TelNormalStale"_s);
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : -1;
}

// Answers the first advance with false, which ends the search with WorkCancelled, and keeps the
// texts given to begin.
class StoppingProgress : public Progress
{
public:
    void begin(const QString &what, qint64) override { began.append(what); }
    bool advance(qint64) override { return false; }
    QStringList began;
};

} // namespace

class SharedNumbersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sharedNumbers_data();
    void sharedNumbers();
    void anotherProgramsRowsAreCounted_data();
    void anotherProgramsRowsAreCounted();
    void cancelled();

private:
    // Lives as long as the test object, so the path put in the environment stays valid for all the
    // cases.
    QTemporaryDir m_config;
};

// Qt Test runs this once before the first case, so settings of whoever runs the test cannot change
// how a number is read.
void SharedNumbersTest::initTestCase()
{
    // The numbers are read with the plan of the program's settings: Russia, no area code.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void SharedNumbersTest::sharedNumbers_data()
{
    QTest::addColumn<QStringList>("fields"); // the rows' phones, added in this order
    QTest::addColumn<QStringList>("shared");
    // The third number differs in its last digit, so only one row holds it and it is not listed.
    QTest::newRow("one number typed two ways")
        << QStringList{u"8-916-123-45-67"_s, u"+7 (916) 123-45-67"_s, u"8-916-123-45-68"_s}
        << QStringList{u"+79161234567: 8-916-123-45-67 | +7 (916) 123-45-67"_s};
    QTest::newRow("typed alike: listed once, in international form")
        << QStringList{u"8-916-123-45-67"_s, u"8 916 123 45 67"_s}
        << QStringList{u"+79161234567: 8-916-123-45-67 | 8 916 123 45 67"_s};
    // Seven digits without an area code get no international form: they are compared as bare
    // digits, 1234567. The comma splits the first field, and its second number is in that row
    // alone.
    QTest::newRow("a piece that is no number")
        << QStringList{u"123-45-67, 8-916-000-00-01"_s, u"1234567"_s, u"123-45-68"_s}
        << QStringList{u"1234567: 123-45-67, 8-916-000-00-01 | 1234567"_s};
    // Rows are counted, not occurrences: both pieces of the first field come to +79161234567, but
    // in a single row. A dot separates pieces just as a comma does.
    QTest::newRow("one row holding a number twice")
        << QStringList{u"8-916-123-45-67, +79161234567"_s, u"123-45-67.1234567"_s, u"8-916-000-00-02"_s}
        << QStringList{};
    // All three fields hold an empty or blank piece; taken as a number, it would be shared by
    // three rows.
    QTest::newRow("empty pieces") << QStringList{u"111,,222"_s, u"333,,444"_s, u" , "_s} << QStringList{};
    // The order is that of text, not of value: '+' sorts before '5', so +79161234567 precedes
    // 55501. The first two rows share both numbers and appear under each.
    QTest::newRow("several, in order of the number")
        << QStringList{u"555-01, 8-916-123-45-67"_s, u"89161234567. 555 01"_s, u"55501"_s,
                       u"8-495-111-22-33"_s}
        << QStringList{u"+79161234567: 555-01, 8-916-123-45-67 | 89161234567. 555 01"_s,
                       u"55501: 555-01, 8-916-123-45-67 | 89161234567. 555 01 | 55501"_s};
}

void SharedNumbersTest::sharedNumbers()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, shared);
    RegisterFixture reg;
    for (const QString &field : fields)
        reg.addRow(field, u"Агенство"_s, u"Имя"_s);
    QCOMPARE(listed(reg.db()), shared);
}

void SharedNumbersTest::anotherProgramsRowsAreCounted_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable: filled first") << false;
    QTest::newRow("read-only: read on the fly") << true;
}

// Rows another program added or changed are counted by what they hold now, filled or not.
void SharedNumbersTest::anotherProgramsRowsAreCounted()
{
    QFETCH(bool, readOnly);
    RegisterFixture reg;
    if (readOnly && reg.onServer())
        QSKIP("a read-only register is a file");
    reg.addRow(u"8-916-765-43-21"_s, u"Агенство"_s, u"Свой"_s);
    // Starts with the same number as the next row. The update below moves it to the first row's
    // number, so a search using the old value would wrongly list +79160000009 too.
    const qint64 changed = reg.addRow(u"8-916-000-00-09"_s, u"Агенство"_s, u"Сменит номер"_s);
    reg.addRow(u"8-916-000-00-09"_s, u"Агенство"_s, u"Был вторым"_s);
    reg.runAsAnotherProgram(
        u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('+7 916 765 43 21', 'Посредник', 'Извне');"
        "UPDATE Agenstvo SET Teleph = '8 916 7654321', TelNoSpase = '89167654321' WHERE Num = %1"_s.arg(
            changed));
    if (readOnly) {
        // A file whose mode grants nobody writing is opened read-only, even for root.
        QVERIFY(QFile::setPermissions(reg.db().filePath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The file's mode counts when it is opened, so the register turns read-only only after
        // this.
        reg.reopen();
        QVERIFY(reg.db().isReadOnly());
    }
    const QList<SharedNumber> shared = SharedNumbers(reg.db());
    QCOMPARE(shared.size(), 1);
    QCOMPARE(shared[0].number, u"+79167654321"_s);
    QStringList rows;
    for (const SharedRow &row : SharedRows(reg.db(), shared[0].nums))
        rows.append(u"%1 %2 %3 %4"_s.arg(row.num).arg(row.phones, row.status, row.name));
    QCOMPARE(rows,
             (QStringList{u"1 8-916-765-43-21 Агенство Свой"_s, u"2 8 916 7654321 Агенство Сменит номер"_s,
                          u"4 +7 916 765 43 21 Посредник Извне"_s}));
    // The two stale rows are the one updated and the one inserted from outside. A writable search
    // brings them up to date, leaving 0; a read-only one cannot, yet finds the same rows.
    if (!reg.onServer())
        QCOMPARE(staleRows(reg.db()), readOnly ? 2 : 0);
    // The rows' fields come in the order asked for, without a row that is gone.
    QList<qint64> asked;
    for (const SharedRow &row : SharedRows(reg.db(), {4, 99, 1}))
        asked.append(row.num);
    QCOMPARE(asked, (QList<qint64>{4, 1}));
    if (readOnly)
        QVERIFY(QFile::setPermissions(reg.db().filePath(), QFile::ReadOwner | QFile::WriteOwner));
}

void SharedNumbersTest::cancelled()
{
    RegisterFixture reg;
    reg.addRow(u"1234567"_s, u"Агенство"_s, u"Первый"_s);
    reg.addRow(u"1234567"_s, u"Агенство"_s, u"Второй"_s);
    StoppingProgress progress;
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, SharedNumbers(reg.db(), &progress));
    QCOMPARE(progress.began, QStringList{u"Поиск номеров у нескольких записей…"_s});
    // A search stopped midway leaves nothing behind that spoils the next: run again on the same
    // register, it finds the pair.
    QCOMPARE(listed(reg.db()), QStringList{u"1234567: 1234567 | 1234567"_s});
}

QTEST_MAIN(SharedNumbersTest)
#include "tst_sharednumbers.moc"
