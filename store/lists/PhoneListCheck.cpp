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
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 numbersFileLimit = 64 << 20;
// Numbers a thread of FormReaders takes at a time.
constexpr qsizetype formsAtOnce = 64;
// The threads FormReaders starts at most, and the numbers that make one worth starting.
constexpr unsigned readersAtMost = 4;
constexpr qsizetype formsPerReader = 512;

// Reads numbers into their international form on threads of its own while the check seeks by the typed
// rule: the phone number library takes as long to read a number as a seek takes. Destroyed before the
// forms were asked for, it stops its threads.
class FormReaders
{
public:
    FormReaders(const QStringList &numbers, const NumberPlan &plan)
        : m_numbers(numbers), m_plan(plan), m_forms(numbers.size())
    {
        QString *forms = m_forms.data();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const qsizetype threads =
            std::clamp<qsizetype>(numbers.size() / formsPerReader, 1, std::min(cores, readersAtMost));
        for (qsizetype t = 0; t < threads; ++t)
            m_threads.emplace_back([this, forms] { read(forms); });
    }
    ~FormReaders()
    {
        m_stop = true;
        join();
    }
    // The form of each number at its place, empty for one that is no valid number; waits for the threads.
    const QList<QString> &forms()
    {
        join();
        return m_forms;
    }

private:
    void read(QString *forms)
    {
        for (qsizetype start = 0; !m_stop && (start = m_next.fetch_add(formsAtOnce)) < m_numbers.size();) {
            for (qsizetype i = start; i < std::min(start + formsAtOnce, m_numbers.size()); ++i)
                forms[i] = NormalNumber(m_numbers[i], m_plan);
        }
    }
    void join()
    {
        for (std::thread &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

    const QStringList &m_numbers;
    const NumberPlan m_plan;
    QList<QString> m_forms;
    std::atomic<bool> m_stop = false;
    std::atomic<qsizetype> m_next = 0;
    std::vector<std::thread> m_threads;
};

// The register row of this Num, or one of Num 0 where there is none.
CheckedRow rowOf(const Database &db, qint64 num)
{
    const std::shared_ptr<QSqlQuery> query =
        db.cachedStatement(u"SELECT Teleph, Status, Name FROM Agenstvo WHERE Num = ?"_s);
    db.execPrepared(*query, {num});
    CheckedRow row;
    if (query->next())
        row = {num, query->value(0).toString(), query->value(1).toString(), query->value(2).toString()};
    query->finish();
    return row;
}

// Adds the rows of `nums` that `rows` (in Num order) lacks, keeping the order; `read` keeps the rows read.
void addRows(const Database &db, QList<CheckedRow> &rows, const QList<qint64> &nums,
             QHash<qint64, CheckedRow> &read)
{
    const qsizetype known = rows.size();
    for (const qint64 num : nums) {
        const auto same = [num](const CheckedRow &row) { return row.num == num; };
        if (std::any_of(rows.cbegin(), rows.cbegin() + known, same))
            continue;
        auto found = read.constFind(num);
        if (found == read.cend())
            found = read.insert(num, rowOf(db, num));
        if (found->num != 0)
            rows.append(*found);
    }
    const auto byNum = [](const CheckedRow &a, const CheckedRow &b) { return a.num < b.num; };
    if (rows.size() > known)
        std::sort(rows.begin(), rows.end(), byNum);
}

// Adds to each number's rows those holding it in international form (`forms` at the numbers' places).
void addHolders(const Database &db, QList<CheckedNumber> &checked, const QList<QString> &forms)
{
    QStringList asked;
    for (const QString &form : forms) {
        if (!form.isEmpty())
            asked.append(form);
    }
    asked.removeDuplicates();
    const QHash<QString, QList<qint64>> holders =
        NumberEntries::holdingRows(db, NumberEntries::unfilledRows(db), asked);
    QHash<qint64, CheckedRow> read;
    for (qsizetype i = 0; i < checked.size(); ++i) {
        if (const auto found = holders.constFind(forms[i]); found != holders.cend())
            addRows(db, checked[i].rows, found.value(), read);
    }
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
    std::optional<FormReaders> readers;
    if (matching == NumberMatching::AnyForm)
        readers.emplace(numbers, db.numberPlan());
    EntryLookup lookup(db);
    Database::Transaction reading(db, Database::Transaction::Lock::Deferred);
    const CheckedNumber *previous = nullptr;
    for (qsizetype done = 0; done < order.size(); ++done) {
        CheckedNumber &number = checked[order[done]];
        if (previous && previous->typedKey == number.typedKey) {
            number.rows = previous->rows;
        } else {
            for (const EntryLookup::Row &row : lookup.matching(number.typedKey))
                number.rows.append({row.num, row.phones, row.status, row.name});
        }
        previous = &number;
        if (progress && done % 256 == 255 && !progress->advance(done + 1))
            throw WorkCancelled();
    }
    if (readers)
        addHolders(db, checked, readers->forms());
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
