/*
 * Shows as many rows of a DataView as fit on the screen and turns keys, mouse and wheel into moves
 * and edits of that view. Row moves by the user go through act(), which first submits the open
 * cell editor, while text from the editor reaches the view through writeCell(). The signals of the
 * DataSource lead back to sync(), which reads the rows, fills the model, selects the current cell
 * and sets the scroll bar. m_window keeps the rows last read; m_markedPlace and m_wasEditing keep
 * what the last sync() saw, to judge whether an open editor still belongs to its row.
 */
#include "widgets/DBGrid.h"

#include "store/views/DataView.h"
#include "widgets/CallStore.h"
#include "widgets/DataSource.h"
#include "widgets/DBGridDelegate.h"
#include "widgets/DBGridModel.h"
#include "widgets/MessageService.h"
#include "widgets/Retarget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {
// The scroll bar knows three places, not a row number: the first row, the last row and anywhere
// between. The rows therefore never have to be counted.
enum ScrollPosition { AtFirst = 0, Inside = 1, AtLast = 2 };

constexpr int indicatorWidth = 14;

bool contains(const QList<ViewRow> &rows, const RowKey &place)
{
    return std::any_of(rows.begin(), rows.end(), [&](const ViewRow &row) { return row.place == place; });
}

// The standard confirmation before a row is deleted from the grid: OK deletes, and is the default.
bool askDelete()
{
    return MessageService::current().question(QApplication::activeWindow(), u"Удалить запись?"_s,
                                              u"Подтверждение"_s, QMessageBox::Question,
                                              QMessageBox::Ok | QMessageBox::Cancel,
                                              QMessageBox::Ok) == QMessageBox::Ok;
}
} // namespace

DBGrid::DBGrid(QWidget *parent)
    : QWidget(parent), m_table(new QTableView(this)), m_scrollBar(new QScrollBar(Qt::Vertical, this)),
      m_model(new DBGridModel(this)), m_delegate(new DBGridDelegate(this)), m_confirmDelete(askDelete),
      m_cellFont(font()), m_titleFont(font())
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table);
    layout->addWidget(m_scrollBar);
    setFocusProxy(m_table);

    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    m_delegate->setKeyTarget(m_table);
    // The model holds just the rows that fit, so the table's own bar would have nothing to scroll;
    // m_scrollBar stands for the whole view instead.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setSortingEnabled(false);
    m_table->setAutoScroll(false);
    m_table->setShowGrid(true);
    m_table->setWordWrap(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // As in a classic data grid the current cell is highlighted, and only while the grid has the focus;
    // the indicator column marks the current row.
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setCornerButtonEnabled(false);
    m_table->setTabKeyNavigation(true);

    QHeaderView *titles = m_table->horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setSectionsClickable(false);
    titles->setSectionsMovable(false);
    titles->setStretchLastSection(false);
    titles->setHighlightSections(false);
    QHeaderView *indicator = m_table->verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setSectionsClickable(false);
    indicator->setHighlightSections(false);
    indicator->setDefaultAlignment(Qt::AlignCenter);
    indicator->setFixedWidth(indicatorWidth);
    // A width dragged by the user is kept in m_columns, so the next applyColumns() sets it again.
    // When the columns come from the view's fields, m_columns is empty and the width is not kept.
    connect(titles, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (!m_columns.isEmpty() && section < m_columns.size())
            m_columns[section].width = size;
    });

    m_scrollBar->setRange(AtFirst, AtLast);
    m_scrollBar->setPageStep(1);
    m_scrollBar->setEnabled(false);
    connect(m_scrollBar, &QAbstractSlider::actionTriggered, this, &DBGrid::scrollActionTriggered);

    m_model->setWriter(
        [this](int row, int column, const QString &text) { return writeCell(row, column, text); });
    // The revert hint abandons the edit of the whole row in the view, not only the text of the
    // cell. Other hints need no action here.
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::RevertModelCache)
                    act([](DataView &v) { v.cancel(); });
            });
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::focusMoved);

    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    m_scrollBar->installEventFilter(this);

    applyCellLook();
    applyHeaderLook();
    updateEditable();
}

