/*
 * Fills registers with pseudo-random rows, times operations on them and keeps the groups of
 * figures the benchmark runs. The rows come from a seeded generator and go through RowBatch into a
 * SQLite file, or through the engine's bulk insert into a fresh server schema. The timing
 * functions hand their work to medianSeconds, which keeps preparation out of the measured time.
 * Groups of figures put themselves into one of two ordered lists during static initialisation, and
 * main walks the list of the chosen engine afterwards.
 */
#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BenchSupport.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/FixedStatement.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"
#include "store/StoreError.h"
#include "store/TextFold.h"
#include "testing/ServerRegister.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList syllables = {u"ан"_s, u"бе"_s, u"ви"_s, u"го"_s, u"да"_s, u"ель"_s, u"жу"_s, u"зо"_s,
                               u"ки"_s, u"ло"_s, u"ма"_s, u"но"_s, u"пер"_s, u"ро"_s, u"сто"_s, u"ту"_s,
                               u"фа"_s, u"хо"_s, u"цы"_s, u"чу"_s, u"ша"_s, u"ёл"_s, u"юр"_s, u"як"_s};
const QStringList kinds = {u"ООО «%1»"_s, u"%1 и партнёры"_s, u"ИП %1"_s, u"%1"_s, u"Агенство %1"_s};

// Joins randomly picked syllables and capitalises the first letter. Both bounds are inclusive, and
// minSyllables must be at least 1, since text[0] needs a character to work on.
QString word(QRandomGenerator &random, int minSyllables, int maxSyllables)
{
    QString text;
    const int n = random.bounded(minSyllables, maxSyllables + 1);
    for (int i = 0; i < n; ++i)
        text += syllables[random.bounded(int(syllables.size()))];
    text[0] = text[0].toUpper();
    return text;
}

// Gives a six or seven digit number in one of four spellings, so that the stored phones differ
// from their stripped keys in many rows.
QString phoneNumber(QRandomGenerator &random)
{
    const int digits = random.bounded(100000, 10000000);
    QString plain = QString::number(digits);
    switch (random.bounded(4)) {
    case 0:
        return plain;
    case 1:
        // The second size() already counts the first dash: 1234567 becomes 12345-67, then
        // 123-45-67, and 123456 becomes 12-34-56.
        return plain.insert(plain.size() - 2, u'-').insert(plain.size() - 5, u'-');
    case 2:
        return plain.insert(plain.size() - 4, u' ');
    default:
        return u"8-9"_s + QString::number(random.bounded(10, 99)) + u' ' + plain;
    }
}

// The rows a generated register holds, the same for every engine.
void generateRows(qint64 rows, quint32 seed, const std::function<void(const RegisterRow &)> &add)
{
    // Every value below is drawn from this one generator, so adding or removing a draw changes all
    // the rows after it for the same seed.
    QRandomGenerator random(seed);
    // Spreads the rare phone over about five rows: with 1000000 rows the step is 200000 and rows
    // 7, 200007, 400007, 600007 and 800007 get it. The remainder is taken on both sides of the
    // test so that a step of 7 or less still finds rows; below ten rows the step is 1 and each row
    // matches.
    const qint64 rareEvery = std::max<qint64>(1, rows / 5);
    for (qint64 i = 0; i < rows; ++i) {
        QStringList numbers;
        const int count = random.bounded(1, 5);
        for (int n = 0; n < count; ++n)
            numbers.append(phoneNumber(random));
        // Without its dash and space this is 5550001, the number rarePhone() returns for the
        // searches.
        if (i % rareEvery == 7 % rareEvery)
            numbers.append(u"555-00 01"_s);
        const QString phones = numbers.join(random.bounded(2) ? u", "_s : u"."_s);
        const int pick = random.bounded(100);
        // A tenth of the rows hold the status the filtered figures keep.
        const QString status = pick < 50 ? u"Агенство"_s : pick < 90 ? u"Посредник"_s : filteredStatus();
        const QString name = kinds[random.bounded(int(kinds.size()))].arg(word(random, 2, 4)) +
                             (random.bounded(3) == 0 ? u" "_s + word(random, 1, 3) : QString());
        QStringList lines;
        const int lineCount = random.bounded(1, 4);
        for (int l = 0; l < lineCount; ++l)
            lines.append(u"ул. %1, д. %2, офис %3"_s.arg(word(random, 2, 3)).arg(random.bounded(1, 200)).arg(
                random.bounded(1, 500)));
        add({phones, status, name, lines.join(u"\r\n"_s)});
    }
}

