/*
 * Reads a CSV file into register rows, or tells beforehand what such a reading would do.
 * PreviewList guesses the format and columns from the start of the file, and the caller passes the
 * settled choice back in an ImportRequest. ScanList and ImportList then run the same ImportRun,
 * with writing off or on, so both judge records by the same steps. Each record is refused, skipped
 * as a duplicate or added, and the added ones are remembered so that later lines can be matched
 * against them.
 */
#include "store/lists/ListImport.h"

#include "store/Database.h"
#include "store/lists/CsvReader.h"
#include "store/lists/ListEncoding.h"
#include "store/numbers/NormalNumbers.h"
#include "store/numbers/NumberEntries.h"
#include "store/PhoneRules.h"
#include "store/Progress.h"
#include "store/RegisterChanges.h"
#include "store/register/EntryLookup.h"
#include "store/register/RowBatch.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QFile>
#include <QHash>
#include <QSqlQuery>
#include <QStringDecoder>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// 65536 bytes from the start serve both the text check and the guesses; a NUL byte further on is
// caught field by field in FieldDecoder.
constexpr qint64 sampleBytes = 1 << 16;

QFile &openList(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(u"Файл %1 не открывается: %2"_s.arg(file.fileName(), file.errorString()));
    return file;
}

// A file that is empty or holds a NUL byte at its start is no list.
QByteArray textSample(QFile &file)
{
    // Peeking leaves the position at the start, so a CsvReader set on the same file afterwards
    // still gets the first record.
    const QByteArray sample = file.peek(sampleBytes);
    if (sample.isEmpty() && file.atEnd())
        throw StoreError(u"Файл %1 пуст."_s.arg(file.fileName()));
    if (sample.contains('\0'))
        throw StoreError(u"Файл %1 не является текстовым: это не таблица CSV."_s.arg(file.fileName()));
    return sample;
}

// The separator that divides the first lines most evenly into the most fields.
char guessSeparator(const QByteArray &sample)
{
    const char candidates[] = {'\t', ';', ','};
    char best = ',';
    qint64 bestScore = -1;
    for (const char separator : candidates) {
        QList<int> counts;
        int count = 0;
        bool quoted = false;
        for (const char c : sample) {
            // A doubled quote inside a quoted field flips the state twice and so changes nothing;
            // separators and line breaks within quotes are not counted.
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && c == separator)
                ++count;
            else if (!quoted && c == '\n') {
                counts.append(count);
                count = 0;
                if (counts.size() == 50)
                    break;
            }
        }
        // The unended last line counts if it has separators, or if it is the only line; otherwise
        // a file ending in a line break would add a false line of none.
        if (count > 0 || counts.isEmpty())
            counts.append(count);
        QHash<int, int> frequency;
        for (const int n : counts)
            ++frequency[n];
        int mode = 0;
        for (auto it = frequency.cbegin(); it != frequency.cend(); ++it) {
            if (it.key() > 0 && (mode == 0 || it.value() > frequency.value(mode)))
                mode = it.key();
        }
        if (mode == 0)
            continue;
        // Agreeing lines weigh first, the number of separators second: 10 lines with 3 semicolons
        // give 10003 and beat 9 lines with 5 commas, 9005. On equal scores the earlier candidate
        // stays, and a sample without any of them gives the comma.
        const qint64 score = qint64(frequency.value(mode)) * 1000 + mode;
        if (score > bestScore) {
            bestScore = score;
            best = separator;
        }
    }
    return best;
}

// Decodes the fields of records in one encoding and tells of bytes that are not of it.
class FieldDecoder
{
public:
    // Stateless makes each field stand alone: a multi-byte character cut off at the end of a field
    // is an error there, not carried into the next field.
    explicit FieldDecoder(const QByteArray &encoding)
        : m_decoder(encoding.constData(), QStringConverter::Flag::Stateless), m_name(encoding)
    {
        if (!m_decoder.isValid())
            throw StoreError(u"Кодировка %1 не поддерживается."_s.arg(QString::fromLatin1(encoding)));
    }
    // Gives nullopt and sets `refusal` when the bytes cannot be taken as text; on success
    // `refusal` is left untouched, so callers start with it empty.
    std::optional<QString> operator()(const QByteArray &bytes, QString &refusal)
    {
        if (bytes.contains('\0')) {
            refusal = u"в поле есть нулевой байт: строка не текстовая"_s;
            return std::nullopt;
        }
        // A null field stays a null text and an empty one stays empty but not null, the
        // distinction the export makes between nothing and "".
        if (bytes.isEmpty())
            return bytes.isNull() ? QString() : QString::fromLatin1("", 0);
        QString text = m_decoder(bytes);
        if (m_decoder.hasError()) {
            // The error would otherwise stay set and refuse the good fields that follow.
            m_decoder.resetState();
            refusal = u"текст не в кодировке %1"_s.arg(QString::fromLatin1(m_name));
            return std::nullopt;
        }
        return text;
    }

private:
    QStringDecoder m_decoder;
    QByteArray m_name;
};

