#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/RegisterConnection.h"
#include "store/FixedStatement.h"
#include "store/history/RowHistory.h"
#include "store/Progress.h"
#include "store/register/RegisterCopy.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "testing/ServerRegister.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSettings>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

using Rows = QList<QVariantList>;

// Every column the copy carries, of every row in the order of ids, as the engine gives it back.
Rows contents(const Database &db, const QString &table)
{
    const QString columns = table == u"stat"_s
                                ? u"id, Status, StatusKey, KeyStamp"_s
                                : u"Num, Teleph, Status, Name, Address, TelNoSpase, Sel, NameKey, TelephKey, "
                                  "StatusKey, RowVersion, ChangedBy, KeyStamp"_s;
    QSqlQuery query = db.prepare(u"SELECT %1 FROM %2 ORDER BY 1"_s.arg(columns, table));
    db.execPrepared(query, {});
    Rows rows;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant v = query.value(i);
            // Numbers compare as numbers and texts as texts, whichever type the driver chose.
            row.append(v.isNull() ? QVariant() : i == 0 || i == query.record().count() - 1
                                                     ? QVariant(v.toLongLong())
                                                     : QVariant(v.toString()));
        }
        rows.append(row);
    }
    return rows;
}

// Every entry of the history of the rows in the order of ids, its texts as their stored UTF-8 in
// hexadecimal (or "null"), read past every driver's decoding; and how long the history keeps them.
Rows historyOf(const Database &db)
{
    const bool server = db.connection().driverName() == u"QPSQL"_s;
    QStringList columns;
    for (const QString &column : {u"Id"_s, u"Num"_s, u"Version"_s, u"OldNum"_s})
        columns.append(u"coalesce(CAST(%1 AS TEXT), 'null')"_s.arg(column));
    for (const QString &column : {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"ChangedAt"_s,
                                  u"ChangedBy"_s, u"Kind"_s})
        columns.append(server ? u"coalesce(encode(convert_to(%1, 'UTF8'), 'hex'), 'null')"_s.arg(column)
                              : u"CASE WHEN %1 IS NULL THEN 'null' ELSE lower(hex(%1)) END"_s.arg(column));
    QSqlQuery query = db.prepare(u"SELECT %1 FROM AgenstvoHistory ORDER BY Id"_s.arg(columns.join(u", "_s)));
    db.execPrepared(query, {});
    Rows rows;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(query.value(i).toString());
        rows.append(row);
    }
    QSqlQuery keeping = db.prepare(u"SELECT Days, Versions FROM AgenstvoHistoryKeeping"_s);
    db.execPrepared(keeping, {});
    while (keeping.next())
        rows.append({u"keeping"_s, keeping.value(0).toLongLong(), keeping.value(1).toLongLong()});
    return rows;
}

// A row's history as the history window reads it, one line a version.
QStringList versionsRead(Database &db, qint64 num)
{
    QStringList lines;
    for (const HistoryVersion &v : RowHistory(db).versionsOf(num)) {
        QStringList values;
        for (const QString &value : v.values)
            values.append(value.size() > 100 ? u"%1 characters"_s.arg(value.size()) : value);
        lines.append(u"%1 num %2 v%3 old %4 at %5 by %6: %7"_s.arg(int(v.kind)).arg(v.num).arg(v.version)
                         .arg(v.oldNum).arg(v.at.toString(Qt::ISODateWithMs), v.by, values.join(u" | "_s)));
    }
    return lines;
}

qint64 count(const Database &db, const QString &table)
{
    QSqlQuery query = db.prepare(u"SELECT count(*) FROM %1"_s.arg(table));
    db.execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : -1;
}