// Turns an empty text into a null value, so that the column receives NULL and not an empty string.
QVariant stored(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// With AGV_BENCH_DETAIL, the stages of a load onto the server as they begin, timed from its start.
class LoadStages final : public Progress
{
public:
    LoadStages() { m_clock.start(); }
    void begin(const QString &what, qint64) override
    {
        std::printf("# %.0f s: %s\n", double(m_clock.elapsed()) / 1000, qUtf8Printable(what));
        // Flushed at once, so that a stage shows while it is still running even when the output
        // goes to a pipe.
        std::fflush(stdout);
    }
    bool advance(qint64) override { return true; }

private:
    QElapsedTimer m_clock;
};

} // namespace

GeneratedRegister::GeneratedRegister(qint64 rows, quint32 seed, BenchEngine engine)
    : m_rows(rows), m_rarePhone(u"5550001"_s)
{
    if (engine == BenchEngine::Sqlite) {
        m_db = std::make_unique<Database>(m_dir.path());
        RowBatch batch(*m_db, RowBatch::Marks::Cleared, RowBatch::Size::Most);
        generateRows(rows, seed, [&batch](const RegisterRow &row) { batch.add(row); });
        batch.commit();
        return;
    }
    // The schema is prepared for the directory first, because the session opened next is made from
    // that same directory.
    m_schema = ServerRegister::prepareSchema(m_dir.path(), u"agv_bench_"_s);
    m_db = std::make_unique<Database>(m_dir.path());
    LoadStages stages;
    // Loads under 100000 rows stay silent even with the detail switched on, which keeps a small
    // comparison register out of the output.
    Progress *progress = qEnvironmentVariableIsSet("AGV_BENCH_DETAIL") && rows >= 100000 ? &stages : nullptr;
    if (progress)
        progress->begin(u"COPY"_s, rows);
    // The rows go in as RowBatch stores them, through the engine's bulk path (COPY on the server).
    {
        Database::Transaction transaction(*m_db);
        // Deferred before the first row goes in, within the same transaction as the rows.
        m_db->deferEntryUpkeep(true, progress);
        // The values added below follow this column order by position; a column added here needs
        // its value at the same place there.
        const std::unique_ptr<Engine::BulkInsert> insert = m_db->engine().bulkInsert(
            *m_db, u"Agenstvo"_s,
            {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"TelNoSpase"_s, u"NameKey"_s, u"TelephKey"_s,
             u"StatusKey"_s, u"Sel"_s});
        generateRows(rows, seed, [&insert](const RegisterRow &row) {
            insert->add({stored(row.phones), stored(row.status), stored(row.name), stored(row.address),
                         stored(StripDigitSeparators(row.phones)), TextFold::sortKey(row.name),
                         TextFold::sortKey(row.phones), TextFold::sortKey(row.status), u"0"_s});
        });
        insert->finish();
        transaction.commit();
    }
    m_db->afterBulkLoad(progress);
    if (progress)
        progress->begin(u"loaded"_s, rows);
}

GeneratedRegister::~GeneratedRegister()
{
    // The session ends before its schema is dropped; the temporary directory goes last, with the
    // members.
    m_db.reset();
    ServerRegister::drop(m_schema);
}

// Leaves the directory and any schema in place for open(). Until then db() has no object to refer
// to.
void GeneratedRegister::close()
{
    m_db.reset();
}

void GeneratedRegister::open()
{
    m_db = std::make_unique<Database>(m_dir.path());
}