// For showing only: a field that does not decode becomes a null text in its place, so the later
// columns do not shift, and its reason is dropped.
QStringList decodedFields(FieldDecoder &decode, const CsvReader::Record &record)
{
    QStringList fields;
    for (const QByteArray &bytes : record.fields) {
        QString refusal;
        fields.append(decode(bytes, refusal).value_or(QString()));
    }
    return fields;
}

// A record the reader refused is not empty even when its fields are, so it goes on to take() and
// is reported.
bool isEmptyRecord(const CsvReader::Record &record)
{
    for (const QByteArray &field : record.fields) {
        if (!field.isEmpty())
            return false;
    }
    return record.refusal.isEmpty();
}

// Makes header names comparable: case, spaces and full stops do not count, so "Имя / Название"
// meets "имя/название".
QString normalisedName(const QString &name)
{
    QString folded = TextFold::caseFolded(name.trimmed());
    folded.remove(u' ');
    folded.remove(u'.');
    return folded;
}

// One pass over one file: the report and the remembered lines build up as it goes, so each scan or
// import makes its own. The database and the request are held by reference and must outlive it.
class ImportRun
{
public:
    ImportRun(Database &db, const ImportRequest &request, Progress *progress, bool write)
        : m_db(db), m_request(request), m_progress(progress), m_write(write), m_lookup(db)
    {
    }
    ImportReport run();

private:
    void readStatuses();
    void take(const CsvReader::Record &record, RowBatch *batch);
    void refuse(qint64 line, const QString &reason);
    std::optional<ListDuplicate> duplicateOf(qint64 line, const RegisterRow &row, const QStringList &entries);
    RegisterRow registerRow(qint64 num) const;

    Database &m_db;
    const ImportRequest &m_request;
    Progress *m_progress;
    bool m_write;
    EntryLookup m_lookup;
    ImportReport m_report;
    std::optional<FieldDecoder> m_decode;
    // Statuses already in stat, and those this run has put there.
    QSet<QString> m_statuses;
    QHash<QString, qint64> m_fileEntries; // entry -> the first line of the file that has it
    // Keyed by line; holds the rows that m_fileEntries points to, so that a duplicate can show the
    // earlier row in full.
    QHash<qint64, RegisterRow> m_fileRows;
    // The highest Num before this run; a row above it was added by the run itself.
    qint64 m_lastNumBefore = 0;
    NumberEntries::UnfilledRows m_unfilled; // as they were before the first row was added
};

// Must run before the first row is added, or rows of this import would pass for older ones. An
// empty register gives 0.
void ImportRun::readStatuses()
{
    QSqlQuery query = m_db.prepare(u"SELECT Status FROM stat"_s);
    m_db.execPrepared(query, {});
    while (query.next())
        m_statuses.insert(query.value(0).toString());
    QSqlQuery last = m_db.prepare(u"SELECT coalesce(max(Num), 0) FROM Agenstvo"_s);
    m_db.execPrepared(last, {});
    m_lastNumBefore = last.next() ? last.value(0).toLongLong() : 0;
}

// Each refusal is counted but only the first 10000 are kept, so `skipped` may exceed the length of
// the list.
void ImportRun::refuse(qint64 line, const QString &reason)
{
    ++m_report.skipped;
    if (m_report.refused.size() < ImportReport::refusalsKept)
        m_report.refused.append({line, reason});
}

// The first match wins: for each entry the earlier lines of the file, then the register, and only
// after all entries the international forms. Of earlierLine and existingNum, the one that does not
// apply is 0.
std::optional<ListDuplicate> ImportRun::duplicateOf(qint64 line, const RegisterRow &row, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (const auto earlier = m_fileEntries.constFind(entry); earlier != m_fileEntries.cend())
            return ListDuplicate{line, row, 0, earlier.value(), m_fileRows.value(earlier.value())};
        for (const EntryLookup::Row &found : m_lookup.matching(entry)) {
            // While writing, the lookup may also meet rows just imported. With 500 as the highest
            // Num before, a found row 501 is passed over here, so a scan and an import report the
            // same kind of match.
            if (found.num <= m_lastNumBefore)
                return ListDuplicate{line, row, found.num, 0, {found.phones, found.status, found.name, found.address}};
        }
    }
    if (m_request.matching != NumberMatching::AnyForm)
        return std::nullopt;
    const QStringList forms = NormalNumbers(row.phones, m_db.numberPlan());
    if (forms.isEmpty())
        return std::nullopt;
    const QHash<QString, QList<qint64>> holders = NumberEntries::holdingRows(m_db, m_unfilled, forms);
    for (const QString &form : forms) {
        const QList<qint64> nums = holders.value(form);
        // Testing the first Num alone is enough as long as holdingRows gives them in ascending
        // order. Forms are compared with register rows only, not between lines of the file.
        if (!nums.isEmpty() && nums.first() <= m_lastNumBefore)
            return ListDuplicate{line, row, nums.first(), 0, registerRow(nums.first())};
    }
    return std::nullopt;
}

