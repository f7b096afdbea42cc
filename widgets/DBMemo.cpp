#include "widgets/DBMemo.h"

#include "widgets/FieldLink.h"
#include "widgets/LineEnds.h"

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), m_link(new FieldLink(this))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_link, &FieldLink::changed, this, &DBMemo::updateFromView);
    connect(m_link, &FieldLink::failed, this, &DBMemo::storeFailed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            m_link->write(LineEnds::toStored(toPlainText()));
    });
    updateFromView();
}

DataSource *DBMemo::dataSource() const
{
    return m_link->dataSource();
}

void DBMemo::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
}

QString DBMemo::dataField() const
{
    return m_link->dataField();
}

void DBMemo::setDataField(const QString &field)
{
    m_link->setDataField(field);
}

void DBMemo::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateFromView();
}

QColor DBMemo::color() const
{
    return palette().color(QPalette::Base);
}

void DBMemo::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

void DBMemo::updateFromView()
{
    m_updating = true;
    QPlainTextEdit::setReadOnly(m_readOnly || !m_link->canModify());
    const QString value = LineEnds::toShown(m_link->text());
    if (value != toPlainText())
        setPlainText(value);
    m_updating = false;
}
