/*
 * Builds a register row's past from its present values and the entries of AgenstvoHistory, and
 * puts old values back through a TableView. versionsOf() starts with the row in Agenstvo, then
 * walks its entries from the newest, each entry giving one older version and also the time and
 * author of the version above it. A return to the register is an entry holding OldNum:
 * versionsOf() follows it to the row's former Num, and deletedRows() leaves out the rows it names.
 * Columns are selected and read back in the order of HistoryTables::fields(), so valueColumns(),
 * valuesAt() and the index arithmetic after them must change together.
 */
#include "store/history/RowHistory.h"

#include "store/Database.h"
#include "store/engine/Dialect.h"
#include "store/engine/HistoryTables.h"
#include "store/PhoneRules.h"
#include "store/StoreError.h"
#include "store/TextFold.h"
#include "store/views/TableView.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A text as the statement read it with Dialect::wholeText: the text, or the bytes of its UTF-8.
QString wholeValue(const QVariant &value)
{
    // ConvertInitialBom keeps a leading U+FEFF as a character of the text. Without it the decoder
    // would drop it, and the value would differ from the one stored.
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(value.toByteArray());
}

// The prefix is put before each field name, such as "h." where a statement joins the table to
// itself in a subquery.
QString valueColumns(const Dialect &dialect, const QString &prefix = {})
{
    QStringList columns;
    for (const QString &field : HistoryTables::fields())
        columns.append(dialect.wholeText(prefix + field));
    return columns.join(u", "_s);
}

// `first` is the result column where valueColumns() began; the values take one column each from
// there.
QStringList valuesAt(const QSqlQuery &query, int first)
{
    QStringList values;
    for (int i = 0; i < HistoryTables::fields().size(); ++i)
        values.append(wholeValue(query.value(first + i)));
    return values;
}

// Times are stored in UTC, with milliseconds or without. setTimeZone() keeps the clock reading and
// only says which zone it is in, so it must come before toLocalTime(): a stored 12:00 shows as
// 15:00 at UTC+3. A text in neither form gives an invalid time, which versionsOf() takes as not
// known.
QDateTime timeOf(const QString &stored)
{
    QDateTime at = QDateTime::fromString(stored, u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    if (!at.isValid())
        at = QDateTime::fromString(stored, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!at.isValid())
        return {};
    at.setTimeZone(QTimeZone::utc());
    return at.toLocalTime();
}

QString storedNow()
{
    return QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

// One row of AgenstvoHistory. entriesOf() fills it by position, so the members must stay in the
// order of its initializer.
struct Entry
{
    qint64 id = 0;
    qint64 version = 0;
    QStringList values;
    QDateTime at;
    QString by;
    QString kind;
    qint64 oldNum = 0;
};

QList<Entry> entriesOf(const Database &db, qint64 num, int limit)
{
    QSqlQuery query = db.prepare(u"SELECT Id, Version, %1, ChangedAt, ChangedBy, Kind, OldNum FROM AgenstvoHistory "
                                 "WHERE Num = ? ORDER BY Id DESC LIMIT %2"_s.arg(valueColumns(db.dialect()))
                                     .arg(limit));
    db.execPrepared(query, {num});
    QList<Entry> entries;
    // The columns after the values are found by their count: with four fields the values take 2 to
    // 5, ChangedAt is 6, ChangedBy 7, Kind 8 and OldNum 9. A null OldNum reads as 0, which
    // versionsOf() takes as no earlier row.
    const int fields = int(HistoryTables::fields().size());
    while (query.next()) {
        entries.append({query.value(0).toLongLong(), query.value(1).toLongLong(), valuesAt(query, 2),
                        timeOf(query.value(2 + fields).toString()), query.value(3 + fields).toString(),
                        query.value(4 + fields).toString(), query.value(5 + fields).toLongLong()});
    }
    return entries;
}

// Compares each version with the nearest older one on the list, passing over lines of deletion and
// return, which keep every mark false. The oldest version has nothing to be compared with, so its
// marks stay false too.
void markChanges(QList<HistoryVersion> &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        HistoryVersion &line = lines[i];
        line.changed = QList<bool>(line.values.size(), false);
        if (line.kind != HistoryVersion::Kind::Current && line.kind != HistoryVersion::Kind::Earlier)
            continue;
        for (qsizetype older = i + 1; older < lines.size(); ++older) {
            const HistoryVersion &before = lines[older];
            if (before.kind != HistoryVersion::Kind::Current && before.kind != HistoryVersion::Kind::Earlier)
                continue;
            for (qsizetype f = 0; f < line.values.size(); ++f)
                line.changed[f] = line.values[f] != before.values.value(f);
            break;
        }
    }
}

} // namespace

