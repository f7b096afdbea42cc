#include "widgets/DBComboBox.h"

#include "widgets/FieldLink.h"

#include <limits>
#include <QKeyEvent>
#include <QLineEdit>

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent), m_link(new FieldLink(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setMaxLength(std::numeric_limits<int>::max()); // a field has no limit; Qt's own is 32767
    connect(m_link, &FieldLink::changed, this, &DBComboBox::updateFromView);
    connect(m_link, &FieldLink::failed, this, &DBComboBox::storeFailed);
    connect(this, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!m_updating)
            m_link->write(text);
    });
    updateFromView();
}

DataSource *DBComboBox::dataSource() const
{
    return m_link->dataSource();
}

void DBComboBox::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBComboBox::dataField() const
{
    return m_link->dataField();
}

void DBComboBox::setDataField(const QString &field)
{
    m_link->setDataField(field);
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
    m_updating = true;
    clear();
    addItems(items);
    m_updating = false;
    updateFromView();
}

void DBComboBox::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateFromView();
}

void DBComboBox::showPopup()
{
    if (!m_refusing)
        QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_refusing) {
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
    if (m_refusing)
        event->ignore();
    else
        QComboBox::wheelEvent(event);
}

void DBComboBox::updateFromView()
{
    m_updating = true;
    m_refusing = m_readOnly || !m_link->canModify();
    lineEdit()->setReadOnly(m_refusing);
    const QString value = m_link->text();
    if (value != currentText())
        setEditText(value);
    m_updating = false;
}