DBGrid::~DBGrid()
{
    // Left alone, the connection would last until ~QObject, after the members are gone and after
    // ~QWidget, which can move the focus; focusMoved() would then run on a half-destroyed grid.
    disconnect(qApp, &QApplication::focusChanged, this, &DBGrid::focusMoved);
}

DataView *DBGrid::view() const
{
    return m_source ? m_source->view() : nullptr;
}

DataSource *DBGrid::dataSource() const
{
    return m_source;
}

void DBGrid::setDataSource(DataSource *source)
{
    if (!retarget(m_source, source, this))
        return;
    if (source) {
        connect(source, &DataSource::viewChanged, this, &DBGrid::rebind);
        // Changed content forces a fresh read. A move or a state change passes false, and
        // windowAround() then keeps the rows in hand if they still contain the target and are not
        // too many.
        connect(source, &DataSource::contentChanged, this, [this] { sync(true); });
        // A cell being typed belongs to the row the view is about to save, whoever asked for the save.
        connect(source, &DataSource::commitRequested, this, [this] {
            // Submitting writes to the view and may bring another commit request back here. The
            // flag stops that second round, and the rollback resets it on every way out.
            if (m_handingOver || !m_delegate->openEditor())
                return;
            const QScopedValueRollback<bool> once(m_handingOver, true);
            m_delegate->submitEditor();
        });
        connect(source, &DataSource::currentChanged, this, [this] { sync(false); });
        connect(source, &DataSource::stateChanged, this, [this] {
            updateEditable();
            sync(false);
        });
        connect(source, &QObject::destroyed, this, &DBGrid::rebind);
    }
    rebind();
}

QList<DBGridColumn> DBGrid::columns() const
{
    return m_columns;
}

void DBGrid::setColumns(const QList<DBGridColumn> &columns)
{
    m_columns = columns;
    applyColumns();
    sync(true);
}

void DBGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly)
        m_delegate->discardEditor();
    updateEditable();
}

bool DBGrid::acceptsTyping() const
{
    const DataView *v = view();
    return !m_readOnly && v && v->isOpen() && !v->isReadOnly();
}

void DBGrid::setColor(const QColor &color)
{
    m_color = color;
    applyCellLook();
}

void DBGrid::setCellFont(const QFont &font)
{
    m_cellFont = font;
    applyCellLook();
    // The row height follows the font, so another number of rows may fit and the window has to be
    // read again.
    sync(true);
}

void DBGrid::setCellFontColor(const QColor &color)
{
    m_cellFontColor = color;
    applyCellLook();
}

void DBGrid::setFixedColor(const QColor &color)
{
    m_fixedColor = color;
    applyHeaderLook();
}

void DBGrid::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    applyHeaderLook();
}

void DBGrid::setTitleFontColor(const QColor &color)
{
    m_titleFontColor = color;
    applyHeaderLook();
}