RowHistory::RowHistory(Database &db) : m_db(db) {}

const QStringList &RowHistory::fields()
{
    return HistoryTables::fields();
}

// Example: the row is at version 3, and its entries are version 2 (changed at 10:00 by A) and
// version 1 (changed at 9:00 by B). The first entry gives 10:00 and A to the current line and adds
// version 2; the second gives 9:00 and B to version 2 and adds version 1, whose own time stays
// invalid.
QList<HistoryVersion> RowHistory::versionsOf(qint64 num, int limit) const
{
    QList<HistoryVersion> lines;
    if (!m_db.hasHistory())
        return lines;
    {
        QSqlQuery current = m_db.prepare(
            u"SELECT RowVersion, %1 FROM Agenstvo WHERE Num = ?"_s.arg(valueColumns(m_db.dialect())));
        m_db.execPrepared(current, {num});
        // A deleted row is not found here; its list then begins with what its history entries
        // hold.
        if (current.next()) {
            HistoryVersion line;
            line.kind = HistoryVersion::Kind::Current;
            line.num = num;
            line.version = current.value(0).toLongLong();
            line.values = valuesAt(current, 1);
            lines.append(line);
        }
    }
    // The entry of a change names who made the version above it, and holds the one it replaced.
    constexpr int longestChain = 100;
    // Each turn reads the entries of one Num. The bound ends a chain of OldNum that runs in a
    // circle through several rows; a row naming itself is stopped at the end of the turn.
    for (int row = 0; row < longestChain && lines.size() < limit; ++row) {
        const QList<Entry> entries = entriesOf(m_db, num, limit - int(lines.size()));
        qint64 earlierNum = 0;
        for (const Entry &entry : entries) {
            // Only a line of this same Num that has no time yet takes the entry's. A deletion did
            // not make the version above it, so a deletion entry gives its time to its own line
            // alone.
            if (!lines.isEmpty() && lines.last().num == num && !lines.last().at.isValid() &&
                lines.last().kind != HistoryVersion::Kind::Deleted && entry.kind != HistoryTables::deleted()) {
                lines.last().at = entry.at;
                lines.last().by = entry.by;
            }
            HistoryVersion line;
            line.num = num;
            line.version = entry.version;
            line.values = entry.values;
            // A return ends the entries of this Num. Its time has already gone to the version
            // above, which it made; the older lines come from the row's former Num in the next
            // turn.
            if (entry.kind == HistoryTables::restored()) {
                line.kind = HistoryVersion::Kind::Restored;
                line.at = entry.at;
                line.by = entry.by;
                line.oldNum = entry.oldNum;
                lines.append(line);
                earlierNum = entry.oldNum;
                break;
            }
            if (entry.kind == HistoryTables::deleted()) {
                line.kind = HistoryVersion::Kind::Deleted;
                line.at = entry.at;
                line.by = entry.by;
                lines.append(line);
                // A deletion entry gives two lines: the deletion, then the version that was
                // deleted. The second must lose the time and name, so that the next older entry
                // can fill in who made that version.
                line.at = {};
                line.by.clear();
            }
            line.kind = HistoryVersion::Kind::Earlier;
            lines.append(line);
        }
        if (earlierNum == 0 || earlierNum == num)
            break;
        num = earlierNum;
    }
    // The entries are read up to the room left, but a deletion adds two lines for one entry, so
    // the list can run past the limit.
    if (lines.size() > limit)
        lines.resize(limit);
    markChanges(lines);
    return lines;
}

QList<DeletedRow> RowHistory::deletedRows(const QString &filter, int limit) const
{
    QList<DeletedRow> rows;
    if (!m_db.hasHistory())
        return rows;
    const QString digits = StripDigitSeparators(filter.trimmed());
    const QString text = TextFold::sortKey(filter.trimmed());
    // An empty `digits` must not count: every phone contains the empty text, so a filter made only
    // of separators would let all rows through.
    const bool digitsOnly = !digits.isEmpty() &&
                            std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); });
    // Read in blocks from the newest, through the index of deletions, until enough rows pass the filter.
    QSqlQuery query = m_db.prepare(
        u"SELECT h.Id, h.Num, %1, h.ChangedAt, h.ChangedBy FROM AgenstvoHistory h WHERE h.Kind = 'deleted' AND "
        "h.Id < ? AND NOT EXISTS (SELECT 1 FROM AgenstvoHistory r WHERE r.OldNum = h.Num) ORDER BY h.Id DESC "
        "LIMIT 2000"_s.arg(valueColumns(m_db.dialect(), u"h."_s)));
    const int fields = int(HistoryTables::fields().size());
    // Each block begins below the last Id read. Starting from the largest qint64 puts the newest
    // deletion in the first block, and ordering by Id keeps blocks from overlapping.
    qint64 before = std::numeric_limits<qint64>::max();
    for (;;) {
        m_db.execPrepared(query, {before});
        int read = 0;
        while (query.next()) {
            ++read;
            DeletedRow row{query.value(0).toLongLong(), query.value(1).toLongLong(), valuesAt(query, 2),
                           timeOf(query.value(2 + fields).toString()), query.value(3 + fields).toString()};
            before = row.entry;
            const bool shown = filter.trimmed().isEmpty() ||
                               (digitsOnly && StripDigitSeparators(row.values.value(0)).contains(digits)) ||
                               TextFold::sortKey(row.values.value(0)).contains(text) ||
                               TextFold::sortKey(row.values.value(2)).contains(text);
            if (shown)
                rows.append(row);
            if (rows.size() >= limit)
                return rows;
        }
        query.finish();
        // A short block is the last one. With 4350 deletions and few matches the blocks read 2000,
        // 2000 and 350 rows; with exactly 4000, a third, empty block ends the loop.
        if (read < 2000)
            return rows;
    }
}