// The names of the register table's indexes, as the engine lists them.
QStringList indexesOf(const Database &db)
{
    const bool server = db.connection().driverName() == u"QPSQL"_s;
    QSqlQuery query = db.prepare(server ? u"SELECT lower(indexname) FROM pg_indexes WHERE schemaname = "
                                          "current_schema() AND tablename = 'agenstvo' ORDER BY 1"_s
                                        : u"SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND "
                                          "tbl_name = 'Agenstvo' ORDER BY 1"_s);
    db.execPrepared(query, {});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// Whether a row another program adds is marked for its numbers in international form, as the trigger
// that a copy into an empty server register stops meanwhile does; the row goes again.
bool marksAddedRows(Database &db)
{
    db.exec(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('8 916 765-43-21', 'Агенство', 'Проба')"_s);
    QSqlQuery marked = db.prepare(u"SELECT count(*) FROM TelNormalStale s JOIN Agenstvo a ON a.Num = s.Num "
                                  "WHERE a.Name = 'Проба'"_s);
    db.execPrepared(marked, {});
    const bool found = marked.next() && marked.value(0).toLongLong() == 1;
    marked.finish();
    db.exec(u"DELETE FROM Agenstvo WHERE Name = 'Проба'"_s);
    return found;
}

// What a copy tells of its progress: the stages it began, and whether each came to all its steps.
// With `stopAt`, the operator asks to stop as the first stage so named comes to its end.
struct HeardProgress final : Progress
{
    QStringList stages;
    QString stopAt;
    qint64 total = 0;
    bool ended = true;

    void begin(const QString &what, qint64 steps) override
    {
        if (!ended)
            stages.last() += u" (not ended)"_s;
        stages.append(what);
        total = steps;
        ended = false;
    }
    bool advance(qint64 done) override
    {
        ended = done == total;
        return !(ended && !stopAt.isEmpty() && stages.last().startsWith(stopAt));
    }
};

// A register file in a directory of its own, opened as a file whatever the directory's settings say.
struct RegisterFile
{
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QString::fromUtf16(Database::fileName)); }
    std::unique_ptr<Database> open() { return std::make_unique<Database>(dir.path(), makeFileEngine(path())); }
};

// The name of the one row a search for the number shows in the selection, marks cleared before.
QString found(Database &db, const QString &number)
{
    Statement(db, FixedStatement::ClearMarks).run();
    TableView table(db, u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(db, FixedStatement::SelectionQuery);
    selection.open();
    MarkPhoneMatches(number, table, selection);
    return selection.recordCount() == 1 ? selection.field(u"Name"_s) : u"%1 rows"_s.arg(selection.recordCount());
}

} // namespace

// Moving a register between its file and the other engine (the server under AGV_TEST_ENGINE=postgresql,
// else another file) and back: every field, the ids to come, the refusals and a copy that fails.
class RegisterCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void copiesEveryFieldBothWays();
    void keepsEveryCharacterBothWays_data();
    void keepsEveryCharacterBothWays();
    void carriesTheHistoryOfRowsBothWays();
    void copiesAReadOnlyFileFromBeforeTheHistory();
    void operatorCopiesBesideSchemasClosedToIt();
    void refusesTargetThatIsNotEmpty_data();
    void refusesTargetThatIsNotEmpty();
    void failedCopyLeavesTargetEmpty_data();
    void failedCopyLeavesTargetEmpty();
    void copyTellsEveryStage();
    void commandLineMovesRegisterOntoServerAndBack();
    void checkTellsWhyServerIsOutOfReach_data();
    void checkTellsWhyServerIsOutOfReach();

private:
    std::unique_ptr<RegisterFile> m_source;
    qint64 m_lastNum = 0;
};

