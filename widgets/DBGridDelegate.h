#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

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

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    mutable QPointer<QWidget> m_editor;
    QPointer<QWidget> m_keyTarget;
};