// Both checks come before edit(), so a refusal leaves the row untouched. The version compared is
// the one the row holds now, not the one being brought back.
void RowHistory::restoreVersion(TableView &rows, const HistoryVersion &version, qint64 expectedVersion)
{
    if (!rows.locateId(QString::number(version.num)))
        throw StoreError(u"Запись удалена: вернуть её версию нельзя. Удалённую запись возвращает "
                         "«Сервис» — «Удалённые записи…»."_s);
    if (rows.currentVersion() != expectedVersion)
        throw StoreError(u"Запись изменена после того, как была открыта её история (другой программой или "
                         "другим оператором). Откройте историю снова."_s);
    rows.edit();
    // Taken before the loop, which overwrites the phones and would make the comparison come out
    // equal. TelNoSpase is derived from the phones and has to follow them.
    const QStringList &names = fields();
    // A field that already holds the text is left alone, so that its order key is not rewritten.
    const bool phones = rows.field(names[0]) != version.values.value(0);
    for (qsizetype f = 0; f < names.size(); ++f) {
        if (rows.field(names[f]) != version.values.value(f))
            rows.setField(names[f], version.values.value(f));
    }
    if (phones)
        rows.setField(u"TelNoSpase"_s, StripDigitSeparators(version.values.value(0)));
    rows.post();
}

qint64 RowHistory::restoreDeleted(TableView &rows, qint64 entry)
{
    // The check for an earlier return, the new row and its history entry share one transaction: a
    // throw before commit() rolls all of them back, so no row comes back without the entry that
    // links it to its old Num.
    Database::Transaction transaction(m_db, Database::Transaction::Lock::Immediate,
                                      Database::Transaction::OnFailure::RollBack);
    QSqlQuery query = m_db.prepare(
        u"SELECT h.Num, %1, EXISTS (SELECT 1 FROM AgenstvoHistory r WHERE r.OldNum = h.Num) FROM AgenstvoHistory h "
        "WHERE h.Id = ? AND h.Kind = 'deleted'"_s.arg(valueColumns(m_db.dialect(), u"h."_s)));
    m_db.execPrepared(query, {entry});
    if (!query.next())
        throw StoreError(u"Удалённой записи больше нет в истории."_s);
    const qint64 oldNum = query.value(0).toLongLong();
    const QStringList values = valuesAt(query, 1);
    // The EXISTS column follows Num and the values: column 5 with four fields.
    const bool restored = query.value(1 + int(values.size())).toBool();
    query.finish();
    if (restored)
        throw StoreError(u"Эта запись уже возвращена в реестр."_s);
    rows.insert();
    const QStringList &names = fields();
    for (qsizetype f = 0; f < names.size(); ++f)
        rows.setField(names[f], values.value(f));
    rows.setField(u"TelNoSpase"_s, StripDigitSeparators(values.value(0)));
    rows.post();
    // Read after post(), when the view stands on the saved row; the entry below copies that row's
    // values and RowVersion by this Num.
    const qint64 num = rows.fieldInt(u"Num"_s);
    // This entry is what versionsOf() follows to the old Num, and what makes deletedRows() and a
    // second call here count the row as returned.
    m_db.exec(u"INSERT INTO AgenstvoHistory (Num, Version, Teleph, Status, Name, Address, ChangedAt, ChangedBy, "
              "Kind, OldNum) SELECT Num, RowVersion, Teleph, Status, Name, Address, ?, ?, ?, ? FROM Agenstvo "
              "WHERE Num = ?"_s,
              {storedNow(), m_db.operatorName(), HistoryTables::restored(), oldNum, num});
    transaction.commit();
    return num;
}
