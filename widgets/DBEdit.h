#pragma once

#include "widgets/FieldEditor.h"

#include <QLineEdit>

// A single-line edit showing one field of its data source's current row; typing edits that row.
class DBEdit : public FieldEditor<QLineEdit, DBEdit>
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

signals:
    void storeFailed(const QString &message);

private:
    void showField(const QString &value, bool refused) override;
};
