#include "store/register/SharedNumbers.h"

#include "store/Database.h"
#include "store/engine/Dialect.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/Progress.h"
#include "store/register/EntryLookup.h"
#include "store/StoreError.h"

#include <algorithm>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

using Holders = QHash<QString, QList<qint64>>;

constexpr qint64 rowsBetweenLooks = 4096;
constexpr qint64 steps = 3; // the international forms, the typed entries, the order
constexpr qsizetype rowsAtOnce = 500;

void look(Progress *progress, qint64 step)
{
    if (progress && !progress->advance(step))
        throw WorkCancelled();
}

// Runs a query of a number and a Num, adding each Num to the holders of its number.
void readHolders(const Database &db, const QString &sql, const QVariantList &binds, Holders &holders,
                 Progress *progress, qint64 step)
{
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, binds);
    for (qint64 read = 1; query.next(); ++read) {
        holders[query.value(0).toString()].append(query.value(1).toLongLong());
        if (read % rowsBetweenLooks == 0)
            look(progress, step);
    }
}

// The numbers in international form that rows hold, grouped: those of two or more filled rows, and
// those of rows whose entries are not filled (stale, or all of them where the register keeps none for
// this plan), read here, with the filled rows holding the same.
Holders formHolders(const Database &db, Progress *progress)
{
    const NumberEntries::UnfilledRows notFilled = NumberEntries::unfilledRows(db);
    const bool current = notFilled.entriesCurrent;
    const Holders &unfilled = notFilled.holders;
    Holders holders;
    if (current) {
        // Entries of a stale row are left out, should any be there.
        const auto filled = [&](const QString &alias) {
            return unfilled.isEmpty()
                       ? u"1 = 1"_s
                       : u"NOT EXISTS (SELECT 1 FROM TelNormalStale s WHERE s.Num = %1.Num)"_s.arg(alias);
        };
        readHolders(db,
                    u"SELECT n.Number, n.Num FROM (SELECT Number FROM TelNormal t WHERE %1 GROUP BY Number "
                    "HAVING count(*) > 1) g JOIN TelNormal n ON n.Number = g.Number WHERE %2"_s.arg(
                        filled(u"t"_s), filled(u"n"_s)),
                    {}, holders, progress, 0);
        for (auto it = unfilled.cbegin(); it != unfilled.cend(); ++it) {
            if (!holders.contains(it.key())) {
                readHolders(
                    db, u"SELECT Number, Num FROM TelNormal n WHERE Number = ? AND %1"_s.arg(filled(u"n"_s)),
                    {it.key()}, holders, progress, 0);
            }
        }
    }
    for (auto it = unfilled.cbegin(); it != unfilled.cend(); ++it)
        holders[it.key()].append(it.value());
    return holders;
}

// The entries of phone keys that two or more rows have and that are no valid number. A piece of a phone
// field that is a valid number is one in the key too, which only drops the digit separators, and gives its
// form in each row holding it: an entry is read with the phone number library only when each of its rows
// holds a shared form.
QList<SharedNumber> sharedEntries(const Database &db, const QSet<qint64> &holdingForms, Progress *progress)
{
    QList<std::pair<QString, qint64>> pairs;
    const QString statement = db.dialect().sharedEntriesStatement();
    QSqlQuery rows = db.prepare(statement.isEmpty() ? u"SELECT TelNoSpase, Num FROM Agenstvo"_s : statement);
    db.execPrepared(rows, {});
    for (qint64 read = 1; rows.next(); ++read) {
        if (statement.isEmpty()) {
            for (const QString &entry : KeyEntries(rows.value(0).toString()))
                pairs.append({entry, rows.value(1).toLongLong()});
        } else {
            pairs.append({rows.value(0).toString(), rows.value(1).toLongLong()});
        }
        if (read % rowsBetweenLooks == 0)
            look(progress, 1);
    }
    // In entry order, each entry's rows in Num order.
    if (!std::is_sorted(pairs.cbegin(), pairs.cend()))
        std::sort(pairs.begin(), pairs.end());
    QList<SharedNumber> entries;
    for (const auto &[entry, num] : std::as_const(pairs)) {
        if (entries.isEmpty() || entries.last().number != entry)
            entries.append({entry, {}});
        entries.last().nums.append(num);
    }
    const auto noneOrNumber = [&](const SharedNumber &entry) {
        if (entry.nums.size() < 2)
            return true;
        const bool mayBeNumber = std::all_of(entry.nums.cbegin(), entry.nums.cend(),
                                             [&](qint64 num) { return holdingForms.contains(num); });
        return mayBeNumber && !NormalNumber(entry.number, db.numberPlan()).isEmpty();
    };
    entries.removeIf(noneOrNumber);
    return entries;
}

} // namespace

QList<SharedNumber> SharedNumbers(Database &db, Progress *progress)
{
    if (!db.isReadOnly())
        db.fillStaleNumbers(progress);
    if (progress)
        progress->begin(u"Поиск номеров у нескольких записей…"_s, steps);
    const auto byNumber = [](const SharedNumber &a, const SharedNumber &b) { return a.number < b.number; };
    QList<SharedNumber> shared;
    {
        Database::Transaction snapshot(db, Database::Transaction::Lock::Snapshot,
                                       Database::Transaction::OnFailure::RollBack);
        const Holders forms = formHolders(db, progress);
        QSet<qint64> holdingForms;
        for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
            QList<qint64> nums = it.value();
            std::sort(nums.begin(), nums.end());
            nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
            if (nums.size() > 1) {
                holdingForms.unite(QSet<qint64>(nums.cbegin(), nums.cend()));
                shared.append({it.key(), nums});
            }
        }
        std::sort(shared.begin(), shared.end(), byNumber);
        look(progress, 1);
        const qsizetype formCount = shared.size();
        shared.append(sharedEntries(db, holdingForms, progress));
        snapshot.commit();
        std::inplace_merge(shared.begin(), shared.begin() + formCount, shared.end(), byNumber);
    }
    look(progress, 2);
    // An entry that reads as a form and is listed as one (a key behind its phones) is one number.
    QList<SharedNumber> merged;
    merged.reserve(shared.size());
    for (SharedNumber &number : shared) {
        if (merged.isEmpty() || merged.last().number != number.number) {
            merged.append(std::move(number));
            continue;
        }
        QList<qint64> &nums = merged.last().nums;
        nums.append(number.nums);
        std::sort(nums.begin(), nums.end());
        nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
    }
    look(progress, steps);
    return merged;
}

QList<SharedRow> SharedRows(const Database &db, const QList<qint64> &nums)
{
    QHash<qint64, SharedRow> found;
    for (qsizetype from = 0; from < nums.size(); from += rowsAtOnce) {
        const QList<qint64> some = nums.mid(from, rowsAtOnce);
        QStringList marks;
        QVariantList binds;
        for (const qint64 num : some) {
            marks.append(u"?"_s);
            binds.append(num);
        }
        QSqlQuery query = db.prepare(
            u"SELECT Num, Teleph, Status, Name FROM Agenstvo WHERE Num IN (%1)"_s.arg(marks.join(u',')));
        db.execPrepared(query, binds);
        while (query.next()) {
            const qint64 num = query.value(0).toLongLong();
            found.insert(
                num, {num, query.value(1).toString(), query.value(2).toString(), query.value(3).toString()});
        }
    }
    QList<SharedRow> rows;
    for (const qint64 num : nums) {
        const auto it = found.constFind(num);
        if (it != found.cend())
            rows.append(*it);
    }
    return rows;
}