void DBGrid::setTabStop(bool tabStop)
{
    m_table->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void DBGrid::setCurrentColumn(int column)
{
    // Callers may pass a column out of range: Left in column 0 asks for -1 and stays at 0. Without
    // columns the upper bound would be -1, below the lower one, which std::clamp does not allow.
    if (m_model->columnCount() == 0)
        return;
    m_currentColumn = std::clamp(column, 0, m_model->columnCount() - 1);
    sync(false);
}

int DBGrid::visibleRowCount() const
{
    // Only whole rows count: a viewport of 205 pixels with rows of 20 gives 10. The result is at
    // least 1, so paging and reading always have a row to work with, even before the first layout.
    const int line = std::max(1, m_table->verticalHeader()->defaultSectionSize());
    return std::max(1, m_table->viewport()->height() / line);
}

QAbstractItemModel *DBGrid::model() const
{
    return m_model;
}

void DBGrid::rebind()
{
    // What was remembered of the former view goes first; sync() would otherwise take its rows and
    // places as the starting point for reading the new one.
    m_delegate->discardEditor();
    m_window.clear();
    m_markedPlace = {};
    m_wasEditing = false;
    applyColumns();
    updateEditable();
    sync(true);
}

void DBGrid::applyColumns()
{
    m_delegate->discardEditor();
    m_window.clear();
    QList<DBGridColumn> shown = m_columns;
    const DataView *v = view();
    // Without columns of its own the grid shows one for each field of the view, 64 pixels wide.
    // This list is not stored in m_columns, so it is built anew for the next view.
    if (shown.isEmpty() && v) {
        for (const QString &field : v->fieldNames())
            shown.append({field, field, 64, {}});
    }
    // Maps a shown column to the index of its field. A negative entry is shown as an empty cell by
    // showRows() and refused by writeCell().
    m_fieldOfColumn.clear();
    for (const DBGridColumn &column : shown)
        m_fieldOfColumn.append(v ? v->fieldIndex(column.field) : -1);
    m_model->setColumns(shown);
    for (int i = 0; i < shown.size(); ++i)
        m_table->horizontalHeader()->resizeSection(i, shown[i].width);
    // The current column survives if it still exists: column 5 becomes 2 when three columns are
    // left, and 0 when there are none.
    m_currentColumn = std::clamp(m_currentColumn, 0, std::max(0, int(shown.size()) - 1));
}

void DBGrid::applyHeaderLook()
{
    const QString fixed = m_fixedColor.isValid() ? m_fixedColor.name() : u"palette(button)"_s;
    const QString text = m_titleFontColor.isValid() ? m_titleFontColor.name() : u"palette(button-text)"_s;
    const QString sheet = u"QHeaderView::section { background-color: %1; color: %2; border: 0px; "
                          u"border-right: 1px solid gray; border-bottom: 1px solid gray; padding: 0px 2px; }"
                          u" QHeaderView { background-color: %1; }"_s.arg(fixed, text);
    m_table->horizontalHeader()->setStyleSheet(sheet);
    m_table->verticalHeader()->setStyleSheet(sheet);
    m_table->horizontalHeader()->setFont(m_titleFont);
    m_model->setTitleFont(m_titleFont);
    // The corner above the indicator column is a fixed cell too; the table draws it apart from the headers.
    if (auto *corner = m_table->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->setStyleSheet(u"QTableCornerButton::section { background-color: %1; border: 0px; "
                              u"border-right: 1px solid gray; border-bottom: 1px solid gray; }"_s.arg(fixed));
}

void DBGrid::applyCellLook()
{
    m_table->setFont(m_cellFont);
    // The table's font also reaches its child widgets, so the titles are given theirs again
    // afterwards.
    m_table->horizontalHeader()->setFont(m_titleFont);
    QPalette p = m_table->palette();
    if (m_color.isValid()) {
        p.setColor(QPalette::Base, m_color);
        p.setColor(QPalette::Inactive, QPalette::Highlight, m_color);
    }
    if (m_cellFontColor.isValid())
        p.setColor(QPalette::Text, m_cellFontColor);
    // Without the focus the current cell looks like the others, so its text takes the cells' colour
    // (the window-text colour unless one is set), never the highlight's.
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    m_table->setPalette(p);
    // The row height is set from the cell font, 16 pixels of font giving rows of 20;
    // visibleRowCount() divides by this size.
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_cellFont).height() + 4);
    m_model->setCellLook(m_color, m_cellFont, m_cellFontColor);
}

void DBGrid::updateEditable()
{
    const bool editable = acceptsTyping();
    m_model->setEditable(editable);
    // Typing is the one trigger left to the table. A click, F2 and Enter open the editor through
    // explicit edit() calls in handleMousePress() and handleEditKey().
    m_table->setEditTriggers(editable ? QAbstractItemView::AnyKeyPressed : QAbstractItemView::NoEditTriggers);
    if (!editable)
        m_delegate->discardEditor();
}

