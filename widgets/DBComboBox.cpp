/*
 * Joins an editable combo box to the field logic of FieldEditor: typed text goes out through
 * typed(), and showField() brings the row's value in. While refusing() holds, the ways to pick
 * another item are closed.
 */
#include "widgets/DBComboBox.h"

#include <limits>
#include <QKeyEvent>
#include <QLineEdit>

DBComboBox::DBComboBox(QWidget *parent) : FieldEditor(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setMaxLength(std::numeric_limits<int>::max()); // a field has no limit; Qt's own is 32767
    connect(this, &QComboBox::editTextChanged, this, &DBComboBox::typed);
    updateFromView();
}

QStringList DBComboBox::items() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

void DBComboBox::setItems(const QStringList &items)
{
    // Refilling the list also changes the edit text, which is connected to typed(); it must not
    // count as typing.
    changeQuietly([&] {
        clear();
        addItems(items);
    });
}

void DBComboBox::showPopup()
{
    if (!refusing())
        QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (refusing()) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void DBComboBox::wheelEvent(QWheelEvent *event)
{
    if (refusing())
        event->ignore();
    else
        QComboBox::wheelEvent(event);
}

void DBComboBox::showField(const QString &value, bool refused)
{
    lineEdit()->setReadOnly(refused);
    // Setting an equal text would still move the caret to the end while the user types.
    if (value != currentText())
        setEditText(value);
}