// Values that a text format, a driver or a key could spoil: tabs, line ends, backslashes, quotes, nulls
// beside empty texts, letters of several alphabets; gaps in the ids, and a last id past the last row.
void RegisterCopyTest::init()
{
    m_source = std::make_unique<RegisterFile>();
    std::unique_ptr<Database> db = m_source->open();
    RowBatch batch(*db);
    batch.add({u"111-22-33, 8-921 555 01"_s, u"Агенство"_s, u"ООО «Ёлка»"_s, u"ул. Тихая,\r\nд. 1\tофис \\N"_s});
    batch.add({u"222"_s, u"Посредник"_s, u"O'Brien \"и\" Ко"_s, {}});
    batch.add({u"333.444"_s, u"Частник"_s, u"ÆØÅ ΣΊΣΥΦΟΣ straße"_s, u"\\\\сервер\\папка"_s});
    batch.add({u"555"_s, u"Агенство"_s, u"Удаляемая"_s, {}});
    batch.add({u"666"_s, u"Агенство"_s, u"Последняя удалённая"_s, {}});
    batch.commit();
    db->exec(u"UPDATE Agenstvo SET Sel = '1', Address = '' WHERE Num = 2"_s);
    db->exec(u"UPDATE Agenstvo SET KeyStamp = 7 WHERE Num = 3"_s);
    db->exec(u"DELETE FROM Agenstvo WHERE Num IN (4, 5)"_s);
    db->exec(u"INSERT INTO stat (Status, StatusKey) VALUES (?, ?)"_s, {u"Частник"_s, u"частник"_s});
    db->exec(u"DELETE FROM stat WHERE Status = ?"_s, {u"Посредник"_s});
    m_lastNum = 5;
}

void RegisterCopyTest::copiesEveryFieldBothWays()
{
    std::unique_ptr<Database> source = m_source->open();
    source->exec(u"UPDATE Agenstvo SET Teleph = '333.444, 8 916 123-45-67' WHERE Num = 3"_s);
    RegisterFixture other;
    const QStringList indexes = indexesOf(other.db());
    const CopiedRegister there = CopyRegister(*source, other.db());
    // A copy into an empty register builds its indexes at the end: all of them are there again.
    QCOMPARE(indexesOf(other.db()), indexes);
    QCOMPARE(there.rows, 3);
    QCOMPARE(there.statuses, 2);
    QCOMPARE(contents(other.db(), u"Agenstvo"_s), contents(*source, u"Agenstvo"_s));
    QCOMPARE(contents(other.db(), u"stat"_s), contents(*source, u"stat"_s));

    RegisterFile back;
    std::unique_ptr<Database> returned = back.open();
    QCOMPARE(CopyRegister(other.db(), *returned).rows, 3);
    QCOMPARE(contents(*returned, u"Agenstvo"_s), contents(*source, u"Agenstvo"_s));
    QCOMPARE(contents(*returned, u"stat"_s), contents(*source, u"stat"_s));

    // The entry index holds the copied keys: a search finds a row by any of its numbers.
    QCOMPARE(found(other.db(), u"8921555 01"_s), u"ООО «Ёлка»"_s);
    QCOMPARE(found(other.db(), u"444"_s), u"ÆØÅ ΣΊΣΥΦΟΣ straße"_s);
    QCOMPARE(found(*returned, u"111-22-33"_s), u"ООО «Ёлка»"_s);
    // The copied rows have their numbers in international form, filled with the copy's commit.
    for (Database *db : {&other.db(), returned.get()}) {
        QCOMPARE(count(*db, u"TelNormalStale"_s), 0);
        QSqlQuery entries = db->prepare(u"SELECT Num, Number FROM TelNormal"_s);
        db->execPrepared(entries, {});
        QVERIFY(entries.next());
        QCOMPARE(entries.value(0).toLongLong(), 3);
        QCOMPARE(entries.value(1).toString(), u"+79161234567"_s);
        QVERIFY(!entries.next());
    }

    // The ids handed out after a copy come after every id the source handed out, deleted rows' too.
    for (Database *db : {&other.db(), returned.get()}) {
        RowBatch batch(*db);
        QCOMPARE(batch.add({u"777"_s, u"Агенство"_s, u"Новая"_s, {}}), m_lastNum + 1);
        batch.commit();
        // The rows the copy wrote were marked at once; rows added since are marked one by one again.
        QVERIFY(marksAddedRows(*db));
    }
}