void DBGrid::sync(bool refetch)
{
    DataView *v = view();
    // With nothing to show, the remembered place is dropped along with the rows, so a view opened
    // later is not compared with an old place.
    if (!v || !v->isOpen() || m_model->columnCount() == 0) {
        m_window.clear();
        m_markedPlace = {};
        m_model->setRows({});
        updateScrollBar();
        return;
    }
    const int count = visibleRowCount();
    const ViewState state = v->state();
    const bool inserting = state == ViewState::Insert;
    // The target is the row the window must contain. During an insert it is the stored row before
    // which the new one stands, or invalid when the new one goes to the end.
    const RowKey target = inserting ? v->insertAnchor() : v->currentPlace();
    const bool ok = callStore(
        [&] {
            // An insert takes one line of the screen for itself: where 10 rows fit, 9 stored ones
            // are read. At the end of the view these are the last 9, with the new row below them;
            // where a single row fits, no stored row is read.
            if (inserting && !target.valid)
                m_window = count > 1 ? v->rowsFrom({}, count - 1, false) : QList<ViewRow>();
            else if (target.valid)
                m_window = windowAround(target, inserting ? count - 1 : count, refetch);
            else
                m_window = v->rowsFrom({}, count, true);
        },
        [this](const QString &message) { report(message); });
    // After a failed read the old rows might no longer match the view, so none are kept.
    if (!ok)
        m_window.clear();

    // A cell editor left open across a move of the view would write into another row: drop it.
    const bool editing = v->isEditing();
    // The second test catches an edit that was saved or cancelled while the place stayed the same.
    // An editor just opened on a row not yet being edited survives, because m_wasEditing is still
    // false.
    if (m_delegate->openEditor() && (target != m_markedPlace || (m_wasEditing && !editing)))
        m_delegate->discardEditor();
    m_markedPlace = target;
    m_wasEditing = editing;

    // The order matters: the index to select exists only after showRows() has filled the model,
    // and the scroll bar is enabled by the model's row count.
    selectMarkedRow(showRows(*v, target));
    updateScrollBar();
}

// Shows the window read from the view, with the current row's values and marker (the edit buffer while
// editing, a new row where an insert stands); returns that row's index, -1 when none is shown.
int DBGrid::showRows(const DataView &v, const RowKey &target)
{
    int markedRow = -1;
    const bool inserting = v.state() == ViewState::Insert;
    // Puts field values into column order. With m_fieldOfColumn holding 2, -1, 0, the fields a, b,
    // c become c, an empty text, a.
    auto valuesOf = [this](const QStringList &fields) {
        QStringList values;
        for (int field : std::as_const(m_fieldOfColumn))
            values.append(field >= 0 ? fields.value(field) : QString());
        return values;
    };
    QList<DBGridModel::Row> rows;
    for (const ViewRow &stored : std::as_const(m_window)) {
        // The new row goes in front of its anchor. With rows A, B, C and the anchor B, the model
        // gets A, new, B, C and the marked row is 1; the stored rows all keep the marker None.
        if (inserting && stored.place == target) {
            markedRow = int(rows.size());
            rows.append({{}, valuesOf(v.currentValues()), DBGridModel::Marker::Inserting});
        }
        DBGridModel::Row row{stored.place, valuesOf(stored.values), DBGridModel::Marker::None};
        if (!inserting && stored.place == target) {
            markedRow = int(rows.size());
            if (v.state() == ViewState::Edit) {
                row.values = valuesOf(v.currentValues());
                row.marker = DBGridModel::Marker::Editing;
            } else {
                row.marker = DBGridModel::Marker::Current;
            }
        }
        rows.append(row);
    }
    // No anchor was met among the rows, so the new row closes the list: after A, B, C it is row 3.
    // Its place is empty, and its marker keeps handleMousePress() and writeCell() from moving to
    // that place.
    if (inserting && markedRow < 0) {
        markedRow = int(rows.size());
        rows.append({{}, valuesOf(v.currentValues()), DBGridModel::Marker::Inserting});
    }
    m_model->setRows(rows);
    return markedRow;
}