RegisterRow ImportRun::registerRow(qint64 num) const
{
    const std::shared_ptr<QSqlQuery> query =
        m_db.cachedStatement(u"SELECT Teleph, Status, Name, Address FROM Agenstvo WHERE Num = ?"_s);
    m_db.execPrepared(*query, {num});
    RegisterRow row;
    if (query->next())
        row = {query->value(0).toString(), query->value(1).toString(), query->value(2).toString(), query->value(3).toString()};
    // The cached statement is used again for the next duplicate, so it is released once the values
    // are copied out. A Num that is not found gives an empty row.
    query->finish();
    return row;
}

// Settles one record. Without a batch it makes the same decisions and counts but stores nothing in
// the register.
void ImportRun::take(const CsvReader::Record &record, RowBatch *batch)
{
    if (!record.refusal.isEmpty())
        return refuse(record.line, record.refusal);
    const ListColumns &columns = m_request.columns;
    QString refusal;
    // A column that is unset or beyond the end of a short record gives a null text. After the
    // first refusal the other fields are not decoded, so the reason reported is that of the first
    // bad one.
    const auto field = [&](int column) -> QString {
        if (column < 0 || column >= record.fields.size() || !refusal.isEmpty())
            return {};
        return (*m_decode)(record.fields[column], refusal).value_or(QString());
    };
    const RegisterRow row{field(columns.phones), field(columns.status), field(columns.name), field(columns.address)};
    if (!refusal.isEmpty())
        return refuse(record.line, refusal);
    // All lacking fields are gathered into one reason; the address is not required.
    QStringList lacking;
    if (row.phones.trimmed().isEmpty())
        lacking.append(u"телефона"_s);
    if (row.status.trimmed().isEmpty())
        lacking.append(u"статуса"_s);
    if (row.name.trimmed().isEmpty())
        lacking.append(u"имени/названия"_s);
    if (!lacking.isEmpty())
        return refuse(record.line, u"нет %1"_s.arg(lacking.join(u", "_s)));

    const QStringList entries = KeyEntries(StripDigitSeparators(row.phones));
    if (const std::optional<ListDuplicate> duplicate = duplicateOf(record.line, row, entries)) {
        ++m_report.duplicates;
        if (m_report.duplicateRows.size() < ImportReport::duplicatesKept)
            m_report.duplicateRows.append(*duplicate);
        // Equal means skip. With addDuplicates false, an unlisted line compares false with false
        // and is skipped, while a line in `flipped` compares false with true and is added; with
        // addDuplicates true it is the reverse. The lines are those of the scan, so the file must
        // not change in between.
        if (m_request.addDuplicates == m_request.flipped.contains(record.line)) {
            ++m_report.skipped;
            return;
        }
    }
    if (batch) {
        // The set is updated with the insert, so a new status met on many lines joins stat once.
        if (!m_statuses.contains(row.status)) {
            m_db.exec(u"INSERT INTO stat (Status, StatusKey) VALUES (?, ?)"_s, {row.status, TextFold::sortKey(row.status)});
            m_statuses.insert(row.status);
        }
        batch->add(row, RowBatch::Empty::Kept);
    }
    // In a scan this counts the rows that would be added.
    ++m_report.added;
    bool kept = false;
    for (const QString &entry : entries) {
        // The first line to have an entry keeps it. Skipped duplicates never get here, so later
        // lines are not matched against rows that were left out.
        if (!m_fileEntries.contains(entry)) {
            m_fileEntries.insert(entry, record.line);
            kept = true;
        }
    }
    if (kept)
        m_fileRows.insert(record.line, row);
}

