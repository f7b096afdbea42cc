#pragma once

#include <QLineEdit>

class DataSource;
class FieldLink;

// A single-line edit showing one field of its data source's current row; typing edits that row.
class DBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &field);

    // The control's own setting; typing is refused as well while the view is read-only or closed.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

signals:
    void storeFailed(const QString &message);

private:
    void updateFromView();

    FieldLink *m_link;
    bool m_readOnly = false;
    bool m_updating = false;
};
