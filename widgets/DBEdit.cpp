#include "widgets/DBEdit.h"

#include "widgets/FieldLink.h"

#include <limits>

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_link(new FieldLink(this))
{
    setMaxLength(std::numeric_limits<int>::max()); // a field has no limit; Qt's own is 32767
    connect(m_link, &FieldLink::changed, this, &DBEdit::updateFromView);
    connect(m_link, &FieldLink::failed, this, &DBEdit::storeFailed);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_updating)
            m_link->write(text);
    });
    updateFromView();
}

DataSource *DBEdit::dataSource() const
{
    return m_link->dataSource();
}

void DBEdit::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBEdit::dataField() const
{
    return m_link->dataField();
}

void DBEdit::setDataField(const QString &field)
{
    m_link->setDataField(field);
}

void DBEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateFromView();
}

void DBEdit::updateFromView()
{
    m_updating = true;
    QLineEdit::setReadOnly(m_readOnly || !m_link->canModify());
    const QString value = m_link->text();
    if (value != text())
        setText(value);
    m_updating = false;
}
