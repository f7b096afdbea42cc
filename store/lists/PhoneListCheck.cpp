#include "store/lists/PhoneListCheck.h"

#include "store/Database.h"
#include "store/lists/CsvWriter.h"
#include "store/lists/ListEncoding.h"
#include "store/lists/ListExport.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/register/EntryLookup.h"
#include "store/StoreError.h"
#include "store/WholeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <numeric>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 numbersFileLimit = 64 << 20;
}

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

QList<CheckedNumber> CheckPhoneList(Database &db, const QStringList &numbers, Progress *progress)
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
