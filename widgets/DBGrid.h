#pragma once

#include "store/views/RowKey.h"
#include "widgets/DBGridColumn.h"
#include "widgets/QueuedFailure.h"

#include <optional>
#include <functional>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

class DataSource;
class DataView;
class DBGridDelegate;
class DBGridModel;
class QAbstractItemModel;
class QScrollBar;
class QTableView;

// A data-aware grid over a data source: a title row, an indicator column marking the current row and one
// line per row of the view. It holds only the rows that fit on screen, asked of the view around its
// current row, so it stays quick on a register of any size; its scroll bar and keys move the current row.
class DBGrid : public QWidget
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);

    // With no columns set the grid shows every field of the view.
    QList<DBGridColumn> columns() const; // widths as the operator left them
    void setColumns(const QList<DBGridColumn> &columns);

    // A read-only grid takes no typing, no Insert, no Ctrl+Delete; a read-only view has the same effect.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    bool acceptsTyping() const;

    QColor color() const { return m_color; } // cell background
    void setColor(const QColor &color);
    QFont cellFont() const { return m_cellFont; }
    void setCellFont(const QFont &font);
    QColor cellFontColor() const { return m_cellFontColor; }
    void setCellFontColor(const QColor &color);
    QColor fixedColor() const { return m_fixedColor; } // title row and indicator column
    void setFixedColor(const QColor &color);
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont &font);
    QColor titleFontColor() const { return m_titleFontColor; }
    void setTitleFontColor(const QColor &color);

    // Whether the grid takes the focus from Tab.
    void setTabStop(bool tabStop);

    // Asked before Ctrl+Delete deletes the current row; the default asks "Удалить запись?" with OK / Cancel.
    void setConfirmDelete(std::function<bool()> confirm) { m_confirmDelete = std::move(confirm); }

    int currentColumn() const { return m_currentColumn; }
    void setCurrentColumn(int column);
    int visibleRowCount() const; // whole lines that fit under the title row

    QAbstractItemModel *model() const;
    QTableView *tableView() const { return m_table; }
    QScrollBar *scrollBar() const { return m_scrollBar; }

signals:
    void storeFailed(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DataView *view() const;
    void rebind();
    void applyColumns();
    void applyHeaderLook();
    void applyCellLook();
    void updateEditable();
    void sync(bool refetch);
    QList<ViewRow> windowAround(const RowKey &target, int count, bool refetch) const;
    void updateScrollBar();
    int scrollPosition();
    void scrollActionTriggered(int action);

    int showRows(const DataView &v, const RowKey &target);
    void selectMarkedRow(int marked);
    bool handleKey(QKeyEvent *event);
    std::optional<bool> handleMoveKey(QKeyEvent *event, DataView &current);
    std::optional<bool> handleEditKey(QKeyEvent *event, DataView &current);
    bool handleMousePress(QMouseEvent *event, bool doubleClick);
    void handleWheel(QWheelEvent *event);
    void focusMoved(QWidget *from, QWidget *to);

    // Runs a move or change of the view that the grid starts itself: the open cell editor is written
    // first, and a refusal of the store is reported instead of thrown.
    void act(const std::function<void(DataView &)> &change);
    void report(const QString &message);
    // A failed read while drawing or syncing: reported once control is back in the event loop, one report
    // for the failures until then.
    void reportReadFailure(const QString &message);
    bool writeCell(int row, int column, const QString &text);
    bool startInsertIfEmpty();
    void nextOrAppend(DataView &view);

    QTableView *m_table;
    QScrollBar *m_scrollBar;
    DBGridModel *m_model;
    DBGridDelegate *m_delegate;
    QPointer<DataSource> m_source;
    QList<DBGridColumn> m_columns;
    QList<int> m_fieldOfColumn; // the view's field index per shown column, -1 when it has none
    QList<ViewRow> m_window;    // the rows of the store on screen, in view order
    RowKey m_markedPlace;
    bool m_handingOver = false; // the open cell editor is being written into the view
    bool m_wasEditing = false;
    std::function<bool()> m_confirmDelete;
    bool m_readOnly = false;
    QueuedFailure m_readFailure;
    int m_currentColumn = 0;
    int m_wheelRemainder = 0;
    QColor m_color;
    QFont m_cellFont;
    QColor m_cellFontColor;
    QColor m_fixedColor;
    QFont m_titleFont;
    QColor m_titleFontColor;
};