ImportReport ImportRun::run()
{
    QFile file(m_request.path);
    openList(file);
    // Called for its refusals alone: an empty or binary file stops here, before a transaction is
    // begun.
    textSample(file);
    // take() dereferences the decoder, so it is made before the first record; an unsupported
    // encoding also ends the run here.
    m_decode.emplace(m_request.format.encoding);
    const qint64 size = file.size();
    if (m_progress)
        m_progress->begin(m_write ? u"Импорт из файла…"_s : u"Проверка файла…"_s, size);
    std::optional<Database::Transaction> transaction;
    std::optional<RowBatch> batch;
    if (m_write) {
        transaction.emplace(m_db, Database::Transaction::Lock::Immediate, Database::Transaction::OnFailure::RollBack);
        // Declared after the transaction, the batch is destroyed before it when an exception
        // leaves this function.
        batch.emplace(m_db);
    }
    readStatuses();
    if (m_request.matching == NumberMatching::AnyForm)
        m_unfilled = NumberEntries::unfilledRows(m_db);
    CsvReader reader(file, m_request.format.separator);
    CsvReader::Record record;
    bool first = true;
    while (reader.next(record)) {
        // Only the very first record can be the header, even if it is blank; it is neither counted
        // nor checked.
        if (std::exchange(first, false) && m_request.format.header)
            continue;
        if (isEmptyRecord(record))
            continue;
        ++m_report.records;
        take(record, batch ? &*batch : nullptr);
        if (m_progress && m_report.records % 512 == 0 && !m_progress->advance(reader.bytesRead()))
            throw WorkCancelled();
    }
    // next() also ends the loop on a read error, so this test must precede the commits, or the
    // part read so far would be imported as the whole file.
    if (reader.failed())
        throw StoreError(u"Ошибка чтения файла %1: %2"_s.arg(file.fileName(), file.errorString()));
    if (m_progress && !m_progress->advance(size))
        throw WorkCancelled();
    if (m_write) {
        // The batch finishes first, so that its rows are part of the transaction committed next.
        batch->commit();
        transaction->commit();
    }
    return m_report;
}

} // namespace

// Columns whose names are not known are passed over, and fields no column names stay -1.
ListColumns ColumnsNamed(const QStringList &header)
{
    static const QStringList phones{u"телефоны"_s, u"телефон"_s, u"тел"_s, u"teleph"_s, u"phone"_s, u"phones"_s};
    static const QStringList statuses{u"статус"_s, u"status"_s};
    static const QStringList names{u"имя/название"_s, u"имя"_s, u"название"_s, u"name"_s, u"имя/наименование"_s};
    static const QStringList addresses{u"адрес"_s, u"address"_s, u"дрinform"_s, u"дринформ"_s, u"примечание"_s,
                                       u"информация"_s};
    ListColumns columns;
    for (int i = 0; i < header.size(); ++i) {
        const QString name = normalisedName(header[i]);
        int *slot = phones.contains(name)      ? &columns.phones
                    : statuses.contains(name)  ? &columns.status
                    : names.contains(name)     ? &columns.name
                    : addresses.contains(name) ? &columns.address
                                               : nullptr;
        // The first column with a fitting name wins: with "Телефон" and "Тел." both present, the
        // left one holds the phones.
        if (slot && *slot < 0)
            *slot = i;
    }
    return columns;
}

ListPreview PreviewList(const QString &path, const ListFormat &format, int records)
{
    QFile file(path);
    openList(file);
    textSample(file);
    FieldDecoder decode(format.encoding);
    ListPreview preview;
    preview.format = format;
    CsvReader reader(file, format.separator);
    CsvReader::Record record;
    // The three lists grow together, so one index gives a record, its line and its refusal. The
    // count is tested first, so no record is read beyond those asked for.
    while (preview.records.size() < records && reader.next(record)) {
        preview.records.append(decodedFields(decode, record));
        preview.lines.append(record.line);
        preview.refusals.append(record.refusal);
    }
    if (!preview.records.isEmpty())
        preview.columns = ColumnsNamed(preview.records.first());
    return preview;
}

ListPreview PreviewList(const QString &path, int records)
{
    QFile file(path);
    openList(file);
    const QByteArray sample = textSample(file);
    file.close();
    ListFormat format;
    format.encoding = ListEncoding::detect(sample);
    format.separator = guessSeparator(sample);
    // Provisional: the other PreviewList does not look at it, and it is settled below from the
    // names found.
    format.header = false;
    ListPreview preview = PreviewList(path, format, records);
    const ListColumns named = preview.columns;
    const int found = (named.phones >= 0) + (named.status >= 0) + (named.name >= 0) + (named.address >= 0);
    // One known name may be chance in a data row, so two are needed: "Телефон;Имя;Город" is a
    // header. Otherwise the first four columns are taken in the order phones, status, name,
    // address.
    preview.format.header = found >= 2;
    if (!preview.format.header)
        preview.columns = {0, 1, 2, 3};
    return preview;
}

ImportReport ScanList(Database &db, const ImportRequest &request, Progress *progress)
{
    return ImportRun(db, request, progress, false).run();
}

ImportReport ImportList(Database &db, const ImportRequest &request, Progress *progress)
{
    db.followServer();
    if (db.isReadOnly())
        throw StoreError(db.readOnlyNote() + u": импорт невозможен."_s);
    const ImportReport report = ImportRun(db, request, progress, true).run();
    // Told after run() has returned, thus after the commit, so listeners that reread the register
    // find the new rows.
    if (report.added > 0)
        emit db.registerChanges().changed();
    return report;
}
