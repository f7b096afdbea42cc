/*
 * Serves a table view from a copied list of rows that the owner replaces as a whole. Changing the
 * columns empties that list, so setRows has to follow setColumns before any row shows again. An
 * edited cell goes through setData to the writer and leaves the stored rows as they are; the new
 * text appears here only with the next setRows.
 */
#include "widgets/DBGridModel.h"

#include <QBrush>

using namespace Qt::StringLiterals;

DBGridModel::DBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void DBGridModel::setColumns(const QList<DBGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    // Each row holds one value per column, so rows built for the old columns would not line up
    // with the new ones.
    m_rows.clear();
    endResetModel();
}

void DBGridModel::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    // With no rows or no columns the lower corner would be index -1, which is not a valid cell.
    if (!m_rows.isEmpty() && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DBGridModel::setRows(const QList<Row> &rows)
{
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    // Only the difference at the end is announced. Going from 5 rows to 3 removes rows 3 to 4;
    // going from 3 to 5 inserts rows 3 to 4, taken from the new list. Equal sizes skip both
    // branches.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows.append(rows.mid(before));
        endInsertRows();
    }
    // The rows kept from before still hold their old content. The count already matches, so this
    // assignment needs dataChanged but no model reset, which would invalidate persistent indexes.
    m_rows = rows;
    if (after > 0) {
        if (!m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(after - 1, columnCount() - 1));
        // The markers are drawn from the vertical header's data, which dataChanged does not cover.
        emit headerDataChanged(Qt::Vertical, 0, after - 1);
    }
}

int DBGridModel::markedRow() const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].marker != Marker::None)
            return i;
    return -1;
}

void DBGridModel::setCellLook(const QColor &background, const QFont &font, const QColor &text)
{
    m_background = background;
    m_font = font;
    m_text = text;
    if (!m_rows.isEmpty() && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DBGridModel::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A row with fewer values than columns gives an empty string for the missing ones.
        return row.values.value(index.column());
    case Qt::BackgroundRole:
        // An unset colour returns an empty variant, which leaves the choice to the view's own
        // palette.
        return m_background.isValid() ? QVariant(QBrush(m_background)) : QVariant();
    case Qt::ForegroundRole:
        return m_text.isValid() ? QVariant(QBrush(m_text)) : QVariant();
    case Qt::FontRole:
        return m_font;
    case PickListRole:
        return m_columns[index.column()].pickList;
    default:
        return {};
    }
}

bool DBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The writer is tested because calling an empty std::function throws.
    if (role != Qt::EditRole || !m_editable || !m_writer ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const QString text = value.toString();
    // Unchanged text counts as success without calling the writer, so closing an editor untouched
    // writes nothing.
    if (text == m_rows[index.row()].values.value(index.column()))
        return true;
    return m_writer(index.row(), index.column(), text);
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles are drawn in this font whatever the header's style sheet makes of the header's own.
    if (role == Qt::FontRole && orientation == Qt::Horizontal)
        return m_titleFont;
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns[section].title) : QVariant();
    if (section < 0 || section >= m_rows.size())
        return {};
    switch (m_rows[section].marker) {
    case Marker::Current:
        return u"\u25B6"_s;
    case Marker::Editing:
        return u"I"_s;
    case Marker::Inserting:
        return u"*"_s;
    case Marker::None:
        break;
    }
    return u""_s;
}
