/*
 * Presents a list of deleted rows to a table view as read-only text. setRows() replaces the whole
 * list; data() checks the index, gets the text of the cell from fullText() and shapes it for the
 * role asked. The first two columns come from the deletion itself, the rest from the row's saved
 * values.
 */
#include "forms/DeletedRowsModel.h"

#include "forms/RowHistoryModel.h"

using namespace Qt::StringLiterals;

DeletedRowsModel::DeletedRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

QStringList DeletedRowsModel::headers()
{
    return {u"Время"_s, u"Кто"_s, u"Телефон"_s, u"Статус"_s, u"Имя"_s, u"Адрес"_s};
}

void DeletedRowsModel::setRows(const QList<DeletedRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

DeletedRow DeletedRowsModel::rowAt(int line) const
{
    // Accepts lines outside the list, -1 included, so callers can pass the row of an invalid
    // index.
    return line >= 0 && line < m_rows.size() ? m_rows[line] : DeletedRow{};
}

int DeletedRowsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeletedRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DeletedRowsModel::fullText(int line, int column) const
{
    const DeletedRow &row = m_rows[line];
    if (column == TimeColumn)
        return RowHistoryModel::timeText(row.at);
    if (column == ByColumn)
        return row.by;
    // Saved values start at PhonesColumn, which is 2: NameColumn, 4, reads values[2]. A missing
    // value gives an empty string.
    return row.values.value(column - PhonesColumn);
}

QVariant DeletedRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return RowHistoryModel::cellText(fullText(index.row(), index.column()));
    // The tooltip carries the text as it was before cellText(); an empty one returns no value, so
    // no tooltip appears.
    if (role == Qt::ToolTipRole) {
        const QString text = fullText(index.row(), index.column());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    return {};
}

QVariant DeletedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return headers().value(section);
}
