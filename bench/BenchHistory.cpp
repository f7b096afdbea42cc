// The history of the register's rows: what its triggers add to a save of the register window and to a
// write-back of copies (the same register with the triggers taken off, in rounds taken in turn), the reading
// of a row's versions in a long history against a short one, and the bytes an entry takes.

#include "bench/BenchSupport.h"

#include "store/Database.h"
#include "store/engine/Dialect.h"
#include "store/FixedStatement.h"
#include "store/history/RowHistory.h"
#include "store/register/RegisterOperations.h"
#include "store/Statement.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"

#include <cstdio>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// An upper bound, shared by the write-back and the bytes figure: both take min(copyCount, rows /
// 2) rows, so a register of 5,000 rows gives 2,500 and one of 1,000,000 gives 10,000.
constexpr qint64 copyCount = 10000;
constexpr int versionsShown = 100;
constexpr qint64 longHistory = 10000000;
// Also capped at a hundredth of the long history in showFigure, so on a small register the two
// histories still differ greatly in length.
constexpr qint64 shortHistory = 10000;

// The table comes first and its indexes after it: fillHistory drops everything from the second
// name on, and historyBytes binds exactly four names by position. A name added or moved here needs
// both of them changed.
const QStringList historyObjects{u"AgenstvoHistory"_s, u"AgenstvoHistoryRows"_s, u"AgenstvoHistoryDeleted"_s,
                                 u"AgenstvoHistoryRestored"_s};

bool onServer(BenchEngine engine)
{
    return engine == BenchEngine::Server;
}

QVariant value(Database &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, binds);
    return query.next() ? query.value(0) : QVariant();
}

// A figure named with the engine's prefix ("pg_" on the server).
void print(const char *prefix, const char *name, double value)
{
    // The joined name is a temporary that lives until the call returns, so printFigure gets a
    // pointer valid for that long.
    printFigure(qPrintable(QString::fromLatin1(prefix) + QString::fromLatin1(name)), value);
}

// Takes its own copy, so sorting leaves the caller's order of runs alone. Needs at least one
// value; of an even number it gives the upper of the two middle ones (of 4 values the one at index
// 2).
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The history's triggers taken off the register and put back as they were, within one session: an opening
// would find them gone and begin the history anew.
class HistoryTriggers
{
public:
    HistoryTriggers(Database &db, BenchEngine engine) : m_db(db), m_engine(engine)
    {
        // The definitions are read before anything is dropped, as they are the only source
        // put(true) has to make the triggers again. PostgreSQL folds unquoted names to lower case,
        // so its catalogue is asked for lower-case names, while SQLite keeps the names as written.
        m_definitions =
            texts(db, onServer(engine) ? u"SELECT pg_get_triggerdef(oid) FROM pg_trigger WHERE tgrelid = "
                                         "to_regclass('agenstvo') AND tgname IN ('agenstvohistorychanged', "
                                         "'agenstvohistoryremoved')"_s
                                       : u"SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name IN "
                                         "('AgenstvoHistoryChanged', 'AgenstvoHistoryRemoved')"_s);
        // Ends the program while the register is still untouched: with a definition missing, a
        // later put(true) could not bring back both triggers.
        if (m_definitions.size() != 2)
            qFatal("history figures: the register has %d of the history's two triggers",
                   int(m_definitions.size()));
    }
    // Puts the triggers back however the scope is left; bytesFigure relies on this to have them
    // present before its counted changes. The database must outlive this object.
    ~HistoryTriggers() { put(true); }

    // Asking for the state already in force changes no schema. In withAndWithout this happens at
    // the start of each round after the first, which begins with the state the round before ended
    // in.
    void put(bool present)
    {
        if (present == m_present)
            return;
        if (present) {
            for (const QString &definition : std::as_const(m_definitions))
                m_db.exec(definition);
        } else {
            // PostgreSQL requires the table in DROP TRIGGER, and SQLite's grammar has no place for
            // it.
            const QString on = onServer(m_engine) ? u" ON Agenstvo"_s : QString();
            m_db.exec(u"DROP TRIGGER AgenstvoHistoryChanged"_s + on);
            m_db.exec(u"DROP TRIGGER AgenstvoHistoryRemoved"_s + on);
        }
        m_present = present;
    }

private:
    Database &m_db;
    BenchEngine m_engine;
    QStringList m_definitions;
    // True from the start, since the constructor goes on only when it has found both triggers.
    bool m_present = true;
};