// Every stage of a copy is told, to its last step: on a server also each index built at the end and the
// table's VACUUM after the commit, the work that the rows' copy itself is not.
void RegisterCopyTest::copyTellsEveryStage()
{
    std::unique_ptr<Database> source = m_source->open();
    RegisterFixture other;
    HeardProgress heard;
    CopyRegister(*source, other.db(), &heard);
    heard.begin({}, 0);
    QStringList expected{u"Копирование истории изменений записей…"_s, u"Копирование записей реестра…"_s,
                         u"Копирование номеров телефонов в международной записи…"_s};
    if (other.onServer()) {
        const QStringList indexes{u"namepos"_s,       u"telephpos"_s,       u"statuspos"_s,
                                  u"statusnamepos"_s, u"statustelephpos"_s, u"telentrypos"_s,
                                  u"telnormal_pkey"_s, u"telnormalrows"_s};
        for (qsizetype i = 0; i < indexes.size(); ++i)
            expected.append(u"Построение индекса %1 (%2 из 8)…"_s.arg(indexes[i]).arg(i + 1));
        expected.append(u"Очистка и статистика таблицы реестра на сервере (VACUUM ANALYZE)…"_s);
    }
    expected.append(QString());
    QCOMPARE(heard.stages, expected);
}

void RegisterCopyTest::keepsEveryCharacterBothWays_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a byte order mark first") << u"\uFEFFBOM\u200B"_s;
    QTest::newRow("a byte order mark alone") << u"\uFEFF"_s;
    QTest::newRow("two byte order marks first") << u"\uFEFF\uFEFFдва"_s;
    QTest::newRow("a byte order mark inside") << u"до\uFEFFпосле"_s;
    QTest::newRow("zero-width characters") << u"\u200B\u200C\u200Dсоединители\u2060"_s;
    QTest::newRow("next line") << u"\u0085строка\u0085"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028раз\u2029два"_s;
    QTest::newRow("a carriage return alone") << u"\rвозврат\r"_s;
    QTest::newRow("tabs") << u"\tтаб\t\tтаб\t"_s;
    QTest::newRow("backslashes") << u"\\\\.\\N\\t\\"_s;
    QTest::newRow("quotes") << u"'\"«»„“`'"_s;
    QTest::newRow("a character past the basic plane") << u"\U0001F3E0 дом"_s;
    QTest::newRow("spaces around") << u"  \u00A0пробелы\u3000 "_s;
}

// A text as an operator's save stored it is the same after a copy onto the other engine and back.
void RegisterCopyTest::keepsEveryCharacterBothWays()
{
    QFETCH(QString, text);
    RegisterFile file;
    std::unique_ptr<Database> source = file.open();
    {
        RowBatch batch(*source);
        batch.add({u"123"_s, u"Агенство"_s, text, text});
        batch.commit();
    }
    // The stored UTF-8 in hexadecimal, read past every driver's decoding of texts.
    const auto fields = [](const Database &db) {
        const bool server = db.connection().driverName() == u"QPSQL"_s;
        QSqlQuery query = db.prepare(server ? u"SELECT encode(convert_to(Name, 'UTF8'), 'hex'), "
                                              "encode(convert_to(Address, 'UTF8'), 'hex') FROM Agenstvo"_s
                                            : u"SELECT hex(Name), hex(Address) FROM Agenstvo"_s);
        db.execPrepared(query, {});
        QStringList texts;
        while (query.next()) {
            for (int i = 0; i < 2; ++i)
                texts.append(query.value(i).toString().toLower());
        }
        return texts;
    };
    const QString utf8 = QString::fromLatin1(text.toUtf8().toHex());
    const QStringList saved{utf8, utf8};
    QCOMPARE(fields(*source), saved);

    RegisterFixture other;
    QCOMPARE(CopyRegister(*source, other.db()).rows, 1);
    QCOMPARE(fields(other.db()), saved);
    RegisterFile back;
    std::unique_ptr<Database> returned = back.open();
    QCOMPARE(CopyRegister(other.db(), *returned).rows, 1);
    QCOMPARE(fields(*returned), saved);
}

