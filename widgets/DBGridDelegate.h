#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QKeyEvent;

// The cell editor of a data-aware grid: an editable combo box for a column with choices, a line edit
// otherwise. It keeps track of the open editor so the grid can commit or drop it before it moves.
class DBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    QWidget *openEditor() const { return m_editor; }
    // Keys the grid itself answers while a cell is being edited go to `grid` instead of the editor.
    void setKeyTarget(QWidget *grid) { m_keyTarget = grid; }
    void submitEditor();  // writes the editor's text into the model and closes it
    void discardEditor(); // closes it without writing

    // Whether the grid answers this key even while a cell is being edited (moves, Enter, Escape, ...).
    static bool isGridKey(const QKeyEvent *key);
    // Hands a key that reached the grid while a cell is open to the cell's editor.
    void sendToEditor(QKeyEvent *key);
    // A key the editor left alone comes back to the grid on its way to the window: the grid lets it pass.
    bool isForwarding() const { return m_forwarding; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    mutable QPointer<QWidget> m_editor;
    QPointer<QWidget> m_keyTarget;
    bool m_forwarding = false;
};