// Bytes this process has written so far (the file and its journal, on SQLite).
qint64 writtenBytes()
{
    // Linux's account of this process; where it cannot be read both marks are 0, and so is their
    // difference. The wchar line counts bytes handed to write calls, whether or not they have
    // reached the disk.
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// What the register writes: to its file and journal on SQLite, to the write-ahead log on the server.
qint64 writeMark(Database &db, BenchEngine engine)
{
    // The server writes in processes of its own, which this process's counter would miss. The
    // value is a position in the log, so only the difference of two readings means anything, and
    // it includes what other sessions of that server wrote in between.
    if (onServer(engine))
        return value(db, u"SELECT pg_wal_lsn_diff(pg_current_wal_insert_lsn(), '0/0')::bigint"_s)
            .toLongLong();
    return writtenBytes();
}

// The space the history's table and indexes take.
qint64 historyBytes(Database &db, BenchEngine engine)
{
    // This size already includes the table's indexes, so they are not asked for separately.
    if (onServer(engine))
        return value(db, u"SELECT pg_total_relation_size('agenstvohistory')"_s).toLongLong();
    // SQLite's dbstat lists the pages of each table and index under its own name, so all four
    // names are summed.
    return value(db, u"SELECT sum(pgsize) FROM dbstat WHERE name IN (?, ?, ?, ?)"_s,
                 {historyObjects[0], historyObjects[1], historyObjects[2], historyObjects[3]})
        .toLongLong();
}

// The whole register's space.
qint64 registerBytes(Database &db, BenchEngine engine)
{
    // Only ordinary tables are listed, because each one's total size brings its indexes along;
    // listing the indexes too would count them twice.
    if (onServer(engine))
        return value(db,
                     u"SELECT sum(pg_total_relation_size(c.oid))::bigint FROM pg_class c JOIN pg_namespace n "
                     "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind = 'r'"_s)
            .toLongLong();
    // The page count includes free pages, so this grows only when the file itself does: rows put
    // into pages freed earlier show no growth.
    return value(db, u"SELECT page_count * page_size FROM pragma_page_count, pragma_page_size"_s)
        .toLongLong();
}

// Results of both sides: seconds for each timed run, and bytes summed over the rounds, which
// callers divide by the number of runs. A ratio of 1.2 means that the operation takes a fifth
// longer with the triggers.
struct Timed
{
    std::vector<double> with, without;
    qint64 writtenWith = 0, writtenWithout = 0, grownWith = 0, grownWithout = 0;
    int runsWith = 0, runsWithout = 0;
    double ratio() const { return median(with) / median(without); }
};

// Rounds of `runs` timed operations with the triggers and as many without, taken in turn (ABBA), each
// after one untimed run when `warmUp` (the first statement after a change of the schema prepares anew).
Timed withAndWithout(HistoryTriggers &triggers, GeneratedRegister &reg, BenchEngine engine, int rounds,
                     int runs, bool warmUp, const std::function<void()> &operation,
                     const std::function<void()> &prepare)
{
    Timed timed;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 goes with, without; round 1 without, with; round 2 as round 0. A slow drift,
            // such as a growing file, so falls on both sides rather than always on the one that
            // comes second.
            const bool present = (round + turn) % 2 == 0;
            triggers.put(present);
            // Done before the byte marks are taken, so the untimed run counts neither in the times
            // nor in the bytes.
            if (warmUp) {
                prepare();
                operation();
            }
            std::vector<double> &times = present ? timed.with : timed.without;
            // The marks enclose the whole loop of runs, so the bytes include what prepare()
            // writes, while the timer is started after it.
            const qint64 writtenBefore = writeMark(reg.db(), engine);
            const qint64 sizeBefore = registerBytes(reg.db(), engine);
            for (int run = 0; run < runs; ++run) {
                prepare();
                QElapsedTimer timer;
                timer.start();
                operation();
                times.push_back(double(timer.nsecsElapsed()) / 1e9);
            }
            const qint64 written = writeMark(reg.db(), engine) - writtenBefore;
            const qint64 grown = registerBytes(reg.db(), engine) - sizeBefore;
            (present ? timed.writtenWith : timed.writtenWithout) += written;
            (present ? timed.grownWith : timed.grownWithout) += grown;
            (present ? timed.runsWith : timed.runsWithout) += runs;
        }
    }
    // The last turn may have ended without triggers: with 9 rounds, round 8 goes with, without.
    // The triggers are therefore put back here, and the guard's destructor finds nothing left to
    // do.
    triggers.put(true);
    return timed;
}

