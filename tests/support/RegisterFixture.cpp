/*
 * Sets up a register for one test and gives direct SQL access to it beside the program's own store
 * code. Most methods work through m_db, which reopen replaces, so references taken from db()
 * before that call no longer hold. Where the two engines differ, onServer or the database's
 * marksInMemory picks the SQL. runAsAnotherProgram alone opens a separate connection.
 */
#include "support/RegisterFixture.h"

#include "store/register/RowBatch.h"
#include "testing/ServerRegister.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sqlite3.h>
#include <QTest>

using namespace Qt::StringLiterals;

// Members are built in the order they are declared: the directory, then the schema and its
// settings file, and last the database, which is opened from that directory.
RegisterFixture::RegisterFixture()
    : m_schema(ServerRegister::prepare(m_dir.path())), m_db(std::make_unique<Database>(m_dir.path()))
{
}

RegisterFixture::~RegisterFixture()
{
    // The connection closes before its schema is dropped; the temporary directory goes last, with
    // the members.
    m_db.reset();
    ServerRegister::drop(m_schema);
}

void RegisterFixture::reopen()
{
    // Assigning alone would build the new Database while the old one was still open.
    m_db.reset();
    m_db = std::make_unique<Database>(m_dir.path());
}

qint64 RegisterFixture::addRow(const QString &phones, const QString &status, const QString &name,
                               const QString &address, const QString &key)
{
    RowBatch batch(*m_db);
    const qint64 num = batch.add({phones, status, name, address});
    // A key other than the store's own stands for one left stale by an older save.
    if (!key.isNull())
        m_db->exec(u"UPDATE Agenstvo SET TelNoSpase = ? WHERE Num = ?"_s,
                   {key.isEmpty() ? QVariant() : QVariant(key), num});
    // The row and its replaced key are committed together.
    batch.commit();
    return num;
}

QList<qint64> RegisterFixture::addRows(int count, const std::function<RegisterRow(int)> &row)
{
    RowBatch batch(*m_db);
    QList<qint64> nums;
    nums.reserve(count);
    for (int i = 0; i < count; ++i)
        nums.append(batch.add(row(i)));
    batch.commit();
    return nums;
}

QString RegisterFixture::stored(qint64 num, const QString &column)
{
    // A placeholder can stand only for a value, so the column name is put into the text and must
    // be a plain identifier.
    QSqlQuery query = m_db->prepare(u"SELECT %1 FROM Agenstvo WHERE Num = ?"_s.arg(column));
    m_db->execPrepared(query, {num});
    // The two bracketed texts keep a missing row and a null apart from an empty text, which is
    // returned as "".
    if (!query.next())
        return u"<no row>"_s;
    return query.isNull(0) ? u"<null>"_s : query.value(0).toString();
}

qint64 RegisterFixture::count(const QString &table)
{
    QSqlQuery query = m_db->prepare(u"SELECT count(*) FROM %1"_s.arg(table));
    m_db->execPrepared(query, {});
    return query.next() ? query.value(0).toLongLong() : -1;
}

QString RegisterFixture::mark(qint64 num)
{
    // Marks kept in the rows are read raw, so a row never marked gives "<null>" here rather than
    // "0".
    if (!m_db->marksInMemory())
        return stored(num, u"Sel"_s);
    // The condition comes from the database itself, so this sees marks just as the store's own
    // queries do. Num picks the row, and a count above zero means it is marked.
    QSqlQuery query = m_db->prepare(u"SELECT count(*) FROM Agenstvo WHERE Num = ? AND %1"_s.arg(m_db->markedCondition()));
    m_db->execPrepared(query, {num});
    return query.next() && query.value(0).toInt() > 0 ? u"1"_s : u"0"_s;
}

void RegisterFixture::refuse(const QString &name, const QString &table, const QString &event,
                             const QString &condition, const QString &message)
{
    if (!onServer()) {
        // All five texts are filled in by one arg() call, so a percent sign followed by a digit
        // inside `condition` is not taken for a placeholder. `message` stands between single
        // quotes and must hold none itself.
        m_db->exec(u"CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN %4 BEGIN SELECT RAISE(ABORT, '%5'); END"_s.arg(
            name, event, table, condition, message));
        return;
    }
    // A PostgreSQL trigger needs a function to call. RETURN NEW lets the row through when the
    // condition does not hold; returning null from a BEFORE trigger would silently skip the row.
    m_db->exec(u"CREATE FUNCTION %1_refusal() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF %2 THEN "
               "RAISE EXCEPTION '%3'; END IF; RETURN NEW; END $$"_s.arg(name, condition, message));
    m_db->exec(u"CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1_refusal()"_s.arg(name, event,
                                                                                                    table));
}

void RegisterFixture::dropRefusal(const QString &name, const QString &table)
{
    if (!onServer()) {
        m_db->exec(u"DROP TRIGGER %1"_s.arg(name));
        return;
    }
    m_db->exec(u"DROP TRIGGER %1 ON %2"_s.arg(name, table));
    // The trigger depends on the function, so the function can be dropped only after it.
    m_db->exec(u"DROP FUNCTION %1_refusal()"_s.arg(name));
}

void RegisterFixture::setMarks(const QList<qint64> &nums)
{
    // Earlier marks are cleared first, so that only the rows in `nums` end up marked; an empty
    // list just clears.
    if (m_db->marksInMemory())
        m_db->exec(u"DELETE FROM pg_temp.SessionMarks"_s);
    else
        m_db->exec(u"UPDATE Agenstvo SET Sel = '0'"_s);
    for (qint64 num : nums) {
        if (m_db->marksInMemory())
            m_db->exec(u"INSERT INTO pg_temp.SessionMarks (Num) VALUES (?)"_s, {num});
        else
            m_db->exec(u"UPDATE Agenstvo SET Sel = '1' WHERE Num = ?"_s, {num});
    }
}

void RegisterFixture::runAsAnotherProgram(const QString &sql)
{
    if (!onServer()) {
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(m_db->filePath().toUtf8().constData(), &other), SQLITE_OK);
        const int rc = sqlite3_exec(other, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // Closed before the result is checked, because QCOMPARE leaves the function on a mismatch.
        sqlite3_close(other);
        QCOMPARE(rc, SQLITE_OK);
        return;
    }
    // Qt looks connections up by name, so a unique one cannot replace a connection already in use.
    const QString name = u"other-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        // Options count only when set before open(); this one makes unqualified table names
        // resolve to the fixture's schema.
        other.setConnectOptions(u"options='-c search_path=%1'"_s.arg(m_schema));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QSqlQuery query(other);
        // Statements end at a semicolon outside a function's $$ body.
        QStringList statements{QString()};
        // For "CREATE FUNCTION f() ... $$ BEGIN a; END $$; SELECT 1" the semicolon after a stays
        // in the body and the one after the closing $$ splits, giving two statements.
        bool inBody = false;
        for (qsizetype i = 0; i < sql.size(); ++i) {
            if (sql.mid(i, 2) == u"$$"_s)
                inBody = !inBody;
            if (sql[i] == u';' && !inBody)
                statements.append(QString());
            else
                statements.last().append(sql[i]);
        }
        for (const QString &statement : std::as_const(statements)) {
            // A semicolon at the very end leaves an empty last piece, which is skipped.
            if (!statement.trimmed().isEmpty())
                QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        // The query lets go of the connection before it closes, and the block ends before
        // removeDatabase, which expects no handles still in use.
        query = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}
