#pragma once

#include "store/views/RowKey.h"
#include "widgets/DBGridColumn.h"

#include <functional>
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>

// The rows a data-aware grid shows at the moment, and nothing more: a window of a view that may hold
// a million rows. The grid fills it; a committed cell goes to the grid's writer.
class DBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        PickListRole = Qt::UserRole + 1, // the column's choices, for the cell editor
    };
    enum class Marker {
        None,
        Current,  // the current row, browsing
        Editing,  // the current row, being changed
        Inserting // the new row of a pending insert
    };

    struct Row
    {
        RowKey place;       // not valid for the new row of a pending insert
        QStringList values; // one per column
        Marker marker = Marker::None;
    };

    using Writer = std::function<bool(int row, int column, const QString &text)>;

    explicit DBGridModel(QObject *parent = nullptr);

    const QList<DBGridColumn> &columns() const { return m_columns; }
    void setColumns(const QList<DBGridColumn> &columns);
    void setWriter(Writer writer) { m_writer = std::move(writer); }
    void setEditable(bool editable);

    const QList<Row> &rows() const { return m_rows; }
    // Replaces the window in place, so that the row count changes by inserts and removals only.
    void setRows(const QList<Row> &rows);
    int markedRow() const; // -1 when no row is marked

    void setCellLook(const QColor &background, const QFont &font, const QColor &text);
    void setTitleFont(const QFont &font);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DBGridColumn> m_columns;
    QList<Row> m_rows;
    Writer m_writer;
    bool m_editable = false;
    QColor m_background;
    QFont m_font;
    QColor m_text;
    QFont m_titleFont;
};
