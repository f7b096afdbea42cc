#pragma once

#include "widgets/QueuedFailure.h"

#include <QObject>
#include <QPointer>
#include <QString>

class DataSource;
class DataView;

// The binding of one single-field control to a field of a data source: what the control should show of
// the current row, and the way typed text reaches the view's edit buffer.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    explicit FieldLink(QObject *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const { return m_field; }
    void setDataField(const QString &field);

    DataView *view() const;
    // An open, writable view that offers the field.
    bool canModify() const;
    // The field of the current row (the edit buffer while editing); empty when there is no row to show
    // or the read failed. A failed read is reported through failed() once control is back in the event
    // loop, so that a read while painting never opens a box inside the paint.
    QString text();
    // Starts editing the current row (a new row on an empty view) when browsing, then sets the field.
    // False when the view refused; failed() then carries the store's message.
    bool write(const QString &text);

signals:
    void changed(); // what the control shows may differ now: another row, state, view or field
    void failed(const QString &message);

private:
    void emitChanged();
    void reportReadFailure(const QString &message);

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_writing = false;
    QueuedFailure m_readFailure;
};