// The history goes with the rows, every entry as it is: a row reads the same versions after the copy, its
// next save goes on from them, and the deleted rows can still be brought back.
void RegisterCopyTest::carriesTheHistoryOfRowsBothWays()
{
    std::unique_ptr<Database> source = m_source->open();
    const QString control = u"\u0001\u0007\b\t\n\u000B\f\r\u001B\u001F\u007F\u0085\uFEFFконец"_s;
    const QString large = u"Мегабайт текста. "_s.repeated((1 << 20) / 17);
    QVERIFY(saveThroughView(*source, 1, u"Name"_s, control));
    QVERIFY(saveThroughView(*source, 1, u"Address"_s, large));
    QVERIFY(saveThroughView(*source, 1, u"Name"_s, u"Итог"_s));
    QVERIFY(saveThroughView(*source, 1, u"Address"_s, control));
    {
        TableView rows(*source, u"Agenstvo"_s);
        rows.open();
        RowHistory history(*source);
        const QList<DeletedRow> deleted = history.deletedRows();
        QCOMPARE(deleted.size(), 2);
        QCOMPARE(history.restoreDeleted(rows, deleted.constLast().entry), m_lastNum + 1);
    }
    m_lastNum += 1;
    source->exec(u"UPDATE AgenstvoHistoryKeeping SET Days = 30, Versions = 7"_s);
    const Rows history = historyOf(*source);
    QCOMPARE(history.size(), 9); // five changes, two deletions, the return; and the keeping
    const QList<qint64> nums{1, 2, 3, 4, 5, m_lastNum};
    QList<QStringList> versions;
    for (qint64 num : nums)
        versions.append(versionsRead(*source, num));
    QCOMPARE(versions[0].size(), 5);
    const QList<DeletedRow> deleted = RowHistory(*source).deletedRows();

    RegisterFixture other;
    QCOMPARE(CopyRegister(*source, other.db()).historyEntries, history.size() - 1);
    RegisterFile back;
    std::unique_ptr<Database> returned = back.open();
    QCOMPARE(CopyRegister(other.db(), *returned).historyEntries, history.size() - 1);
    for (Database *db : {&other.db(), returned.get()}) {
        QCOMPARE(historyOf(*db), history);
        for (qsizetype i = 0; i < nums.size(); ++i)
            QCOMPARE(versionsRead(*db, nums[i]), versions[i]);
        QCOMPARE(RowHistory(*db).deletedRows().size(), 1);
        QCOMPARE(RowHistory(*db).deletedRows().constFirst().entry, deleted.constFirst().entry);
        // The next save adds its entry after the copied ones, at the version the row had.
        QVERIFY(saveThroughView(*db, 3, u"Name"_s, u"После копии"_s));
        const QList<HistoryVersion> after = RowHistory(*db).versionsOf(3);
        QCOMPARE(after.size(), versions[2].size() + 1);
        QCOMPARE(after.value(1).version, after.value(0).version - 1);
        QCOMPARE(after.value(1).values.value(2), u"ÆØÅ ΣΊΣΥΦΟΣ straße"_s);
        QSqlQuery newest = db->prepare(u"SELECT Num FROM AgenstvoHistory ORDER BY Id DESC LIMIT 1"_s);
        db->execPrepared(newest, {});
        QVERIFY(newest.next());
        QCOMPARE(newest.value(0).toLongLong(), 3);
    }
}