void DBGrid::selectMarkedRow(int marked)
{
    if (marked < 0) {
        // Clearing the selection model drops the current index too, and handleEditKey() and
        // handleMousePress() check that index before they open an editor.
        m_table->selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_model->index(marked, m_currentColumn);
    if (m_table->currentIndex() != index)
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else if (!m_table->selectionModel()->isSelected(index))
        m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

QList<ViewRow> DBGrid::windowAround(const RowKey &target, int count, bool refetch) const
{
    if (count <= 0)
        return {};
    const DataView *v = view();
    // The window moves as little as possible. With 3 lines showing rows 4 to 6, target 5 changes
    // nothing, target 7 gives 5 to 7 and target 3 gives 3 to 5. Rows are read onward from a place
    // when the last argument is true, and back from it when false.
    QList<ViewRow> rows = m_window;
    // A refetch keeps the top row where it was. The size test trims a window that has become too
    // long, as when an insert takes one line.
    if (refetch || rows.size() > count) {
        const RowKey top = rows.isEmpty() ? RowKey() : rows.first().place;
        rows = v->rowsFrom(top, count, true);
        // Too few rows from here on means the end of the view was reached, so the last rows fill
        // the screen: with 10 rows and 3 lines, a window starting at 9 becomes 8 to 10.
        if (rows.size() < count)
            rows = v->rowsFrom({}, count, false);
    }
    if (contains(rows, target))
        return rows;
    // Scroll just far enough: the target at the top when it is above the window, at the bottom otherwise.
    if (!rows.isEmpty() && v->precedes(target, rows.first().place)) {
        rows = v->rowsFrom(target, count, true);
        if (rows.size() < count)
            rows = v->rowsFrom({}, count, false);
    } else {
        rows = v->rowsFrom(target, count, false);
        // Here the start of the view was reached instead, so the window is filled from the first
        // row.
        if (rows.size() < count)
            rows = v->rowsFrom({}, count, true);
    }
    return rows;
}

void DBGrid::updateScrollBar()
{
    const DataView *v = view();
    const bool any = v && v->isOpen() && m_model->rowCount() > 0;
    m_scrollBar->setEnabled(any);
    const QSignalBlocker blocker(m_scrollBar);
    m_scrollBar->setValue(any ? scrollPosition() : AtFirst);
}

int DBGrid::scrollPosition()
{
    const DataView *v = view();
    const RowKey place = v->state() == ViewState::Insert ? v->insertAnchor() : v->currentPlace();
    // An insert without an anchor stands at the end; otherwise an invalid place means there is no
    // current row. The caller must make sure the view is open, since it is used here unchecked.
    if (!place.valid)
        return v->state() == ViewState::Insert ? AtLast : AtFirst;
    int position = Inside;
    callStore(
        [&] {
            // Two rows are read from the place, itself included; fewer than two means it has no
            // neighbour on that side. A single row counts as first, because that side is tested
            // first. A new row in front of an anchor is never last. If the read fails, the
            // position stays Inside.
            if (v->rowsFrom(place, 2, false).size() < 2)
                position = AtFirst;
            else if (v->state() != ViewState::Insert && v->rowsFrom(place, 2, true).size() < 2)
                position = AtLast;
        },
        [this](const QString &message) { reportReadFailure(message); });
    return position;
}

void DBGrid::scrollActionTriggered(int action)
{
    const int page = visibleRowCount();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        act([](DataView &v) { v.next(); });
        break;
    case QAbstractSlider::SliderSingleStepSub:
        act([](DataView &v) { v.prior(); });
        break;
    case QAbstractSlider::SliderPageStepAdd:
        act([page](DataView &v) { v.moveBy(page); });
        break;
    case QAbstractSlider::SliderPageStepSub:
        act([page](DataView &v) { v.moveBy(-page); });
        break;
    case QAbstractSlider::SliderToMinimum:
        act([](DataView &v) { v.first(); });
        break;
    case QAbstractSlider::SliderToMaximum:
        act([](DataView &v) { v.last(); });
        break;
    // Dragging the thumb matters only at the two ends. A stop in the middle names no row, so the
    // view does not move.
    case QAbstractSlider::SliderMove:
        if (m_scrollBar->sliderPosition() == AtFirst)
            act([](DataView &v) { v.first(); });
        else if (m_scrollBar->sliderPosition() == AtLast)
            act([](DataView &v) { v.last(); });
        break;
    default:
        break;
    }
    // Qt takes the bar's new value from the slider position after this signal returns. Overwriting
    // it here puts the thumb where the view really stands, even if the move failed or went
    // nowhere.
    if (view() && view()->isOpen())
        m_scrollBar->setSliderPosition(scrollPosition());
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return handleMousePress(static_cast<QMouseEvent *>(event), false);
        case QEvent::MouseButtonDblClick:
            return handleMousePress(static_cast<QMouseEvent *>(event), true);
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // Presses are consumed by handleMousePress(), so the table must not see moves and
            // releases without them. They pass while a cell editor is open.
            return !m_delegate->openEditor();
        case QEvent::Wheel:
            handleWheel(static_cast<QWheelEvent *>(event));
            return true;
        case QEvent::Resize:
            // Another height fits another number of rows. The event still goes on to the table for
            // its own layout.
            sync(true);
            break;
        default:
            break;
        }
    }
    if (watched == m_scrollBar && event->type() == QEvent::Wheel) {
        handleWheel(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool DBGrid::handleKey(QKeyEvent *event)
{
    DataView *v = view();
    if (!v || !v->isOpen())
        return false;
    // A key that comes back to the table while the delegate is passing it to the editor stops
    // here; it would otherwise be sent to the editor again.
    if (m_delegate->isForwarding()) {
        event->ignore();
        return true;
    }
    // Keys typed faster than the editor took the focus still belong to the cell being typed.
    if (m_delegate->openEditor() && !DBGridDelegate::isGridKey(event)) {
        m_delegate->sendToEditor(event);
        return true;
    }
    if (const std::optional<bool> handled = handleMoveKey(event, *v))
        return *handled;
    if (const std::optional<bool> handled = handleEditKey(event, *v))
        return *handled;
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // True consumes the key, false leaves it to the table. Keys that type no character go to the
    // table.
    if (event->text().isEmpty() || !event->text().at(0).isPrint() || ctrl)
        return false;
    // In a grid that takes no typing the character is swallowed, or Qt's keyboard search could
    // move the table's current cell away from the view's row.
    if (!acceptsTyping())
        return true;
    // In an empty view a row is inserted first; the table then gets the key and opens its editor
    // with it. If the insert fails, the key is consumed.
    return !startInsertIfEmpty();
}

// Keys that move the current row or column; nothing when the key is not one of them.
std::optional<bool> DBGrid::handleMoveKey(QKeyEvent *event, DataView &current)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const bool editable = acceptsTyping();
    const int lastColumn = m_model->columnCount() - 1;
    const int page = visibleRowCount();
    switch (event->key()) {
    case Qt::Key_Up:
        act([](DataView &view) { view.prior(); });
        return true;
    case Qt::Key_Down:
        // In a new row with nothing typed Down does nothing, so holding the key does not pile up
        // blank rows.
        act([this, editable](DataView &view) {
            if (!editable)
                view.next();
            else if (view.state() != ViewState::Insert || view.isModified())
                nextOrAppend(view);
        });
        return true;
    case Qt::Key_PageUp:
        act([page](DataView &view) { view.moveBy(-page); });
        return true;
    case Qt::Key_PageDown:
        act([page](DataView &view) { view.moveBy(page); });
        return true;
    case Qt::Key_Home:
        if (ctrl)
            act([](DataView &view) { view.first(); });
        else
            setCurrentColumn(0);
        return true;
    case Qt::Key_End:
        if (ctrl)
            act([](DataView &view) { view.last(); });
        else
            setCurrentColumn(lastColumn);
        return true;
    case Qt::Key_Left:
        // setCurrentColumn() does not go through act(), so the text has to be submitted here while
        // its cell is still current.
        m_delegate->submitEditor();
        setCurrentColumn(m_currentColumn - 1);
        return true;
    case Qt::Key_Right:
        m_delegate->submitEditor();
        setCurrentColumn(m_currentColumn + 1);
        return true;
    case Qt::Key_Tab:
        // Past the last column Tab goes on to the first column of the next row, adding a row at
        // the end if the grid is editable.
        if (m_currentColumn < lastColumn) {
            m_delegate->submitEditor();
            setCurrentColumn(m_currentColumn + 1);
        } else {
            act([this, editable](DataView &view) {
                if (editable)
                    nextOrAppend(view);
                else
                    view.next();
            });
            setCurrentColumn(0);
        }
        return true;
    case Qt::Key_Backtab:
        // The reverse of Tab: from the first column to the last one of the row above. At the start
        // of the view with no edit in hand nothing moves, but the key is still consumed, so the
        // focus stays in the grid.
        if (m_currentColumn > 0) {
            m_delegate->submitEditor();
            setCurrentColumn(m_currentColumn - 1);
        } else if (!current.bof() || current.isEditing()) {
            act([](DataView &view) { view.prior(); });
            setCurrentColumn(lastColumn);
        }
        return true;
    default:
        return std::nullopt;
    }
}

// Keys that insert, delete, open, save or abandon a row; nothing when the key is not one of them.
std::optional<bool> DBGrid::handleEditKey(QKeyEvent *event, DataView &current)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const bool editable = acceptsTyping();
    switch (event->key()) {
    case Qt::Key_Insert:
        if (editable && !ctrl && !event->modifiers().testFlag(Qt::ShiftModifier))
            act([](DataView &view) { view.insert(); });
        return true;
    case Qt::Key_Delete:
        // Without Ctrl the key concerns the cell's text, not the row: it goes on to the table if
        // typing is accepted and is swallowed if not.
        if (!ctrl)
            return !editable;
        if (editable && (current.isEditing() || current.currentPlace().valid)) {
            // The typed text must go before the question is asked: the dialog takes the focus, and
            // focusMoved() would submit it to the row.
            m_delegate->discardEditor();
            if (m_confirmDelete && m_confirmDelete()) {
                act([](DataView &view) {
                    // A new row is not stored yet, so giving up the insert is all its deletion
                    // takes.
                    if (view.state() == ViewState::Insert)
                        view.cancel();
                    else
                        view.remove();
                });
            }
        }
        return true;
    case Qt::Key_Escape:
        // With no row edit to abandon, Escape is not consumed here.
        if (!editable || !current.isEditing())
            return false;
        m_delegate->discardEditor();
        act([](DataView &view) { view.cancel(); });
        return true;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A grid that takes no typing swallows F2 but lets Enter pass on.
        if (!editable)
            return event->key() == Qt::Key_F2;
        if (m_delegate->openEditor() && event->key() != Qt::Key_F2) {
            m_delegate->submitEditor();
            return true;
        }
        if (!startInsertIfEmpty())
            return true;
        if (m_table->currentIndex().isValid())
            m_table->edit(m_table->currentIndex());
        return true;
    default:
        return std::nullopt;
    }
}

