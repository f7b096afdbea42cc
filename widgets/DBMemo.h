#pragma once

#include <QColor>
#include <QPlainTextEdit>

class DataSource;
class FieldLink;

// A multi-line edit with a vertical scroll bar showing one field of its data source's current row.
// The field keeps CR LF line ends; the control shows them as line breaks.
class DBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &field);

    // The control's own setting; typing is refused as well while the view is read-only or closed.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // The background of the text area.
    QColor color() const;
    void setColor(const QColor &color);

signals:
    void storeFailed(const QString &message);

private:
    void updateFromView();

    FieldLink *m_link;
    bool m_readOnly = false;
    bool m_updating = false;
};
