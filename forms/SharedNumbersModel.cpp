/*
 * Serves the shared numbers' table, reading row fields only when they are needed. setNumbers lays
 * out the lines and empties the cache m_rows; cells() looks there first and has readAround fetch a
 * block when the row is absent. readAll fills the cache for the whole list instead, under a
 * progress the operator can stop. Both go through read(), and a failure while drawing sets
 * m_failed, which stops further reads of that kind until the next setNumbers.
 */
#include "forms/SharedNumbersModel.h"

#include "store/Progress.h"
#include "store/StoreError.h"

#include <algorithm>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace {

// More lines are read ahead than behind, as a list is mostly scrolled downwards.
constexpr int linesBefore = 64;
constexpr int linesAfter = 256;
constexpr qsizetype rowsAtOnce = 2000;

} // namespace

SharedNumbersModel::SharedNumbersModel(const Database &db, QObject *parent)
    : QAbstractTableModel(parent), m_db(db)
{
}

QStringList SharedNumbersModel::headers()
{
    return {u"Номер"_s, u"Телефоны"_s, u"Статус"_s, u"Имя/Название"_s};
}

// A number held by rows 5 and 9 gives two lines, both with that number. Clearing the cache and
// m_failed makes the new list read its rows afresh.
void SharedNumbersModel::setNumbers(const QList<SharedNumber> &numbers)
{
    beginResetModel();
    m_lines.clear();
    m_rows.clear();
    m_failed = false;
    for (const SharedNumber &number : numbers) {
        for (const qint64 num : number.nums)
            m_lines.append({number.number, num});
    }
    endResetModel();
}

qint64 SharedNumbersModel::numAt(int line) const
{
    return line >= 0 && line < m_lines.size() ? m_lines[line].num : 0;
}

void SharedNumbersModel::read(const QList<qint64> &nums) const
{
    // Every row asked for gets an empty entry first. A row that the register no longer has keeps
    // it and counts as read; without it each redraw would ask for that row again.
    for (const qint64 num : nums)
        m_rows.insert(num, SharedRow{num, {}, {}, {}});
    for (const SharedRow &row : SharedRows(m_db, nums))
        m_rows.insert(row.num, row);
}

void SharedNumbersModel::readAround(int line) const
{
    QList<qint64> nums;
    const int end = std::min(int(m_lines.size()), line + linesAfter);
    for (int l = std::max(0, line - linesBefore); l < end; ++l) {
        // A row holding several shared numbers stands on several lines but is asked for once.
        if (!m_rows.contains(m_lines[l].num) && !nums.contains(m_lines[l].num))
            nums.append(m_lines[l].num);
    }
    try {
        read(nums);
    } catch (const StoreError &error) {
        // Without this flag each cell still to be drawn would try the store again and raise its
        // own message.
        m_failed = true;
        // Told once the view has done drawing, through the window's own handlers.
        auto *self = const_cast<SharedNumbersModel *>(this);
        QMetaObject::invokeMethod(
            self, [self, text = error.message()] { emit self->readFailed(text); }, Qt::QueuedConnection);
    }
}

void SharedNumbersModel::readAll(Progress *progress)
{
    QList<qint64> nums;
    for (const Line &line : std::as_const(m_lines)) {
        if (!m_rows.contains(line.num))
            nums.append(line.num);
    }
    if (progress)
        progress->begin(u"Чтение записей…"_s, nums.size());
    // With 4500 rows the blocks start at 0, 2000 and 4000, the last holding 500. Blocks already
    // read stay in the cache when the operator stops the work.
    for (qsizetype from = 0; from < nums.size(); from += rowsAtOnce) {
        read(nums.mid(from, rowsAtOnce));
        if (progress && !progress->advance(from + rowsAtOnce))
            throw WorkCancelled();
    }
    // Rows to read imply at least one line, so both corners of the range exist.
    if (!nums.isEmpty())
        emit dataChanged(index(0, PhonesColumn), index(rowCount() - 1, NameColumn));
}

QStringList SharedNumbersModel::cells(int line) const
{
    const Line &shown = m_lines[line];
    if (!m_rows.contains(shown.num) && !m_failed)
        readAround(line);
    const SharedRow row = m_rows.value(shown.num);
    return {shown.number, row.phones, row.status, row.name};
}

int SharedNumbersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int SharedNumbersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SharedNumbersModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // Answered from the line itself, so the number column never causes a read.
    if (index.column() == NumberColumn)
        return m_lines[index.row()].number;
    return cells(index.row()).value(index.column());
}

QVariant SharedNumbersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return headers().value(section);
}