// A save as the register window makes it: the current row's name edited and posted.
void saveFigures(BenchContext &c, BenchEngine engine, const char *prefix)
{
    GeneratedRegister &reg = c.large;
    HistoryTriggers triggers(reg.db(), engine);
    TableView rows(reg.db(), u"Agenstvo"_s);
    rows.setIndexName(u"NamePos"_s);
    rows.open();
    rows.findNearest(u"М"_s);
    // The base text is read once and cut to 40 characters, so repeated saves do not make the name
    // longer.
    const QString name = rows.field(u"Name"_s).left(40);
    int round = 0;
    const Timed timed = withAndWithout(
        triggers, reg, engine, 9, 7, true,
        [&] {
            rows.edit();
            // The ending alternates between 1 and 0, so each save differs from the one before it.
            // The counter runs on through the untimed runs as well.
            rows.setField(u"Name"_s, name + u' ' + QString::number(++round % 2));
            rows.post();
        },
        [] {});
    std::printf(
        "# %shistory save: with the history %.0f bytes written and %.0f grown a save, without it %.0f "
        "written and %.0f grown\n",
        prefix, double(timed.writtenWith) / timed.runsWith, double(timed.grownWith) / timed.runsWith,
        double(timed.writtenWithout) / timed.runsWithout, double(timed.grownWithout) / timed.runsWithout);
    print(prefix, "history_save_ratio", timed.ratio());
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        print(prefix, "history_save_with_ms", median(timed.with) * 1000);
        print(prefix, "history_save_without_ms", median(timed.without) * 1000);
    }
}

// The selection window's apply of many edited copies, each run over copies made just before.
void writeBackFigure(BenchContext &c, BenchEngine engine, const char *prefix)
{
    Database &db = c.large.db();
    const qint64 count = std::min(copyCount, c.large.rows() / 2);
    // Spreads the chosen rows over the whole register: 1,000,000 rows give a count of 10,000 and a
    // step of 100, so Num 100, 200, 300 and so on.
    const qint64 step = std::max<qint64>(1, c.large.rows() / count);
    const QString marked = u"SELECT Num FROM Agenstvo WHERE Num % ? = 0 ORDER BY Num LIMIT ?"_s;
    // Marks live either in the session's memory or in the Sel column; both ways run the same
    // selection with the same two values, step first and then count.
    if (db.marksInMemory())
        db.exec(db.dialect().addSessionMarksStatement(marked), {step, count});
    else
        db.exec(u"UPDATE Agenstvo SET Sel = '1' WHERE Num IN ("_s + marked + u')', {step, count});
    LookupViews lookup(db);
    TableView scratch(db, u"TempSelect"_s);
    scratch.open();
    // Emptied first, so that the copies written back are those of the rows marked above and no
    // others.
    Statement(db, FixedStatement::EmptyScratch).run();
    CopyMarkedRows(lookup.table, scratch);
    HistoryTriggers triggers(db, engine);
    int round = 0;
    // Seven rounds of one run each and no untimed run: a single run already writes all the copies
    // back, so each side gives seven times.
    const Timed timed = withAndWithout(
        triggers, c.large, engine, 7, 1, false, [&] { ApplyCopies(scratch, lookup.table, lookup.selection); },
        [&] {
            // Makes the copies ready for one more apply. The name is cut to 40 characters and gets
            // an alternating ending, so it changes each time without growing, and VersionOld is
            // read afresh, so each copy carries the version its row has after the previous apply.
            db.exec(
                u"UPDATE TempSelect SET Name2 = substr(Name2, 1, 40) || ?, VersionOld = (SELECT RowVersion "
                "FROM Agenstvo WHERE Num = CAST(TempSelect.NumOld AS INTEGER))"_s,
                {QString::number(++round % 2)});
            // The update above went to the table by SQL, past this view.
            scratch.refresh();
        });
    std::printf("# %shistory write-back of %lld copies: %.0f bytes written with the history, %.0f without\n",
                prefix, static_cast<long long>(count), double(timed.writtenWith) / timed.runsWith,
                double(timed.writtenWithout) / timed.runsWithout);
    print(prefix, "history_writeback_ratio", timed.ratio());
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        print(prefix, "history_writeback_with_s", median(timed.with));
        print(prefix, "history_writeback_without_s", median(timed.without));
    }
    // Copies and marks are cleared away, so the figures taken after this one do not start with
    // them.
    Statement(db, FixedStatement::EmptyScratch).run();
    lookup.clear.run();
}

