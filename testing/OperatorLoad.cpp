/*
 * Puts a register under the load of many simulated operators and then judges from their logs
 * whether a save was lost. AddGeneratedRows fills the register, RunOperators starts the driver
 * processes, and in each Operator a random mix of commands writes one JSON line per outcome.
 * CheckLogsAgainstRegister reads those lines back, groups the saves by row and compares them with
 * the rows and their history. The record types and field names are shared between Operator and the
 * checker, so they must change together. The check takes the register's rows as final, so the
 * operators must have stopped before it runs.
 */
#include "testing/OperatorLoad.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/FixedStatement.h"
#include "store/PhoneRules.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/TextFold.h"
#include "store/views/QueryView.h"
#include "store/views/RowConflict.h"
#include "store/views/TableView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

using namespace Qt::StringLiterals;

namespace OperatorLoad {

namespace {

// The fields a save is compared by; the phone key is the store's to derive.
const QStringList checkedFields = {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s};
const QStringList statuses = {u"Агенство"_s, u"Посредник"_s};

QJsonArray toJson(const QStringList &values)
{
    return QJsonArray::fromStringList(values);
}

QStringList fromJson(const QJsonValue &value)
{
    // A missing or non-array value gives an empty list, since toArray() then returns an empty
    // array.
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

QStringList checkedValues(const DataView &view)
{
    // The values stand in the order of checkedFields. The checker compares such lists position by
    // position and reads its SQL columns in the same order.
    QStringList values;
    for (const QString &field : checkedFields)
        values.append(view.field(field));
    return values;
}

// The first entry of a phone key: a number that finds its row.
QString firstEntry(const QString &key)
{
    // For example "7412233,5550000" gives "7412233". A key without a separator is returned whole,
    // and an empty result tells the callers there is no number to search by.
    const qsizetype end = key.indexOf(QRegularExpression(u"[,.]"_s));
    return (end < 0 ? key : key.left(end)).trimmed();
}

// One simulated operator with its own database session, log and random draws. run() picks the
// commands; each command logs the outcome of its saves itself, and run() then adds whether the
// command as a whole was done or failed. The object is built and run on one thread, so its
// database objects stay on the thread that opened them.
class Operator
{
public:
    // The seed comes from the id, so operator 3 draws from seed 1003 each time and no two ids
    // share a seed.
    Operator(const QString &directory, const OperatorOptions &options)
        : m_directory(directory), m_options(options), m_random(quint32(1000 + options.id))
    {
    }

    // Returns 1 only when the log cannot be opened. Store errors in commands go into the log and
    // the result is still 0, so success has to be judged from the log.
    int run()
    {
        m_log.setFileName(m_options.logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        m_clock.start();
        const qint64 deadline = qint64(m_options.seconds * 1000);
        // An operator whose last command failed goes on past its time until one goes through, for a while.
        constexpr qint64 grace = 60000;
        // The program opens its register first, as an operator starts it.
        bool lastFailed = false;
        try {
            openSession();
            write({{u"t"_s, u"opened"_s}});
        } catch (const StoreError &error) {
            // The kind "open" has no "done" record to answer it, so the checker leaves it out of
            // its test that each kind of command recovers.
            write({{u"t"_s, u"failed"_s},
                   {u"kind"_s, u"open"_s},
                   {u"attempts"_s, QJsonArray()},
                   {u"message"_s, error.message()}});
            closeSession();
            lastFailed = true;
        }
        // If opening failed, the first round draws no number and keeps this 0, which makes the
        // first command a search.
        int pick = 0;
        // With 10 seconds set, the loop normally ends at 10000 ms, but after a failed command it
        // may go on until one succeeds or 70000 ms have passed.
        while (m_clock.elapsed() < deadline || (lastFailed && m_clock.elapsed() < deadline + grace)) {
            // A command that failed is tried again next, as the operator is told to: once the server is
            // back, every kind of command goes through again.
            if (!lastFailed)
                pick = m_random.bounded(100);
            // Out of 100 draws about 40 are searches, 30 edits, 15 write-backs and 15 adds. The
            // limits are repeated in the calls below and must agree with them, or the log names
            // the wrong kind.
            const char *kind = pick < 40 ? "search" : pick < 70 ? "edit" : pick < 85 ? "writeback" : "add";
            // Emptied for each command, so that a failure record lists only the saves of the
            // command that failed.
            m_attempts = QJsonArray();
            try {
                // Opening is inside the try because after a failure the views are gone and
                // building them anew can fail as well.
                openSession();
                if (pick < 40)
                    search();
                else if (pick < 70)
                    edit();
                else if (pick < 85)
                    writeBack();
                else
                    add();
                write({{u"t"_s, u"done"_s}, {u"kind"_s, QString::fromLatin1(kind)}});
                lastFailed = false;
            } catch (const StoreError &error) {
                // The server gone, or a command it refused: told, and the next command starts afresh.
                write({{u"t"_s, u"failed"_s},
                       {u"kind"_s, QString::fromLatin1(kind)},
                       {u"attempts"_s, m_attempts},
                       {u"message"_s, error.message()}});
                // Drops views that may be half open or in the middle of an edit; the next
                // openSession builds new ones.
                closeSession();
                lastFailed = true;
                QThread::msleep(100);
            }
        }
        // The views refer to the database, so they must go before it does.
        closeSession();
        m_db.reset();
        // The last record of a complete log. The checker reports a log without it as an operator
        // that did not reach its end.
        write({{u"t"_s, u"end"_s}});
        return 0;
    }

private:
    void write(QJsonObject record)
    {
        // The time since the start of the run, in milliseconds. The checker compares these times
        // to tell whether a command succeeded after a failure.
        record.insert(u"at"_s, double(m_clock.elapsed()));
        m_log.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        // Flushed line by line, so that a process killed later still leaves the records it had
        // written.
        m_log.flush();
    }

    // Does nothing when the session is already open, which is judged by m_table alone. As m_table
    // is created first, an open that fails further down leaves it set, so the caller must call
    // closeSession before trying again; both handlers in run() do.
    void openSession()
    {
        if (!m_db)
            m_db = std::make_unique<Database>(m_directory);
        if (m_table)
            return;
        m_table = std::make_unique<TableView>(*m_db, u"Agenstvo"_s);
        // This view serves marking, copying and write-back and is kept read-only; single rows are
        // edited and added through m_rows.
        m_table->setReadOnly(true);
        m_table->open();
        m_rows = std::make_unique<TableView>(*m_db, u"Agenstvo"_s);
        m_rows->open();
        m_scratch = std::make_unique<TableView>(*m_db, u"TempSelect"_s);
        m_scratch->open();
        m_statuses = std::make_unique<TableView>(*m_db, u"stat"_s);
        m_statuses->open();
        m_selection = std::make_unique<QueryView>(*m_db, FixedStatement::SelectionQuery);
        m_selection->open();
    }

    // Closes the views in the reverse order of their creation. The Database object stays, and
    // openSession uses it again.
    void closeSession()
    {
        m_selection.reset();
        m_statuses.reset();
        m_scratch.reset();
        m_rows.reset();
        m_table.reset();
    }

    // A row from the hot set most of the time, any row of the register otherwise.
    qint64 pickRow()
    {
        // The hot set is the rows numbered 1 to hot, so many operators meet on the same few rows
        // and conflicts become likely. With 1000 rows and 20 hot ones, 7 draws in 10 fall on rows
        // 1 to 20. The row numbers are expected to run from 1 to rows.
        const qint64 hot = std::min(m_options.hotRows, m_options.rows);
        if (hot > 0 && m_random.bounded(10) < 7)
            return 1 + m_random.bounded(hot);
        // The lower limit of 1 keeps the bound above zero for an empty register; row 1 is then
        // simply not found.
        return 1 + qint64(m_random.bounded(quint64(std::max<qint64>(m_options.rows, 1))));
    }

    // A name that belongs to one save: with run "a1." and id 3 the first is "опa1.3-1", the next
    // "опa1.3-2". The checker depends on this, since it tells by equal values which save a row
    // holds.
    QString marker() { return u"оп%1%2-%3"_s.arg(m_options.run).arg(m_options.id).arg(++m_sequence); }

    void think()
    {
        // Draws from 0 to thinkMs, both included. edit() and writeBack() pause here between
        // reading and saving, which gives other operators time to change the same row.
        if (m_options.thinkMs > 0)
            QThread::msleep(ulong(m_random.bounded(m_options.thinkMs + 1)));
    }

    // A number of the row that a search finds it by; empty when the row is not there.
    QString phoneOf(qint64 num)
    {
        // Moves m_rows to the row as a side effect. The result is also empty when the row is there
        // but its key holds no number.
        if (!m_rows->locateId(QString::number(num)))
            return {};
        return firstEntry(m_rows->field(u"TelNoSpase"_s));
    }

    void search()
    {
        const QString phone = phoneOf(pickRow());
        // The command still counts as done, but no "search" record is written, so there can be
        // fewer timings than searches begun.
        if (phone.isEmpty())
            return;
        // Marks of earlier searches are cleared before the timer starts, so the time covers only
        // the marking of matches.
        Statement(*m_db, FixedStatement::ClearMarks).run();
        QElapsedTimer timer;
        timer.start();
        MarkPhoneMatches(phone, *m_table, *m_selection);
        // Nanoseconds to milliseconds: 2500000 becomes 2.5.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        write({{u"t"_s, u"search"_s}, {u"ms"_s, ms}, {u"rows"_s, double(m_selection->recordCount())}});
    }

    void edit()
    {
        const qint64 num = pickRow();
        if (!m_rows->locateId(QString::number(num)))
            return;
        const QString name = marker();
        // The version the edit starts from, taken before anything is changed. Logged as "from", it
        // lets the checker find two saves made over the same version.
        const qint64 read = m_rows->currentVersion();
        m_rows->edit();
        m_rows->setField(u"Name"_s, name);
        m_rows->setField(u"Address"_s, u"правка "_s + name);
        if (m_random.bounded(4) == 0)
            m_rows->setField(u"Status"_s, statuses[m_random.bounded(int(statuses.size()))]);
        const QStringList values = checkedValues(*m_rows);
        // Noted before the save is sent: if the connection fails during post(), the row may have
        // been saved without an answer, and the checker needs these values to explain it.
        m_attempts.append(QJsonObject{{u"num"_s, double(num)}, {u"values"_s, toJson(values)}});
        think();
        try {
            // A conflict is caught here because RowConflict is a StoreError and run() would log it
            // as a failure. A refusal is an expected outcome, and the command still ends as done.
            m_rows->post();
        } catch (const RowConflict &conflict) {
            // The refused values are still in the edit buffer and must be dropped, or they would
            // be carried into the next use of m_rows.
            m_rows->cancel();
            write({{u"t"_s, u"refused"_s},
                   {u"kind"_s, u"edit"_s},
                   {u"num"_s, double(num)},
                   {u"values"_s, toJson(values)},
                   {u"message"_s, conflict.message()}});
            return;
        }
        // The values and the version are read from the view after the save, so the record tells
        // what the store acknowledged rather than what was asked for.
        write({{u"t"_s, u"ack"_s},
               {u"kind"_s, u"edit"_s},
               {u"num"_s, double(num)},
               {u"from"_s, double(read)},
               {u"version"_s, double(m_rows->currentVersion())},
               {u"values"_s, toJson(checkedValues(*m_rows))}});
    }

    void add()
    {
        const QString name = marker();
        const RegisterRow row{QString::number(m_random.bounded(1000000, 9999999)),
                              statuses[m_random.bounded(int(statuses.size()))], name, u"новая "_s + name};
        // The row has no number yet, so the attempt is logged under 0. The checker sets row 0
        // aside, as there is no row to compare it with.
        m_attempts.append(QJsonObject{
            {u"num"_s, 0.0}, {u"values"_s, toJson({row.phones, row.status, row.name, row.address})}});
        const qint64 num = AddRegisterRow(*m_rows, *m_statuses, row, StatusEntry::Listed);
        // Relies on m_rows standing on the added row. There is no "from" here: by its absence the
        // checker knows a new row, whose history begins at this version.
        write({{u"t"_s, u"ack"_s},
               {u"kind"_s, u"add"_s},
               {u"num"_s, double(num)},
               {u"version"_s, double(m_rows->currentVersion())},
               {u"values"_s, toJson(checkedValues(*m_rows))}});
    }

    // Marks a few rows by their numbers, copies them, changes the copies and writes them back.
    void writeBack()
    {
        // Starts with no marks and an empty scratch table, so that only the rows picked by this
        // command are copied and written back.
        Statement(*m_db, FixedStatement::ClearMarks).run();
        Statement(*m_db, FixedStatement::EmptyScratch).run();
        // One to three picks, as the upper bound is excluded. The number of copies may differ,
        // because a pick can find nothing, repeat a row or match several rows.
        const int few = m_random.bounded(1, 4);
        for (int i = 0; i < few; ++i) {
            const QString phone = phoneOf(pickRow());
            if (!phone.isEmpty())
                MarkPhoneMatches(phone, *m_table, *m_selection);
        }
        // A false result ends the command before a save is tried, and run() logs it as done.
        if (!CopyMarkedRows(*m_table, *m_scratch))
            return;
        // What must be known of a copy to log its fate once ApplyCopies has run: the register row
        // it came from, the version it was copied at, the values it should write and the line that
        // names it if it is left out.
        struct Copy
        {
            qint64 num;
            qint64 versionOld;
            QStringList values;
            QString staleLine;
        };
        QList<Copy> copies;
        for (m_scratch->first(); !m_scratch->eof(); m_scratch->next()) {
            const QString name = marker();
            m_scratch->edit();
            m_scratch->setField(u"Name2"_s, name);
            m_scratch->setField(u"AddressMemo2"_s, u"копия "_s + name);
            m_scratch->post();
            // In the order of checkedFields, although the scratch table has its own column names,
            // so that the checker can compare the list with the register row.
            const QStringList values = {m_scratch->field(u"Teleph2"_s), m_scratch->field(u"Status2"_s), name,
                                        u"копия "_s + name};
            const qint64 num = m_scratch->field(u"NumOld"_s).toLongLong();
            // The last part must match, character for character, the line by which the store names
            // a copy it left out, because it is looked up below as a whole line of the message.
            copies.append({num, m_scratch->currentVersion(), values, u"%1 — %2"_s.arg(values[0], name)});
            m_attempts.append(QJsonObject{{u"num"_s, double(num)}, {u"values"_s, toJson(values)}});
        }
        think();
        QString staleMessage;
        // This value stands when ApplyCopies throws for copies left out: the other copies were
        // committed, so they must still be looked up as written below.
        Completeness done = Completeness::Complete;
        try {
            done = ApplyCopies(*m_scratch, *m_table, *m_selection);
        } catch (const StoreError &error) {
            // Copies left out are named after the rest was committed; anything else failed the whole pass.
            if (!error.message().startsWith(u"Эти копии не записаны"_s))
                throw;
            staleMessage = error.message();
        }
        // Only what the store reports written is logged saved: a copy it left out is refused, an
        // incomplete pass writes nothing back, and a row none of this session's saves moved was not saved.
        const QStringList staleLines = staleMessage.split(u'\n');
        // Each copy gets exactly one record: refused if the message names it, unwritten if no save
        // of this session is found for it, otherwise acknowledged.
        for (const Copy &copy : copies) {
            if (staleLines.contains(copy.staleLine)) {
                write({{u"t"_s, u"refused"_s},
                       {u"kind"_s, u"writeback"_s},
                       {u"num"_s, double(copy.num)},
                       {u"values"_s, toJson(copy.values)},
                       {u"message"_s, staleMessage}});
                continue;
            }
            // Asks which version this session's save gave the row, starting from the version it
            // was copied at. After an incomplete pass the question is not asked and the copy
            // counts as unwritten.
            const std::optional<qint64> version = done == Completeness::Complete
                                                      ? m_db->savedHereFrom(copy.num, copy.versionOld)
                                                      : std::nullopt;
            if (!version) {
                write({{u"t"_s, u"unwritten"_s},
                       {u"kind"_s, u"writeback"_s},
                       {u"num"_s, double(copy.num)},
                       {u"complete"_s, done == Completeness::Complete},
                       {u"values"_s, toJson(copy.values)}});
                continue;
            }
            write({{u"t"_s, u"ack"_s},
                   {u"kind"_s, u"writeback"_s},
                   {u"num"_s, double(copy.num)},
                   {u"from"_s, double(copy.versionOld)},
                   {u"version"_s, double(*version)},
                   {u"values"_s, toJson(copy.values)}});
        }
        Statement(*m_db, FixedStatement::ClearMarks).run();
    }

    QString m_directory;
    OperatorOptions m_options;
    QRandomGenerator m_random;
    QFile m_log;
    QElapsedTimer m_clock;
    // Goes on across reopened sessions, so that a marker is not used twice in one run.
    int m_sequence = 0;
    QJsonArray m_attempts; // the saves the running command tried, for the log when it fails
    // Declared before the views, so that it is destroyed after them; they hold references to it.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TableView> m_table, m_rows, m_scratch, m_statuses;
    std::unique_ptr<QueryView> m_selection;
};

QVariant stored(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

int RunOperator(const QString &directory, const OperatorOptions &options)
{
    return Operator(directory, options).run();
}

// Runs each operator on its own thread and waits for all of them. The result is 0 only when every
// operator returned 0, which is also the case for an empty list.
int RunOperatorThreads(const QString &directory, const QList<OperatorOptions> &operators)
{
    std::vector<std::unique_ptr<QThread>> threads;
    // Each result starts as 1, so an operator that does not deliver one counts as failed. The
    // vector has its full size before the first thread starts, because the threads keep references
    // into it.
    std::vector<int> results(std::size_t(operators.size()), 1);
    for (qsizetype i = 0; i < operators.size(); ++i) {
        threads.emplace_back(
            QThread::create([&directory, &options = operators[i], &result = results[std::size_t(i)]] {
                result = RunOperator(directory, options);
            }));
        threads.back()->start();
    }
    // The threads use directory, operators and results by reference, so this function must not
    // return before the last one has ended.
    for (const std::unique_ptr<QThread> &thread : threads)
        thread->wait();
    return std::all_of(results.cbegin(), results.cend(), [](int result) { return result == 0; }) ? 0 : 1;
}

// Operator 3 logs to "operator-3.log". RunOperators lists the logs to check by these names, so the
// driver has to write to the same ones.
QString LogPathOf(const QString &logDirectory, int id)
{
    return QDir(logDirectory).filePath(u"operator-%1.log"_s.arg(id));
}

namespace {

struct GeneratedRow
{
    QString phones, status, name, address;
};

GeneratedRow generatedRow(QRandomGenerator &random)
{
    QStringList numbers;
    // One to three numbers of seven digits, each with a hyphen after the third: 1234567 becomes
    // "123-4567".
    for (int n = random.bounded(1, 4); n > 0; --n)
        numbers.append(QString::number(random.bounded(1000000, 9999999)).insert(3, u'-'));
    // Braced values are evaluated from left to right, so the draws keep their order and one seed
    // gives the same rows again.
    return {numbers.join(u", "_s), statuses[random.bounded(int(statuses.size()))],
            u"Агенство %1"_s.arg(random.bounded(1, 1000000)), u"ул. %1"_s.arg(random.bounded(1, 500))};
}

// The list must not be empty, as there would be no entry to return.
template <typename T> T pickOf(QRandomGenerator &random, const QList<T> &list)
{
    return list[random.bounded(int(list.size()))];
}

// A row as registers kept by hand for years hold them.
GeneratedRow realLookingRow(QRandomGenerator &random)
{
    const int n = random.bounded(1000000);
    const QString digits = QString::number(random.bounded(1000000, 9999999));
    // The whole list is built before one entry is picked, so the draws inside it are made for each
    // row whichever entry is taken. With the digits 1234567 the first form is "123-45-67" and the
    // third "+7 921 123-4567".
    const QList<QString> phones = {
        digits.left(3) + u'-' + digits.mid(3, 2) + u'-' + digits.mid(5),
        u"8 (812) %1"_s.arg(digits),
        u"+7 921 %1-%2"_s.arg(digits.left(3), digits.mid(3)),
        digits.left(3) + u'.' + digits.mid(3) + u", "_s + QString::number(random.bounded(100000, 999999)),
        u"  %1  "_s.arg(digits),
        u"%1; доб. %2"_s.arg(digits).arg(random.bounded(1000, 9999)),
        u"%1,,%2"_s.arg(digits, digits.left(5)),
        u"%1 (Ирина)"_s.arg(digits),
        QString(),
    };
    const QList<QString> names = {
        u"ООО \"Ромашка-%1\""_s.arg(n),
        u"«Дом %1»"_s.arg(n),
        u"ИП Иванов И.И. %1"_s.arg(n),
        u"  агенство %1 "_s.arg(n),
        u"O'Brien & Сыновья %1"_s.arg(n),
        u"Straße Ærø ΣΊΣΥΦΟΣ %1"_s.arg(n),
        u"путь\\к\\папке %1"_s.arg(n),
        u"строка\tс табуляцией %1"_s.arg(n),
        u"две\nстроки %1"_s.arg(n),
        u"ЁЛКА ёлка %1 🏠"_s.arg(n),
        u"Очень длинное название агентства недвижимости "_s.repeated(8) + QString::number(n),
        QString(),
    };
    // The empty text stands three times to give it more weight: 3 of 7 unlisted statuses are
    // empty.
    const QList<QString> otherStatuses = {QString(),      QString(),     QString(), u"частник"_s,
                                          u"Агенство "_s, u"АГЕНСТВО"_s, u"?"_s};
    const QList<QString> addresses = {QString(), u"ул. Ленина, д. %1, кв. 5"_s.arg(n % 300),
                                      u"пр.\tМира %1\nвход со двора"_s.arg(n % 100), u"%1%"_s.arg(n % 100)};
    // About 45 rows in 100 get one of the two usual statuses; the others get a variant in
    // spelling, a foreign word or nothing.
    const bool listed = random.bounded(100) < 45;
    return {pickOf(random, phones),
            listed ? statuses[random.bounded(int(statuses.size()))] : pickOf(random, otherStatuses),
            random.bounded(100) < 80 ? u"Агенство %1"_s.arg(n) : pickOf(random, names),
            pickOf(random, addresses)};
}

} // namespace

// Fills the register in one transaction. The same seed and kind give the same rows, so a load can
// be repeated on equal data.
void AddGeneratedRows(Database &db, qint64 rows, quint32 seed, RowKind kind)
{
    QRandomGenerator random(seed);
    {
        Database::Transaction transaction(db);
        // The values passed to add() below must follow this list of columns in number and order.
        // The derived columns, such as the phone key and the sort keys, are among them and are
        // computed here.
        const std::unique_ptr<Engine::BulkInsert> insert =
            db.engine().bulkInsert(db, u"Agenstvo"_s,
                                   {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"TelNoSpase"_s,
                                    u"NameKey"_s, u"TelephKey"_s, u"StatusKey"_s, u"Sel"_s});
        for (qint64 i = 0; i < rows; ++i) {
            const GeneratedRow row =
                kind == RowKind::Generated ? generatedRow(random) : realLookingRow(random);
            // A field that holds nothing is stored as null, as every save stores it.
            insert->add({stored(row.phones), stored(row.status), stored(row.name), stored(row.address),
                         stored(StripDigitSeparators(row.phones)), TextFold::sortKey(row.name),
                         TextFold::sortKey(row.phones), TextFold::sortKey(row.status), u"0"_s});
        }
        insert->finish();
        transaction.commit();
    }
    // Called only after the block above has ended, when the insert and its transaction are both
    // gone.
    db.afterBulkLoad();
}

// Spreads the operators over driver processes, waits for them and collects their errors. Problems
// of the processes are returned in the result; whether the saves were kept is for
// CheckLogsAgainstRegister to tell from the logs.
LoadRun RunOperators(const QString &driver, const QString &directory, const QString &logDirectory,
                     int operators, const OperatorOptions &each, const std::function<void()> &midway,
                     int perProcess)
{
    LoadRun run;
    std::vector<std::unique_ptr<QProcess>> drivers;
    QElapsedTimer clock;
    clock.start();
    // With 0 the loop below would not advance.
    perProcess = std::max(perProcess, 1);
    // Up to three base-36 digits, one of 46656 values, so that a later run on the same register is
    // unlikely to repeat the markers of this one. The dot parts the tag from the operator's id,
    // which follows it in a marker.
    const QString tag = QString::number(QRandomGenerator::global()->bounded(36 * 36 * 36), 36) + u'.';
    // With 10 operators and 4 to a process, the processes begin at ids 1, 5 and 9 and take 4, 4
    // and 2 operators.
    for (int first = 1; first <= operators; first += perProcess) {
        const int count = std::min(perProcess, operators - first + 1);
        for (int id = first; id < first + count; ++id)
            run.logs.append(LogPathOf(logDirectory, id));
        auto process = std::make_unique<QProcess>();
        // The driver's standard output goes straight to this program's own, while its error output
        // is kept for the report below.
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->start(driver,
                       {directory, u"--id"_s, QString::number(first), u"--operators"_s,
                        QString::number(count), u"--seconds"_s, QString::number(each.seconds), u"--rows"_s,
                        QString::number(each.rows), u"--hot"_s, QString::number(each.hotRows), u"--think"_s,
                        QString::number(each.thinkMs), u"--logs"_s, logDirectory, u"--run"_s, tag});
        drivers.push_back(std::move(process));
    }
    run.processes = int(drivers.size());
    if (midway) {
        // Half of the run in milliseconds: 20 seconds give a pause of 10000 ms. The callback then
        // works while the operators are busy.
        QThread::msleep(ulong(each.seconds * 500));
        midway();
    }
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        QProcess &process = *drivers[i];
        // Two minutes beyond the set time leave room for the extra minute an operator may take
        // after a failed command. The processes are waited for in turn, and each wait has the full
        // allowance.
        const bool ended = process.waitForFinished(int(each.seconds * 1000) + 120000);
        if (!ended) {
            process.kill();
            // Waits for the killed process to be gone before its error output and exit code are
            // read.
            process.waitForFinished();
        }
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        run.errorOutput += errors;
        // A crash, a non-zero exit code and a process that had to be killed are all reported. The
        // number in the report counts the processes from 1 and is not an operator's id.
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            run.problems.append(u"driver %1 (exit %2): %3"_s.arg(i + 1).arg(process.exitCode()).arg(errors));
        }
    }
    run.seconds = double(clock.elapsed()) / 1000;
    return run;
}

namespace {

// One save as a log tells it. Only an acknowledged one carries a version. A failed one has an
// unknown outcome: the store may have written it before the connection was lost.
struct Attempt
{
    enum class Outcome { Acknowledged, Refused, Unwritten, Failed };
    Outcome outcome;
    QString who; // the operator and the place in its log
    qint64 version = -1;
    std::optional<qint64> from; // the version the save was made over; none for a new row
    QStringList values;
    QString message;
};

// The values a row held at a version it has since left; the version it stands at now has no entry.
struct HistoryEntry
{
    qint64 version = 0;
    QStringList values;
    QString kind;
};

QHash<qint64, QList<HistoryEntry>> historyEntries(Database &db)
{
    // Ordered by Id within a row, so that the entries come in the order they were written, which
    // historyFaultsOf checks. The columns from the third on follow checkedFields.
    QSqlQuery query = db.prepare(u"SELECT Num, Version, Teleph, Status, Name, Address, Kind FROM AgenstvoHistory "
                                 "ORDER BY Num, Id"_s);
    db.execPrepared(query, {});
    QHash<qint64, QList<HistoryEntry>> entries;
    while (query.next()) {
        HistoryEntry entry{query.value(1).toLongLong(), {}, query.value(6).toString()};
        for (int f = 0; f < checkedFields.size(); ++f)
            entry.values.append(query.value(2 + f).toString());
        entries[query.value(0).toLongLong()].append(entry);
    }
    return entries;
}

// What is wrong with one row's history, against the saves the logs tried on it; the row stands at
// `current`.
QStringList historyFaultsOf(const QList<HistoryEntry> &entries, const QList<Attempt> &attempts, qint64 current)
{
    QStringList faults;
    // A row that was in the register before the run is taken to begin at version 0, an added one
    // at the version its add was acknowledged at. With first 0 and current 3 there must be exactly
    // one entry each for 0, 1 and 2.
    qint64 first = 0;
    bool added = false; // by an operator, at `first`
    // Points into attempts, which stays unchanged while this function runs.
    QHash<qint64, const Attempt *> ackAt;
    for (const Attempt &attempt : attempts) {
        if (attempt.outcome != Attempt::Outcome::Acknowledged)
            continue;
        ackAt.insert(attempt.version, &attempt);
        if (!attempt.from) {
            first = attempt.version;
            added = true;
        }
    }
    QSet<qint64> seen;
    // The lowest possible value, so that the first entry is not taken for one written too late.
    qint64 last = std::numeric_limits<qint64>::min();
    for (const HistoryEntry &entry : entries) {
        const qint64 v = entry.version;
        if (entry.kind != u"changed"_s)
            faults.append(u"an entry of kind %1 at version %2"_s.arg(entry.kind).arg(v));
        if (seen.contains(v))
            faults.append(u"two entries at version %1"_s.arg(v));
        else if (v < last)
            faults.append(u"the entry at version %1 written after the one at version %2"_s.arg(v).arg(last));
        seen.insert(v);
        // Keeps the highest version so far, so that one late entry does not make those after it
        // look out of order.
        last = std::max(last, v);
        if (v < first || v >= current) {
            faults.append(u"an entry at version %1, outside the versions %2 to %3 the row went through"_s.arg(v)
                              .arg(first)
                              .arg(current - 1));
            continue;
        }
        // An acknowledged save wrote the values of this version, so the entry must hold exactly
        // those.
        if (const Attempt *ack = ackAt.value(v)) {
            if (entry.values != ack->values)
                faults.append(u"the entry at version %1 holds %2, not what the save acknowledged at %3 wrote"_s
                                  .arg(v)
                                  .arg(entry.values.join(u" | "_s), ack->who));
            continue;
        }
        // The row's values before any save of the logs are not logged.
        if (v == first && !added)
            continue;
        // A save in a failed command may have reached the store although its answer did not come
        // back. Equal values are enough to recognise it, because each marker belongs to one save.
        const bool lostAcknowledgement =
            std::any_of(attempts.cbegin(), attempts.cend(), [&](const Attempt &attempt) {
                return attempt.outcome == Attempt::Outcome::Failed && attempt.values == entry.values;
            });
        if (!lostAcknowledgement)
            faults.append(u"the entry at version %1 holds %2, by no save of the logs"_s.arg(v).arg(
                entry.values.join(u" | "_s)));
    }
    // The loop above finds entries that are wrong; this one finds versions that left no entry.
    for (qint64 v = first; v < current; ++v) {
        if (!seen.contains(v))
            faults.append(u"no entry at version %1"_s.arg(v));
    }
    return faults;
}

} // namespace

// Works in three passes: it reads the logs, testing each operator's recovery and gathering the
// saves by row, then compares each row with its saves, then each row's history. Findings of the
// first two passes go to lostUpdates, those of the third to historyFaults.
Verdict CheckLogsAgainstRegister(Database &db, const QStringList &logs)
{
    Verdict verdict;
    QHash<qint64, QList<Attempt>> byRow;
    std::vector<double> searchMs;
    for (const QString &path : logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A log that cannot be read is itself a finding, because its saves cannot be checked.
            verdict.lostUpdates.append(u"no log %1"_s.arg(path));
            continue;
        }
        const QString name = QFileInfo(path).baseName();
        int line = 0;
        // Both start at -1, below any logged time, so an operator without failures passes the
        // comparison after the loop.
        double lastFailure = -1, lastDone = -1;
        QString lastFailureMessage;
        // Of each kind of command, where it last failed and where it last went through.
        QHash<QString, std::pair<double, double>> kinds;
        bool ended = false;
        while (!file.atEnd()) {
            ++line;
            // A line that is not valid JSON, such as one cut off by a kill, gives an empty object
            // that matches none of the types below.
            const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
            const QString type = record.value(u"t"_s).toString();
            const QString who = u"%1:%2"_s.arg(name).arg(line);
            const double at = record.value(u"at"_s).toDouble();
            const qint64 num = qint64(record.value(u"num"_s).toDouble());
            if (type == u"ack"_s) {
                ++verdict.acknowledged;
                Attempt attempt{Attempt::Outcome::Acknowledged,
                                who,
                                qint64(record.value(u"version"_s).toDouble()),
                                std::nullopt,
                                fromJson(record.value(u"values"_s)),
                                {}};
                // Only saves over an existing row have this field. Leaving it unset marks an add.
                if (record.contains(u"from"_s))
                    attempt.from = qint64(record.value(u"from"_s).toDouble());
                byRow[num].append(attempt);
            } else if (type == u"refused"_s) {
                ++verdict.refused;
                const QString message = record.value(u"message"_s).toString();
                // A refusal has to tell the operator that someone else changed the row; these are
                // the words the conflict messages use for it.
                if (!message.contains(u"другим оператором"_s))
                    verdict.lostUpdates.append(u"%1: a refusal without its reason: %2"_s.arg(who, message));
                byRow[num].append({Attempt::Outcome::Refused, who, -1, std::nullopt,
                                   fromJson(record.value(u"values"_s)), message});
            } else if (type == u"unwritten"_s) {
                ++verdict.unwritten;
                byRow[num].append({Attempt::Outcome::Unwritten,
                                   who,
                                   -1,
                                   std::nullopt,
                                   fromJson(record.value(u"values"_s)),
                                   {}});
            } else if (type == u"failed"_s) {
                ++verdict.failed;
                lastFailure = at;
                kinds[record.value(u"kind"_s).toString()].first = at;
                lastFailureMessage = u"%1 at %2 ms: %3"_s.arg(record.value(u"kind"_s).toString())
                                         .arg(at)
                                         .arg(record.value(u"message"_s).toString());
                // A write-back can try several rows in one command, so each attempt is filed under
                // its own row.
                for (const QJsonValue &attempt : record.value(u"attempts"_s).toArray()) {
                    const QJsonObject tried = attempt.toObject();
                    byRow[qint64(tried.value(u"num"_s).toDouble())].append(
                        {Attempt::Outcome::Failed, who, -1, std::nullopt, fromJson(tried.value(u"values"_s)),
                         record.value(u"message"_s).toString()});
                }
            } else if (type == u"search"_s) {
                ++verdict.searches;
                searchMs.push_back(record.value(u"ms"_s).toDouble());
            } else if (type == u"done"_s) {
                ++verdict.operations;
                lastDone = at;
                kinds[record.value(u"kind"_s).toString()].second = at;
            } else if (type == u"end"_s) {
                ended = true;
            }
        }
        if (!ended)
            verdict.lostUpdates.append(u"%1: the operator did not reach its end"_s.arg(name));
        // For example, a last failure at 5000 ms with the last success at 4000 ms is reported.
        if (lastFailure > lastDone)
            verdict.lostUpdates.append(
                u"%1: no command went through after the last failure (%2)"_s.arg(name, lastFailureMessage));
        // Once the server is back every command works again, not only some of them.
        for (auto kind = kinds.cbegin(); kind != kinds.cend(); ++kind) {
            // Reported only when some other command succeeded later than this failure. If none
            // did, the test above has already reported the operator.
            if (kind.key() != u"open"_s && kind->first > kind->second && lastDone > kind->first)
                verdict.lostUpdates.append(
                    u"%1: no %2 went through after its last failure at %3 ms"_s.arg(name, kind.key())
                        .arg(kind->first));
        }
    }
    byRow.remove(0); // adds that failed: no row to hold them to

    QSqlQuery query =
        db.prepare(u"SELECT RowVersion, Teleph, Status, Name, Address FROM Agenstvo WHERE Num = ?"_s);
    for (auto it = byRow.cbegin(); it != byRow.cend(); ++it) {
        const qint64 num = it.key();
        const QList<Attempt> &attempts = it.value();
        db.execPrepared(query, {num});
        // Stays empty when the row is no longer in the register; report() then shows its version
        // as -1.
        std::optional<qint64> version;
        QStringList values;
        if (query.next()) {
            version = query.value(0).toLongLong();
            for (int f = 0; f < checkedFields.size(); ++f)
                values.append(query.value(1 + f).toString());
        }
        // Releases the result so that the same prepared query can be executed for the next row.
        query.finish();
        auto report = [&](const QString &what) {
            verdict.lostUpdates.append(u"row %1 (version %2: %3): %4"_s.arg(num)
                                           .arg(version.value_or(-1))
                                           .arg(values.join(u" | "_s), what));
        };

        // The acknowledged save with the highest version. The order of the attempts does not tell
        // this, as they were gathered log by log and not by time.
        const Attempt *last = nullptr;
        QHash<qint64, const Attempt *> ackAt, ackFrom;
        for (const Attempt &attempt : attempts) {
            // Equal values mean that the refused save is in the register after all, since its
            // marker belongs to no other save.
            if (attempt.outcome == Attempt::Outcome::Refused && version && attempt.values == values)
                report(u"holds a save refused at %1"_s.arg(attempt.who));
            if (attempt.outcome == Attempt::Outcome::Unwritten && version && attempt.values == values)
                report(u"holds a copy the store did not write at %1"_s.arg(attempt.who));
            if (attempt.outcome != Attempt::Outcome::Acknowledged)
                continue;
            if (const Attempt *other = ackAt.value(attempt.version))
                report(u"two saves acknowledged at version %1: %2 and %3"_s.arg(attempt.version)
                           .arg(other->who, attempt.who));
            ackAt.insert(attempt.version, &attempt);
            // Two saves made over one version: the second went over the first unseen.
            if (attempt.from) {
                // If two operators both read version 4 and were acknowledged at 5 and 6, the
                // second save is reported here, because it replaced the first without having seen
                // it.
                if (const Attempt *other = ackFrom.value(*attempt.from))
                    report(u"two saves acknowledged over version %1: %2 and %3"_s.arg(*attempt.from)
                               .arg(other->who, attempt.who));
                else
                    ackFrom.insert(*attempt.from, &attempt);
                // Each save must raise the row's version; conflicts could not be detected
                // otherwise.
                if (attempt.version <= *attempt.from)
                    report(u"a save acknowledged at %1 did not move the version"_s.arg(attempt.who));
            }
            if (!last || attempt.version > last->version)
                last = &attempt;
        }
        // Without an acknowledged save there is no state the row can be held to.
        if (!last)
            continue;
        // If the last acknowledged version is 7, a row at 6 has lost that save, a row at 7 must
        // hold its values, and a row at 8 or later needs a failed command that explains it.
        if (!version) {
            report(u"gone, acknowledged at %1"_s.arg(last->who));
        } else if (*version < last->version) {
            report(
                u"older than the save acknowledged at %1 (version %2)"_s.arg(last->who).arg(last->version));
        } else if (*version == last->version) {
            if (values != last->values)
                report(u"not what the save acknowledged at %1 wrote: %2"_s.arg(last->who,
                                                                               last->values.join(u" | "_s)));
        } else {
            // Saved after the last acknowledgement: only by a save whose acknowledgement was lost.
            const bool explained =
                std::any_of(attempts.cbegin(), attempts.cend(), [&](const Attempt &attempt) {
                    // The command was logged as failed, but its save had gone through before the
                    // answer was lost.
                    return attempt.outcome == Attempt::Outcome::Failed && attempt.values == values;
                });
            if (!explained)
                report(u"changed after the save acknowledged at %1 by no save of the logs"_s.arg(last->who));
        }
    }

    if (!db.hasHistory()) {
        verdict.historyFaults.append(u"the register keeps no history of its rows"_s);
    } else {
        const QHash<qint64, QList<HistoryEntry>> history = historyEntries(db);
        for (const QList<HistoryEntry> &entries : history)
            verdict.historyEntries += entries.size();
        // Rows from the logs and rows from the history together: a saved row without entries and
        // an entry for a row nobody saved must both come up.
        QSet<qint64> nums;
        for (auto it = byRow.cbegin(); it != byRow.cend(); ++it)
            nums.insert(it.key());
        for (auto it = history.cbegin(); it != history.cend(); ++it)
            nums.insert(it.key());
        QSqlQuery current = db.prepare(u"SELECT RowVersion FROM Agenstvo WHERE Num = ?"_s);
        for (const qint64 num : std::as_const(nums)) {
            const QList<HistoryEntry> entries = history.value(num);
            const QList<Attempt> attempts = byRow.value(num);
            db.execPrepared(current, {num});
            const std::optional<qint64> version =
                current.next() ? std::optional<qint64>(current.value(0).toLongLong()) : std::nullopt;
            current.finish();
            // A row gone is told above.
            if (!version)
                continue;
            QStringList faults;
            // No log tried a save on this row, so there is nothing its entries could be compared
            // with.
            if (attempts.isEmpty())
                faults.append(u"entries of a row no save of the logs touched"_s);
            else
                faults = historyFaultsOf(entries, attempts, *version);
            for (const QString &fault : std::as_const(faults))
                verdict.historyFaults.append(u"history of row %1 (version %2): %3"_s.arg(num).arg(*version).arg(fault));
        }
    }

    if (!searchMs.empty()) {
        std::sort(searchMs.begin(), searchMs.end());
        // The position of the 99th percentile, counted from 0: 250 timings give ceil(247.5) - 1 =
        // 247, the 248th smallest, and a single timing gives 0.
        const auto at = std::size_t(std::ceil(0.99 * double(searchMs.size()))) - 1;
        verdict.searchP99Ms = searchMs[std::min(at, searchMs.size() - 1)];
    }
    return verdict;
}

} // namespace OperatorLoad
