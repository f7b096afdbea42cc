#pragma once

#include "widgets/FieldEditor.h"

#include <QColor>
#include <QPlainTextEdit>

// A multi-line edit with a vertical scroll bar showing one field of its data source's current row.
// The field keeps CR LF line ends; the control shows them as line breaks.
class DBMemo : public FieldEditor<QPlainTextEdit, DBMemo>
{
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);

    // The background of the text area.
    QColor color() const;
    void setColor(const QColor &color);

signals:
    void storeFailed(const QString &message);

private:
    void showField(const QString &value, bool refused) override;
};