// Sorts the times and takes the one at index runs / 2: the second of three, or the upper middle
// one for an even count. At least one run is needed.
double medianSeconds(int runs, const std::function<void()> &operation, const std::function<void()> &prepare)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        // Started after prepare has returned, so only the operation is counted.
        QElapsedTimer timer;
        timer.start();
        operation();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

namespace {

// Finds the line starting with the field and converts its kB to MiB: 204800 kB gives 200. The
// result is 0 if the file cannot be opened or has no such line.
double statusMiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

double bareScanSeconds(Database &db, const QString &typed, int runs)
{
    return medianSeconds(runs, [&] {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(SqliteEngine::handle(db), "SELECT count(*) FROM Agenstvo WHERE instr(TelNoSpase, ?) > 0", -1,
                           &statement, nullptr);
        const QByteArray utf8 = typed.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        // An aggregate without grouping gives a single row, so this one step does the whole scan.
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    });
}

LookupViews::LookupViews(Database &db)
    : table(db, u"Agenstvo"_s), selection(db, FixedStatement::SelectionQuery), clear(db, FixedStatement::ClearMarks)
{
    table.setIndexName(u"NamePos"_s);
    table.setReadOnly(true);
    table.open();
    selection.open();
}

double searchSeconds(GeneratedRegister &reg, int runs)
{
    LookupViews lookup(reg.db());
    const double search = medianSeconds(
        runs, [&] { MarkPhoneMatches(reg.rarePhone(), lookup.table, lookup.selection); },
        [&] { lookup.clear.run(); });
    // The last run leaves its marks behind; clearing them keeps them from the figures measured
    // next.
    lookup.clear.run();
    return search;
}

double bareServerCountSeconds(Database &db, const QString &typed, int runs, BareCount how)
{
    const Dialect::Condition matches = db.dialect().phoneMatchCondition(u"Agenstvo"_s, u"TelNoSpase"_s, typed);
    const QString sql = u"SELECT count(*) FROM Agenstvo WHERE %1"_s.arg(matches.sql);
    if (how == BareCount::Once) {
        // Preparing and releasing the statement both fall inside the timed operation here, unlike
        // in the kept case below.
        return medianSeconds(runs, [&] {
            QSqlQuery count = db.prepare(sql);
            db.execPrepared(count, matches.binds);
            count.next();
        });
    }
    const std::shared_ptr<QSqlQuery> count = db.cachedStatement(sql);
    return medianSeconds(runs, [&] {
        db.execPrepared(*count, matches.binds);
        count->next();
        // Releases the result but keeps the statement prepared for the next run.
        count->finish();
    });
}

QStringList texts(Database &db, const QString &sql)
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, {});
    QStringList all;
    while (query.next())
        all.append(query.value(0).toString());
    return all;
}

// The kernel's high-water mark never falls during normal running, so a comparison of two registers
// needs a process for each.
double peakRssMiB()
{
    return statusMiB("VmHWM:");
}

double currentRssMiB()
{
    return statusMiB("VmRSS:");
}

void printFigure(const char *name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

using OrderedGroups = std::vector<std::pair<int, FigureGroup>>;

// Local statics are built on first use, so a group can register from another file's static
// initialiser whichever file is initialised first.
static OrderedGroups &groups(bool onServer)
{
    static OrderedGroups local;
    static OrderedGroups server;
    return onServer ? server : local;
}

// Sorts by order alone and stably, so groups with equal orders stay as they were registered. The
// result is true merely to give callers a value to initialise a static constant with.
static bool addInOrder(OrderedGroups &list, int order, FigureGroup group)
{
    list.emplace_back(order, std::move(group));
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return true;
}

bool registerFigures(int order, FigureGroup group)
{
    return addInOrder(groups(false), order, std::move(group));
}

const std::vector<std::pair<int, FigureGroup>> &figureGroups()
{
    return groups(false);
}

bool registerServerFigures(int order, FigureGroup group)
{
    return addInOrder(groups(true), order, std::move(group));
}

const std::vector<std::pair<int, FigureGroup>> &serverFigureGroups()
{
    return groups(true);
}
