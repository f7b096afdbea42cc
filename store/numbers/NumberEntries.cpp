#include "store/numbers/NumberEntries.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/numbers/NormalNumbers.h"
#include "store/Progress.h"
#include "store/StoreError.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace NumberEntries {

namespace {

constexpr qsizetype claimedAtOnce = 5000;
// Fewer stale rows than this are filled without telling the progress.
constexpr qint64 quietRows = 20000;

// Statements of fixed text run at every search are kept prepared (Database::cachedStatement).
qint64 count(const Database &db, const QString &sql)
{
    const std::shared_ptr<QSqlQuery> query = db.cachedStatement(sql);
    db.execPrepared(*query, {});
    const qint64 found = query->next() ? query->value(0).toLongLong() : 0;
    query->finish();
    return found;
}

// The stale marks of the next rows after `after` (or of the one row `only`), taken away: the Nums whose
// entries this session now writes. On a shared register another operator's fill passes over the marks
// this one holds, and finds them gone after its commit.
QList<qint64> claimStale(Database &db, qint64 after, std::optional<qint64> only = std::nullopt)
{
    QSqlQuery claim = db.prepare(u"DELETE FROM TelNormalStale WHERE Num IN (SELECT Num FROM TelNormalStale "
                                 "WHERE %1 ORDER BY Num LIMIT %2%3) RETURNING Num"_s.arg(
                                     only ? u"Num = ?"_s : u"Num > ?"_s, QString::number(claimedAtOnce),
                                     db.dialect().skippingLockedRows()));
    db.execPrepared(claim, {only ? *only : after});
    QList<qint64> nums;
    while (claim.next())
        nums.append(claim.value(0).toLongLong());
    claim.finish();
    std::sort(nums.begin(), nums.end());
    return nums;
}

// The numbers of many fields, read on several threads: the phone number library takes some microseconds
// a number, the store's statements less.
QList<QStringList> readInParallel(const QStringList &fields, const NumberPlan &plan)
{
    QList<QStringList> forms(fields.size());
    constexpr qsizetype fieldsPerThread = 500;
    const qsizetype threads = std::clamp<qsizetype>(
        std::min<qsizetype>(std::thread::hardware_concurrency(), 8), 1, fields.size() / fieldsPerThread + 1);
    QStringList *out = forms.data(); // detached once, before the threads write into it
    const auto read = [&, out](qsizetype part) {
        for (qsizetype i = part; i < fields.size(); i += threads)
            out[i] = NormalNumbers(fields[i], plan);
    };
    std::vector<std::thread> workers;
    for (qsizetype part = 1; part < threads; ++part)
        workers.emplace_back(read, part);
    read(0);
    for (std::thread &worker : workers)
        worker.join();
    return forms;
}

// The Num and the phone field's numbers of each row a statement of Num, Teleph gives.
struct ReadRows
{
    QList<qint64> nums;
    QList<QStringList> forms;
};
ReadRows readRows(const Database &db, const QString &sql, const NumberPlan &plan, bool fixedText = false)
{
    const std::shared_ptr<QSqlQuery> query =
        fixedText ? db.cachedStatement(sql) : std::make_shared<QSqlQuery>(db.prepare(sql));
    db.execPrepared(*query, {});
    ReadRows rows;
    QStringList fields;
    while (query->next()) {
        rows.nums.append(query->value(0).toLongLong());
        fields.append(query->value(1).toString());
    }
    query->finish();
    rows.forms = readInParallel(fields, plan);
    return rows;
}

// Fills the entries of every stale row, or only of `only`. The entries a claimed row still has (written by
// a fill that met a later change of the row) go first. The claimed rows' phones are read with one
// statement, and their new entries sent in bulk after it: no other statement runs while a bulk insert is
// open.
void fill(Database &db, Progress *progress, std::optional<qint64> only)
{
    const NumberPlan plan = db.numberPlan();
    const auto fillRows = [&](const QList<qint64> &nums) {
        QStringList claimed;
        claimed.reserve(nums.size());
        for (const qint64 num : nums)
            claimed.append(QString::number(num));
        const QString claimedList = claimed.join(u',');
        // The claimed Nums lie between the first and the last: with the range said, the server seeks them by
        // TelNormalRows also while TelNormal has no statistics yet (a bulk fill of a new register, where a
        // list of thousands of Nums is planned as most of the table and read through at each claim).
        db.exec(u"DELETE FROM TelNormal WHERE Num BETWEEN %1 AND %2 AND Num IN (%3)"_s.arg(
            claimed.constFirst(), claimed.constLast(), claimedList));
        const ReadRows rows = readRows(db, u"SELECT Num, Teleph FROM Agenstvo WHERE Num IN (%1)"_s.arg(claimedList), plan);
        const QList<QStringList> &forms = rows.forms;
        const QList<qint64> &read = rows.nums;
        if (std::all_of(forms.cbegin(), forms.cend(), [](const QStringList &f) { return f.isEmpty(); }))
            return;
        const std::unique_ptr<Engine::BulkInsert> entries =
            db.engine().bulkInsert(db, u"TelNormal"_s, {u"Number"_s, u"Num"_s});
        for (qsizetype i = 0; i < read.size(); ++i) {
            for (const QString &form : forms[i])
                entries->add({form, read[i]});
        }
        entries->finish();
    };
    if (only) {
        const QList<qint64> nums = claimStale(db, 0, only);
        if (!nums.isEmpty())
            fillRows(nums);
        return;
    }
    const qint64 total = count(db, u"SELECT count(*) FROM TelNormalStale"_s);
    if (total == 0)
        return;
    const bool reporting = progress && total >= quietRows;
    if (reporting)
        progress->begin(u"Чтение номеров телефонов в международной записи…"_s, total);
    qint64 done = 0;
    for (qint64 after = std::numeric_limits<qint64>::min();;) {
        const QList<qint64> nums = claimStale(db, after);
        if (nums.isEmpty())
            break;
        fillRows(nums);
        after = nums.last();
        done += nums.size();
        if (reporting && !progress->advance(std::min(done, total)))
            throw WorkCancelled();
    }
}

} // namespace