bool DBGrid::handleMousePress(QMouseEvent *event, bool doubleClick)
{
    m_table->setFocus(Qt::MouseFocusReason);
    const QModelIndex index = m_table->indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return true;
    // This is a copy, since the move below can make sync() replace the model's rows while the
    // place is still in use.
    const DBGridModel::Row row = m_model->rows().value(index.row());
    // Decided before the move: a first click on a cell only makes it current, and a second click
    // there opens the editor. A double click opens it at once.
    const bool onCurrentCell = row.marker != DBGridModel::Marker::None && index.column() == m_currentColumn;
    if (row.marker == DBGridModel::Marker::None)
        act([&row](DataView &v) { v.moveTo(row.place); });
    setCurrentColumn(index.column());
    // The move may have scrolled the window, so the editor opens at the table's current index, not
    // at the one that was clicked.
    if ((doubleClick || onCurrentCell) && acceptsTyping() && !m_delegate->openEditor() &&
        m_table->currentIndex().isValid())
        m_table->edit(m_table->currentIndex());
    return true;
}

void DBGrid::handleWheel(QWheelEvent *event)
{
    // Small deltas add up until they make a step of 120: three of 50 give 150, which moves one row
    // and leaves 30. Turning the wheel up gives a positive delta and moves to earlier rows, hence
    // the minus sign.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        act([steps](DataView &v) { v.moveBy(-steps); });
    event->accept();
}