// Realistic values of a register row: phones of some 20 characters, a name of some 25, an address of some 40.
RegisterRow realisticRow(QRandomGenerator &random)
{
    static const QStringList kinds{u"ООО"_s, u"Агентство"_s, u"АН"_s, u"ООО АН"_s};
    static const QStringList adjectives{u"Северный"_s, u"Новый"_s, u"Городской"_s, u"Надёжный"_s,
                                        u"Центральный"_s};
    static const QStringList nouns{u"квартал"_s,  u"партнёр"_s,  u"берег"_s,
                                   u"горизонт"_s, u"проспект"_s, u"посад"_s};
    static const QStringList streets{u"Садовая"_s, u"Лесная"_s, u"Первомайская"_s, u"Гагарина"_s,
                                     u"Набережная"_s};
    // bounded(n) gives 0 to n - 1, so the index stays inside the list; the list must not be empty.
    auto pick = [&random](const QStringList &list) { return list[random.bounded(int(list.size()))]; };
    // The upper bounds are exclusive, so each part has a fixed number of digits (10 to 98, 100 to
    // 998 and so on) and every phone text is 23 characters long, as in "8-912 345-67-89, 123456".
    const QString phones = u"8-9%1 %2-%3-%4, %5"_s.arg(random.bounded(10, 99))
                               .arg(random.bounded(100, 999))
                               .arg(random.bounded(10, 99))
                               .arg(random.bounded(10, 99))
                               .arg(random.bounded(100000, 999999));
    const QString name = u"%1 «%2 %3»"_s.arg(pick(kinds), pick(adjectives), pick(nouns));
    const QString address = u"г. Москва, ул. %1, д. %2, кв. %3"_s.arg(pick(streets))
                                .arg(random.bounded(1, 200))
                                .arg(random.bounded(1, 500));
    return {phones, u"Агенство"_s, name, address};
}

// The growth of the history's table and indexes per entry, over changes of rows holding realistic values,
// each change made as the store's saves make it (the operator named, the version moved).
void bytesFigure(BenchContext &c, BenchEngine engine, const char *prefix)
{
    Database &db = c.large.db();
    const qint64 count = std::min(copyCount, c.large.rows() / 2);
    // The rows changed are (i + 1) * step. As count * step never exceeds the number of rows, the
    // last one stays within 1 to rows: with 1,000,000 rows they are 100, 200, up to 1,000,000.
    const qint64 step = std::max<qint64>(1, c.large.rows() / count);
    // A fixed seed, so repeated runs measure the same values.
    QRandomGenerator random(97);
    {
        // The realistic values are written with the triggers off, so this preparation adds no
        // entries. The transaction is declared after the guard and so ends before it, and the
        // triggers come back only once the transaction is over.
        HistoryTriggers triggers(db, engine);
        triggers.put(false);
        Database::Transaction transaction(db);
        for (qint64 i = 0; i < count; ++i) {
            const RegisterRow row = realisticRow(random);
            db.exec(u"UPDATE Agenstvo SET Teleph = ?, Status = ?, Name = ?, Address = ? WHERE Num = ?"_s,
                    {row.phones, row.status, row.name, row.address, (i + 1) * step});
        }
        transaction.commit();
    }
    // Entries with a greater Id are those of the changes below; coalesce gives 0 for an empty
    // history.
    const qint64 lastBefore = value(db, u"SELECT coalesce(max(Id), 0) FROM AgenstvoHistory"_s).toLongLong();
    const qint64 before = historyBytes(db, engine);
    {
        Database::Transaction transaction(db);
        for (qint64 i = 0; i < count; ++i) {
            // One statement for each row, so count changes should give count entries; the check
            // below compares the two.
            db.exec(
                u"UPDATE Agenstvo SET Name = Name || ?, ChangedBy = ?, RowVersion = RowVersion + 1 WHERE Num = ?"_s,
                {u" и К°"_s, u"Смирнова Екатерина Павловна"_s, (i + 1) * step});
        }
        transaction.commit();
    }
    const qint64 entries =
        value(db, u"SELECT count(*) FROM AgenstvoHistory WHERE Id > ?"_s, {lastBefore}).toLongLong();
    // A mismatch is only reported: the figure is still printed, divided by the entries really
    // written, or by 1 if there were none.
    if (entries != count)
        std::fprintf(stderr, "history_bytes_per_change: %lld changes wrote %lld entries\n",
                     static_cast<long long>(count), static_cast<long long>(entries));
    std::printf(
        "# %shistory entries of phones %.0f, names %.0f, addresses %.0f characters on average\n", prefix,
        value(db, u"SELECT avg(length(Teleph)) FROM AgenstvoHistory WHERE Id > ?"_s, {lastBefore}).toDouble(),
        value(db, u"SELECT avg(length(Name)) FROM AgenstvoHistory WHERE Id > ?"_s, {lastBefore}).toDouble(),
        value(db, u"SELECT avg(length(Address)) FROM AgenstvoHistory WHERE Id > ?"_s, {lastBefore})
            .toDouble());
    print(prefix, "history_bytes_per_change",
          double(historyBytes(db, engine) - before) / double(std::max<qint64>(entries, 1)));
}