bool present(const Database &db)
{
    return db.hasNumberEntries();
}

} // namespace NumberEntries

using namespace NumberEntries;

void Database::fillStaleNumbers(Progress *progress)
{
    Database &db = *this;
    if (!present(db) || db.isReadOnly() || count(db, u"SELECT count(*) FROM (SELECT 1 FROM TelNormalStale LIMIT 1) t"_s) == 0)
        return;
    Database::Transaction transaction(db, Database::Transaction::Lock::Immediate,
                                      Database::Transaction::OnFailure::RollBack);
    fill(db, progress, std::nullopt);
    transaction.commit();
}

void Database::fillNumbersOf(qint64 num)
{
    Database &db = *this;
    if (!present(db) || db.isReadOnly())
        return;
    Database::Transaction transaction(db, Database::Transaction::Lock::Immediate,
                                      Database::Transaction::OnFailure::RollBack);
    fill(db, nullptr, num);
    transaction.commit();
}

QString NumberEntries::notedPlan(const Database &db)
{
    if (!present(db))
        return {};
    const std::shared_ptr<QSqlQuery> query = db.cachedStatement(u"SELECT Plan FROM TelNormalPlan"_s);
    db.execPrepared(*query, {});
    const QString plan = query->next() ? query->value(0).toString() : QString();
    query->finish();
    return plan;
}

void Database::followNumberPlan(Progress *progress)
{
    Database &db = *this;
    if (!present(db) || db.isReadOnly() || notedPlan(db) == db.numberPlan().text())
        return;
    Database::Transaction transaction(db, Database::Transaction::Lock::Immediate,
                                      Database::Transaction::OnFailure::RollBack);
    // The marks first: on a shared register this waits for the fills that hold some of them.
    db.exec(u"DELETE FROM TelNormalStale"_s);
    db.exec(u"DELETE FROM TelNormal"_s);
    db.exec(u"INSERT INTO TelNormalStale (Num) SELECT Num FROM Agenstvo WHERE true ON CONFLICT DO NOTHING"_s);
    db.exec(u"DELETE FROM TelNormalPlan"_s);
    db.exec(u"INSERT INTO TelNormalPlan (Plan) VALUES (?)"_s, {db.numberPlan().text()});
    fill(db, progress, std::nullopt);
    transaction.commit();
}

