#include "store/lists/PhoneListCheck.h"

#include "store/Database.h"
#include "store/lists/CsvWriter.h"
#include "store/lists/ListEncoding.h"
#include "store/lists/ListExport.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/register/EntryLookup.h"
#include "store/StoreError.h"
#include "store/WholeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 numbersFileLimit = 64 << 20;
// Numbers read into their international form at a time, between two questions to the progress.
constexpr qsizetype formsAtOnce = 4096;
// A thread reads no fewer numbers than this: starting one costs more than reading a few.
constexpr qsizetype formsPerThread = 256;

// The international forms of the numbers order[first, last) name, into `forms` at the same places, on
// several threads: the phone number library takes as long to read a number as a seek takes.
void readForms(const QStringList &numbers, const QList<qsizetype> &order, qsizetype first, qsizetype last,
               const NumberPlan &plan, QString *forms)
{
    const auto read = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            forms[order[i]] = NormalNumber(numbers[order[i]], plan);
    };
    const qsizetype cores = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype threads = std::clamp<qsizetype>((last - first) / formsPerThread, 1, cores);
    const qsizetype share = (last - first + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (qsizetype start = first + share; start < last; start += share)
        helpers.emplace_back(read, start, std::min(last, start + share));
    read(first, std::min(last, first + share));
    for (std::thread &helper : helpers)
        helper.join();
}

// Adds the rows of `nums` that `rows` (in Num order) lacks, keeping the order.
void addRows(const Database &db, QList<CheckedRow> &rows, const QList<qint64> &nums)
{
    const qsizetype known = rows.size();
    for (const qint64 num : nums) {
        const auto same = [num](const CheckedRow &row) { return row.num == num; };
        if (std::any_of(rows.cbegin(), rows.cbegin() + known, same))
            continue;
        const std::shared_ptr<QSqlQuery> row = db.cachedStatement(u"SELECT Teleph, Status, Name FROM Agenstvo WHERE Num = ?"_s);
        db.execPrepared(*row, {num});
        if (row->next())
            rows.append({num, row->value(0).toString(), row->value(1).toString(), row->value(2).toString()});
        row->finish();
    }
    if (rows.size() > known)
        std::sort(rows.begin(), rows.end(), [](const CheckedRow &a, const CheckedRow &b) { return a.num < b.num; });
}

} // namespace

QString ReadNumberList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(u"Файл %1 не открывается: %2"_s.arg(path, file.errorString()));
    if (file.size() > numbersFileLimit)
        throw StoreError(u"Файл %1 слишком велик для списка номеров."_s.arg(path));
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        throw StoreError(u"Файл %1 не является текстовым."_s.arg(path));
    QStringDecoder decoder(ListEncoding::detect(bytes.left(1 << 16)).constData());
    return decoder(bytes);
}

QStringList SplitNumberList(const QString &text)
{
    static const QRegularExpression separators(u"[\\r\\n,]"_s);
    QStringList numbers;
    for (const QString &piece : text.split(separators)) {
        if (!TrimControl(piece).isEmpty())
            numbers.append(TrimControl(piece).toString());
    }
    return numbers;
}

QList<CheckedNumber> CheckPhoneList(Database &db, const QStringList &numbers, Progress *progress,
                                    NumberMatching matching)
{
    QList<CheckedNumber> checked(numbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        checked[i].number = numbers[i];
        checked[i].typedKey = TrimControl(StripDigitSeparators(numbers[i])).toString();
    }
    // Looked up in the order of their keys, so that neighbouring seeks read neighbouring pages; the same
    // key is looked up once.
    QList<QString> entries(numbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i)
        entries[i] = LongestEntry(checked[i].typedKey);
    QList<qsizetype> order(numbers.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::tie(entries[a], checked[a].typedKey) < std::tie(entries[b], checked[b].typedKey);
    });
    if (progress)
        progress->begin(u"Проверка списка номеров…"_s, numbers.size());
    EntryLookup lookup(db);
    Database::Transaction reading(db, Database::Transaction::Lock::Deferred);
    const bool anyForm = matching == NumberMatching::AnyForm;
    QList<QString> forms(numbers.size());
    NumberEntries::UnfilledRows unfilled;
    if (anyForm)
        unfilled = NumberEntries::unfilledRows(db);
    qsizetype previous = -1;
    for (qsizetype done = 0; done < order.size(); ++done) {
        if (anyForm && done % formsAtOnce == 0)
            readForms(numbers, order, done, std::min(done + formsAtOnce, order.size()), db.numberPlan(), forms.data());
        const qsizetype at = order[done];
        CheckedNumber &number = checked[at];
        if (previous >= 0 && checked[previous].typedKey == number.typedKey && forms[previous] == forms[at]) {
            number.rows = checked[previous].rows;
        } else {
            for (const EntryLookup::Row &row : lookup.matching(number.typedKey))
                number.rows.append({row.num, row.phones, row.status, row.name});
            if (!forms[at].isEmpty())
                addRows(db, number.rows, NumberEntries::holdingRows(db, unfilled, forms[at]));
        }
        previous = at;
        if (progress && done % 256 == 255 && !progress->advance(done + 1))
            throw WorkCancelled();
    }
    reading.commit();
    if (progress)
        progress->advance(numbers.size());
    return checked;
}

void WriteCheckedList(const QString &path, const QList<QStringList> &lines)
{
    WholeFile file(path);
    CsvWriter csv(file, ListEncoding::utf8, ListExport::fieldSeparator);
    for (const QStringList &line : lines) {
        // The check's file tells no empty text from a missing one, and writes what UTF-8 cannot hold as
        // QString::toUtf8 writes it.
        QStringList cells;
        for (const QString &cell : line) {
            QStringDecoder asUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            const QString text = asUtf8(cell.toUtf8());
            cells.append(text.isEmpty() ? QString() : text);
        }
        csv.record(cells);
    }
    csv.flush();
    file.commit();
}