// Fills the history with `entries` entries of many rows, `versionsShown` of them of row `num` spread over
// the whole history, in one statement, its indexes made afresh after it.
// On the shared development machine 10,000,000 entries take some 50 s, on SQLite and on the server alike.
void fillHistory(GeneratedRegister &reg, BenchEngine engine, qint64 entries, qint64 num)
{
    Database &db = reg.db();
    // Read before the drop, since the statements are needed to make the indexes again. Left out
    // are the server's primary key and SQLite's automatic indexes, which have no SQL of their own.
    // Each index read here must also be among those dropped below, or making it again would fail
    // on its existing name.
    const QStringList indexes = texts(
        db, onServer(engine) ? u"SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND "
                               "tablename = 'agenstvohistory' AND indexname <> 'agenstvohistory_pkey'"_s
                             : u"SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
                               "'AgenstvoHistory' AND sql IS NOT NULL"_s);
    for (const QString &index : historyObjects.mid(1))
        db.exec(u"DROP INDEX IF EXISTS "_s + index);
    // Every value comes from the entry's number i and the parameters p; the fill's own row p.num gets
    // every p.every-th entry, the others spread over the other rows.
    const QString values =
        u"SELECT CASE WHEN i % p.every = 0 THEN p.num ELSE 1 + (i * 7919) % p.others + (CASE WHEN 1 + (i * "
        u"7919) "
        "% p.others >= p.num THEN 1 ELSE 0 END) END, i / p.others + 1, '8-9' || (10 + i % 89) || ' ' || "
        "(1000000 + (i * 31) % 9000000) || ', ' || (100000 + (i * 17) % 900000), CASE WHEN i % 10 = 0 THEN "
        "'Посредник' ELSE 'Агенство' END, 'ООО «Городской квартал ' || (i % 5000) || '»', 'г. Москва, ул. "
        "Садовая, д. ' || (1 + i % 199) || ', кв. ' || (1 + i % 499), %1, CASE i % 3 WHEN 0 THEN 'Смирнова "
        "Екатерина Павловна' WHEN 1 THEN 'Иванов Олег' ELSE 'другая программа' END, CASE WHEN i % 100 = 1 "
        "THEN "
        "'deleted' ELSE 'changed' END "_s;
    // In the values above, other rows are numbered from 1 and shifted by one from p.num on, which
    // skips p.num: with num 4 and others 9, a computed 4 becomes 5 and 9 becomes 10.
    const QString into =
        u"INSERT INTO AgenstvoHistory (Num, Version, Teleph, Status, Name, Address, ChangedAt, "
        "ChangedBy, Kind) "_s;
    // Both engines get the same columns, with their own row generator and clock; entry i is dated
    // (entries - i) seconds ago, so times rise with i. The %1 in the values takes the clock
    // expression through arg(), which is why each modulo there has a space after its sign: a digit
    // directly behind it would be read as another marker.
    const QString sql =
        onServer(engine)
            ? u"WITH p AS (SELECT ?::bigint AS every, ?::bigint AS num, ?::bigint AS others, ?::bigint AS entries) "_s +
                  into +
                  values.arg(u"to_char(now() AT TIME ZONE 'UTC' - (p.entries - i) * interval '1 second', "
                             "'YYYY-MM-DD HH24:MI:SS.MS')"_s) +
                  u"FROM p, generate_series(1, p.entries) AS i"_s
            : u"WITH RECURSIVE p(every, num, others, entries) AS (SELECT ?, ?, ?, ?), n(i) AS (SELECT 1 "
              u"UNION ALL "
              "SELECT i + 1 FROM n, p WHERE i < p.entries) "_s +
                  into +
                  values.arg(
                      u"strftime('%Y-%m-%d %H:%M:%f', 'now', '-' || (p.entries - i) || ' seconds')"_s) +
                  u"FROM n, p"_s;
    // Bound by position, in the order of p's columns: every, num, others, entries. 10,000,000
    // entries give every = 100,000 and so 100 entries of row num; the lower limits of 1 keep the
    // modulo and the division from a zero divisor.
    const QVariantList binds{std::max<qint64>(1, entries / versionsShown), num,
                             std::max<qint64>(1, reg.rows() - 1), entries};
    QElapsedTimer timer;
    timer.start();
    {
        Database::Transaction transaction(db);
        db.exec(sql, binds);
        for (const QString &index : indexes)
            db.exec(index);
        transaction.commit();
    }
    db.afterBulkLoad();
    std::printf("# history of %lld entries filled in %.0f s\n", static_cast<long long>(entries),
                double(timer.elapsed()) / 1000);
}