void DBGrid::focusMoved(QWidget *from, QWidget *to)
{
    // A pick list's popup is a window of its own, but it belongs to the cell editor that opened it.
    const auto inside = [this](QWidget *w) {
        for (; w; w = w->parentWidget())
            if (w == this)
                return true;
        return false;
    };
    // A null target means no widget of the application has the focus now, as when the user
    // switches to another program; the edit then stays open.
    if (!inside(from) || inside(to) || !to)
        return;
    DataView *v = view();
    if (!v || !v->isOpen())
        return;
    // Submitting comes first, because the text may be what makes a new row modified. A new row
    // still untouched after that is dropped.
    m_delegate->submitEditor();
    if (v->state() == ViewState::Insert && !v->isModified())
        act([](DataView &view) { view.cancel(); });
}

void DBGrid::act(const std::function<void(DataView &)> &change)
{
    DataView *v = view();
    if (!v || !v->isOpen())
        return;
    // The text is written while the view still stands on its row; after the change it could land
    // in another one. Its failures are caught in writeCell(), so they need no cover here.
    m_delegate->submitEditor();
    if (!callStore([&] { change(*v); }, [this](const QString &message) { report(message); }))
        sync(true);
}

void DBGrid::report(const QString &message)
{
    emit storeFailed(message);
}

