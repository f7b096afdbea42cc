#include "widgets/DBGridDelegate.h"

#include "widgets/DBGridModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <limits>

namespace {
constexpr char filledProperty[] = "_agv_cellEditorFilled";
}

QWidget *DBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const QStringList choices = index.data(DBGridModel::PickListRole).toStringList();
    QWidget *editor = nullptr;
    if (choices.isEmpty()) {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    } else {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->addItems(choices);
        // A choice from the list is the cell's new value at once, as typing and leaving the cell would be.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            emit const_cast<DBGridDelegate *>(this)->commitData(combo);
        });
        editor = combo;
    }
    // A cell takes a text of any length, as the field does.
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        line = combo->lineEdit();
    if (line)
        line->setMaxLength(std::numeric_limits<int>::max());
    m_editor = editor;
    return editor;
}

void DBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The editor takes the cell's text once, when it opens; from then on it holds what the operator types,
    // whatever the grid redraws meanwhile, until it is written or dropped.
    if (editor->property(filledProperty).toBool())
        return;
    editor->setProperty(filledProperty, true);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        combo->setEditText(text);
        // Typing onto the cell replaces its text, as in a plain cell.
        combo->lineEdit()->selectAll();
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void DBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void DBGridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (m_editor == editor)
        m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void DBGridDelegate::submitEditor()
{
    if (QWidget *editor = m_editor) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DBGridDelegate::discardEditor()
{
    if (QWidget *editor = m_editor)
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool DBGridDelegate::isGridKey(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Delete:
        // Ctrl+Delete deletes the row (after asking), also from inside a cell being typed.
        return key->modifiers().testFlag(Qt::ControlModifier);
    case Qt::Key_Up:
    case Qt::Key_Down:
        return !key->modifiers().testFlag(Qt::AltModifier); // Alt+Down opens a pick list
    default:
        return false;
    }
}

void DBGridDelegate::sendToEditor(QKeyEvent *key)
{
    QWidget *editor = m_editor;
    if (!editor)
        return;
    if (!editor->hasFocus())
        editor->setFocus(Qt::OtherFocusReason);
    const QScopedValueRollback<bool> once(m_forwarding, true);
    QCoreApplication::sendEvent(editor, key);
}

bool DBGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_keyTarget) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isGridKey(key)) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                submitEditor();
            else
                QCoreApplication::sendEvent(m_keyTarget, event);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