// «История записи…» of a row with 100 versions: a long history against a short one.
void showFigure(BenchContext &c, BenchEngine engine, const char *prefix)
{
    // Ten entries for each row, up to the limit: 50,000 rows give a long history of 500,000 and a
    // short one of 5,000. The short one never goes below 200, which gives every = 2 and still 100
    // versions of the row.
    const qint64 longEntries = std::min(longHistory, c.large.rows() * 10);
    const qint64 shortEntries =
        std::max<qint64>(versionsShown * 2, std::min(shortHistory, longEntries / 100));
    // Takes the row with the highest number and removes its earlier entries, so that what is read
    // later comes from the fill alone. It has to run before fillHistory, whose entries it would
    // otherwise delete.
    auto rowOf = [&](GeneratedRegister &reg) {
        const qint64 num = value(reg.db(), u"SELECT max(Num) FROM Agenstvo"_s).toLongLong();
        reg.db().exec(u"DELETE FROM AgenstvoHistory WHERE Num = ?"_s, {num});
        return num;
    };
    const qint64 longNum = rowOf(c.large);
    const qint64 shortNum = rowOf(c.small);
    fillHistory(c.large, engine, longEntries, longNum);
    fillHistory(c.small, engine, shortEntries, shortNum);
    RowHistory longRead(c.large.db());
    RowHistory shortRead(c.small.db());
    std::vector<double> longTimes, shortTimes;
    qsizetype longLines = 0, shortLines = 0;
    for (int round = 0; round < 41; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // The two registers take turns at going first, as in withAndWithout. 41 rounds are an
            // odd number, so the median is a time really measured.
            const bool isLong = (round + turn) % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            const qsizetype lines =
                (isLong ? longRead : shortRead).versionsOf(isLong ? longNum : shortNum).size();
            (isLong ? longTimes : shortTimes).push_back(double(timer.nsecsElapsed()) / 1e9);
            (isLong ? longLines : shortLines) = lines;
        }
    }
    // With fewer versions the two sides would not be reading comparable lists; this is reported
    // and the figure printed all the same.
    if (longLines < versionsShown || shortLines < versionsShown)
        std::fprintf(stderr, "history_show_scale: %lld and %lld versions read\n",
                     static_cast<long long>(longLines), static_cast<long long>(shortLines));
    // Near 1 when reading a row's versions costs the same however long the whole history is.
    print(prefix, "history_show_scale", median(longTimes) / median(shortTimes));
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL"))
        print(prefix, "history_show_ms", median(longTimes) * 1000);
}

// showFigure comes last because its fill leaves up to 10,000,000 entries in the large register,
// which the other three figures save into and measure.
void historyFigures(BenchContext &c, BenchEngine engine, const char *prefix)
{
    saveFigures(c, engine, prefix);
    writeBackFigure(c, engine, prefix);
    bytesFigure(c, engine, prefix);
    showFigure(c, engine, prefix);
}

// The constants exist for their initialisers, which register the figures before main runs. The
// prefix keeps the server's figures apart from SQLite's of the same name.
const bool registered =
    registerFigures(97, [](BenchContext &c) { historyFigures(c, BenchEngine::Sqlite, ""); });
const bool registeredOnServer =
    registerServerFigures(97, [](BenchContext &c) { historyFigures(c, BenchEngine::Server, "pg_"); });

} // namespace