void DBGrid::reportReadFailure(const QString &message)
{
    m_readFailure.report(this, message, [this](const QString &text) { emit storeFailed(text); });
}

bool DBGrid::writeCell(int row, int column, const QString &text)
{
    DataView *v = view();
    const int field = m_fieldOfColumn.value(column, -1);
    if (!v || !v->isOpen() || field < 0 || !acceptsTyping())
        return false;
    // The row is copied because moving the view can replace the model's rows.
    const DBGridModel::Row target = m_model->rows().value(row);
    const QString name = v->fieldNames().value(field);
    return callStore(
        [&] {
            // The view edits its current row only, so it is moved to the written row first. The
            // row edit starts with the first text written, not when the editor opens; with no
            // current row an insert takes its place.
            if (target.marker == DBGridModel::Marker::None)
                v->moveTo(target.place);
            if (!v->isEditing()) {
                if (v->currentPlace().valid)
                    v->edit();
                else
                    v->insert();
            }
            v->setField(name, text);
        },
        [this](const QString &message) { report(message); });
}

bool DBGrid::startInsertIfEmpty()
{
    DataView *v = view();
    // True means there is a row to type in, whether it was there or has just been inserted;
    // callers open the editor only then. They have already checked that the view is open.
    if (m_model->rowCount() > 0)
        return true;
    return callStore([&] { v->insert(); }, [this](const QString &message) { report(message); });
}

void DBGrid::nextOrAppend(DataView &view)
{
    // In a view of five rows this goes from row 3 to 4, and from row 5 to a new one. If next()
    // throws, nothing is appended and act() reports the failure.
    view.next();
    if (view.eof())
        view.append();
}