// A file the user may not write, made before the history was kept: its rows go, and the copy starts a
// history of its own.
void RegisterCopyTest::copiesAReadOnlyFileFromBeforeTheHistory()
{
    {
        std::unique_ptr<Database> source = m_source->open();
        for (const QString &statement :
             {u"DROP TRIGGER AgenstvoHistoryChanged"_s, u"DROP TRIGGER AgenstvoHistoryRemoved"_s,
              u"DROP TABLE AgenstvoHistory"_s, u"DROP TABLE AgenstvoHistoryKeeping"_s,
              u"ALTER TABLE Agenstvo DROP COLUMN ChangedBy"_s})
            source->exec(statement);
    }
    QVERIFY(QFile::setPermissions(m_source->path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto writable = qScopeGuard([&] { QFile::setPermissions(m_source->path(), QFile::ReadOwner | QFile::WriteOwner); });
    std::unique_ptr<Database> source = m_source->open();
    QVERIFY(source->isReadOnly());
    QVERIFY(!source->hasHistory());
    RegisterFixture other;
    const CopiedRegister copied = CopyRegister(*source, other.db());
    QCOMPARE(copied.rows, 3);
    QCOMPARE(copied.historyEntries, 0);
    QCOMPARE(historyOf(other.db()), (Rows{{u"keeping"_s, 365LL, 0LL}}));
    QVERIFY(saveThroughView(other.db(), 1, u"Name"_s, u"После копии"_s));
    QCOMPARE(RowHistory(other.db()).versionsOf(1).size(), 2);
}

// An operator of a shared database, not its superuser, beside another schema of that database that is
// closed to the operator: the copy both ways deals with the register's own schema only.
void RegisterCopyTest::operatorCopiesBesideSchemasClosedToIt()
{
    if (!ServerRegister::active())
        QSKIP("needs the test server");
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString role = u"agv_operator_"_s + id;
    const QString closed = u"agv_closed_"_s + id;
    ServerRegister::run(u"CREATE ROLE %1"_s.arg(role));
    ServerRegister::run(u"CREATE SCHEMA %1"_s.arg(closed));
    ServerRegister::run(u"CREATE SEQUENCE %1.numbers"_s.arg(closed));
    QTemporaryDir dir;
    const QString schema = ServerRegister::prepareSchema(dir.path(), u"agv_"_s, role);
    const auto cleanUp = qScopeGuard([&] {
        ServerRegister::drop(schema);
        ServerRegister::drop(closed);
        ServerRegister::run(u"DROP ROLE %1"_s.arg(role));
    });

    std::unique_ptr<Database> source = m_source->open();
    {
        Database server(dir.path());
        QCOMPARE(CopyRegister(*source, server).rows, 3);
        RegisterFile back;
        std::unique_ptr<Database> returned = back.open();
        QCOMPARE(CopyRegister(server, *returned).rows, 3);
        QCOMPARE(contents(*returned, u"Agenstvo"_s), contents(*source, u"Agenstvo"_s));
        RowBatch batch(server);
        QCOMPARE(batch.add({u"777"_s, u"Агенство"_s, u"Новая"_s, {}}), m_lastNum + 1);
        batch.commit();
    }
}

void RegisterCopyTest::refusesTargetThatIsNotEmpty_data()
{
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("message");
    QTest::newRow("a register row") << u"INSERT INTO Agenstvo (Teleph, Name) VALUES ('1', 'Своя')"_s
                                    << u"не пуст: записей в нём — 1"_s;
    QTest::newRow("a status of its own") << u"INSERT INTO stat (Status) VALUES ('Своя')"_s
                                         << u"в списке статусов есть «Своя»"_s;
    QTest::newRow("the history of a row deleted there")
        << u"INSERT INTO AgenstvoHistory (Num, Version, Name, ChangedAt, ChangedBy, Kind) VALUES (1, 0, 'Своя', "
           "'2026-01-01 00:00:00.000', 'Оператор', 'deleted')"_s
        << u"в истории изменений его записей — 1"_s;
}

void RegisterCopyTest::refusesTargetThatIsNotEmpty()
{
    QFETCH(QString, fill);
    QFETCH(QString, message);
    std::unique_ptr<Database> source = m_source->open();
    RegisterFixture other;
    other.db().exec(fill);
    const Rows rows = contents(other.db(), u"Agenstvo"_s);
    const Rows statuses = contents(other.db(), u"stat"_s);
    const Rows history = historyOf(other.db());
    try {
        CopyRegister(*source, other.db());
        QFAIL("copied into a register that was not empty");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QCOMPARE(contents(other.db(), u"Agenstvo"_s), rows);
    QCOMPARE(contents(other.db(), u"stat"_s), statuses);
    QCOMPARE(historyOf(other.db()), history);
}

void RegisterCopyTest::failedCopyLeavesTargetEmpty_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("the target refuses a row") << u"refuse"_s << u"отказ цели"_s;
    QTest::newRow("the target loses a row") << u"lose"_s << u"записей 2 из 3"_s;
    QTest::newRow("a text the target cannot store") << u"nul"_s << u"символ с кодом 0"_s;
    QTest::newRow("the target refuses an entry of the history") << u"refuse entry"_s << u"отказ истории"_s;
    QTest::newRow("a history text the target cannot store") << u"nul entry"_s << u"символ с кодом 0"_s;
    QTest::newRow("the operator stops it as an index is built") << u"stop"_s << u"Отменено"_s;
}

void RegisterCopyTest::failedCopyLeavesTargetEmpty()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    RegisterFixture other;
    HeardProgress stopping;
    if (fault == u"stop"_s) {
        if (!other.onServer())
            QSKIP("a file builds no index at the end of a copy");
        stopping.stopAt = u"Построение индекса"_s;
    } else if (fault == u"refuse"_s) {
        other.refuse(u"refusal"_s, u"Agenstvo"_s, u"INSERT"_s, u"NEW.Num = 3"_s, u"отказ цели"_s);
    } else if (fault == u"refuse entry"_s) {
        other.refuse(u"refusal"_s, u"AgenstvoHistory"_s, u"INSERT"_s, u"NEW.Num = 5"_s, u"отказ истории"_s);
    } else if (fault == u"nul entry"_s) {
        if (!other.onServer())
            QSKIP("a file stores the character 0");
        std::unique_ptr<Database> source = m_source->open();
        source->exec(u"UPDATE AgenstvoHistory SET Name = ? WHERE Num = 4"_s, {u"до\u0000после"_s});
    } else if (fault == u"lose"_s) {
        if (other.onServer()) {
            other.db().exec(u"CREATE FUNCTION lose_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.Num = 2 "
                            "THEN RETURN NULL; END IF; RETURN NEW; END $$"_s);
            other.db().exec(u"CREATE TRIGGER lose_row BEFORE INSERT ON Agenstvo FOR EACH ROW EXECUTE FUNCTION "
                            "lose_row()"_s);
        } else {
            other.db().exec(u"CREATE TRIGGER lose_row AFTER INSERT ON Agenstvo WHEN NEW.Num = 2 BEGIN DELETE FROM "
                            "Agenstvo WHERE Num = NEW.Num; END"_s);
        }
    } else {
        if (!other.onServer())
            QSKIP("a file stores the character 0");
        std::unique_ptr<Database> source = m_source->open();
        source->exec(u"UPDATE Agenstvo SET Name = ? WHERE Num = 3"_s, {u"до\u0000после"_s});
    }
    const Rows statuses = contents(other.db(), u"stat"_s);
    const Rows history = historyOf(other.db());
    const QStringList indexes = indexesOf(other.db());
    std::unique_ptr<Database> source = m_source->open();
    try {
        CopyRegister(*source, other.db(), &stopping);
        QFAIL("the copy did not fail");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QCOMPARE(count(other.db(), u"Agenstvo"_s), 0);
    QCOMPARE(contents(other.db(), u"stat"_s), statuses);
    QCOMPARE(historyOf(other.db()), history);
    QCOMPARE(indexesOf(other.db()), indexes);
    QVERIFY(!other.db().inTransaction());
    QVERIFY(marksAddedRows(other.db()));
}

// The program's own commands on a real server: the file onto it, a second copy refused, the check naming
// the server, and the register back into a new file.
void RegisterCopyTest::commandLineMovesRegisterOntoServerAndBack()
{
    RegisterFixture server;
    if (!server.onServer())
        QSKIP("needs the test server");
    const auto run = [&](const QStringList &arguments, int exitCode, const QString &pattern) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"AGENSTVOVIVAZU"_s, server.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.remove(u"DISPLAY"_s);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(AGV_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString printed =
            QString::fromUtf8(program.readAllStandardOutput()) + QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(QRegularExpression(pattern).match(printed).hasMatch(), qPrintable(printed));
        QCOMPARE(program.exitCode(), exitCode);
    };
    // The alias directory's file is the source although its settings name the server.
    QVERIFY(QFile::copy(m_source->path(), QDir(server.path()).filePath(QString::fromUtf16(Database::fileName))));
    run({u"--copy-to-server"_s}, 0, u"Скопировано: записей 3, статусов 2.\nИз: .*agenstvo.sqlite\nВ: сервер "_s);
    run({u"--copy-to-server"_s}, 1, u"не скопирован на сервер. Реестр \\(сервер .*\\) не пуст"_s);
    run({u"--check"_s}, 0, u"^Реестр: сервер [^\n]+, база [^\n]+, схема agv_\\w+\nЗаписей: 3\nРазмер таблиц на "
                           "сервере: \\d+ байт\nПолная проверка: ошибок нет"_s);
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(u"копия.sqlite"_s);
    run({u"--copy-from-server"_s, file}, 0, u"Скопировано: записей 3, статусов 2."_s);
    run({u"--copy-from-server"_s, file}, 1, u"не пуст"_s);
    std::unique_ptr<Database> source = m_source->open();
    Database copy(elsewhere.path(), makeFileEngine(file));
    QCOMPARE(contents(copy, u"Agenstvo"_s), contents(*source, u"Agenstvo"_s));
    QCOMPARE(historyOf(copy), historyOf(*source));
}

void RegisterCopyTest::checkTellsWhyServerIsOutOfReach_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("no server on the port") << u"closed port"_s
                                           << u"Сервер базы данных не отвечает или отказал в подключении."_s;
    QTest::newRow("a server that never answers") << u"silent port"_s
                                                 << u"Сервер базы данных не отвечает или отказал в подключении."_s;
    QTest::newRow("a wrong password") << u"password"_s
                                      << u"Сервер базы данных отказал во входе: проверьте имя пользователя и пароль "
                                         "(~/.pgpass)."_s;
    QTest::newRow("no such database") << u"database"_s << u"На сервере нет такой базы данных."_s;
}

// --check gives the cause in the words of the window's start-up box, then libpq's own.
void RegisterCopyTest::checkTellsWhyServerIsOutOfReach()
{
    QFETCH(QString, fault);
    QFETCH(QString, sentence);
    QTcpServer silent;
    QString connection;
    if (fault == u"closed port"_s || fault == u"silent port"_s) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        connection = u"host=127.0.0.1 port=%1 connect_timeout=2"_s.arg(silent.serverPort());
        // The port stays taken by nothing that listens, or listens and never says a word.
        if (fault == u"closed port"_s)
            silent.close();
    } else if (!ServerRegister::active()) {
        QSKIP("needs the test server");
    } else if (fault == u"password"_s) {
        connection = u"password=wrong-password"_s;
    } else {
        connection = u"dbname=agv_missing_%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    }
    QTemporaryDir dir;
    {
        QSettings settings(dir.filePath(QString::fromUtf16(RegisterConnection::settingsFile)), QSettings::IniFormat);
        settings.setValue(u"engine"_s, u"postgresql"_s);
        settings.setValue(u"connection"_s, connection);
    }
    QString startUp;
    try {
        Database db(dir.path());
        QFAIL("the register opened");
    } catch (const StoreError &error) {
        startUp = error.message();
    }
    const qsizetype cause = startUp.indexOf(sentence + u" ("_s);
    QVERIFY2(cause >= 0, qPrintable(startUp));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"AGENSTVOVIVAZU"_s, dir.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(AGV_PROGRAM), {u"--check"_s});
    QVERIFY(program.waitForFinished(60000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(printed.contains(u"\n  "_s + startUp.mid(cause) + u"\n"_s), qPrintable(printed));
}

QTEST_GUILESS_MAIN(RegisterCopyTest)
#include "tst_registercopy.moc"