NumberEntries::Condition NumberEntries::holdingCondition(const Database &db, const QString &form)
{
    // Rows not filled yet (all of them, where the register keeps no entries for this plan) are read here.
    const UnfilledRows unfilled = unfilledRows(db);
    QStringList found;
    for (const qint64 num : unfilled.holders.value(form))
        found.append(QString::number(num));
    const QString staleRows = found.isEmpty() ? QString() : u"Num IN (%1)"_s.arg(found.join(u','));
    if (!unfilled.entriesCurrent)
        return {staleRows.isEmpty() ? u"0 = 1"_s : staleRows, {}};
    const QString filled = u"Num IN (SELECT n.Num FROM TelNormal n WHERE n.Number = ? AND NOT EXISTS "
                           "(SELECT 1 FROM TelNormalStale s WHERE s.Num = n.Num))"_s;
    return {staleRows.isEmpty() ? filled : u"(%1 OR %2)"_s.arg(filled, staleRows), {form}};
}

NumberEntries::UnfilledRows NumberEntries::unfilledRows(const Database &db)
{
    const NumberPlan plan = db.numberPlan();
    UnfilledRows unfilled;
    unfilled.entriesCurrent = present(db) && notedPlan(db) == plan.text();
    const ReadRows rows = readRows(db,
                                   unfilled.entriesCurrent
                                       ? u"SELECT s.Num, a.Teleph FROM TelNormalStale s JOIN Agenstvo a ON a.Num = s.Num "
                                         "ORDER BY s.Num"_s
                                       : u"SELECT Num, Teleph FROM Agenstvo ORDER BY Num"_s,
                                   plan, true);
    for (qsizetype i = 0; i < rows.nums.size(); ++i) {
        for (const QString &form : rows.forms[i])
            unfilled.holders[form].append(rows.nums[i]);
    }
    return unfilled;
}

QHash<QString, QList<qint64>> NumberEntries::holdingRows(const Database &db, const UnfilledRows &unfilled,
                                                         const QStringList &forms)
{
    QHash<QString, QList<qint64>> holders;
    for (const QString &form : forms) {
        if (const auto found = unfilled.holders.constFind(form); found != unfilled.holders.cend())
            holders.insert(form, found.value());
    }
    if (unfilled.entriesCurrent) {
        // Asked in lists of a few sizes, the last list filled up with its last form: few texts to prepare.
        constexpr qsizetype sizes[] = {1, 4, 16, 64, 256};
        for (qsizetype start = 0; start < forms.size();) {
            const qsizetype left = forms.size() - start;
            const qsizetype size =
                *std::find_if(std::begin(sizes), std::end(sizes) - 1, [left](qsizetype s) { return s >= left; });
            QVariantList binds;
            for (qsizetype i = 0; i < size; ++i)
                binds.append(forms[std::min(start + i, forms.size() - 1)]);
            QStringList marks(size, u"?"_s);
            const std::shared_ptr<QSqlQuery> seek = db.cachedStatement(
                u"SELECT n.Number, n.Num FROM TelNormal n WHERE n.Number IN (%1) AND NOT EXISTS "
                "(SELECT 1 FROM TelNormalStale s WHERE s.Num = n.Num)"_s.arg(marks.join(u',')));
            db.execPrepared(*seek, binds);
            while (seek->next())
                holders[seek->value(0).toString()].append(seek->value(1).toLongLong());
            seek->finish();
            start += std::min(size, left);
        }
    }
    for (QList<qint64> &nums : holders) {
        std::sort(nums.begin(), nums.end());
        nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
    }
    return holders;
}
