#include "widgets/DBEdit.h"

#include <limits>

DBEdit::DBEdit(QWidget *parent) : FieldEditor(parent)
{
    setMaxLength(std::numeric_limits<int>::max()); // a field has no limit; Qt's own is 32767
    connect(this, &QLineEdit::textChanged, this, &DBEdit::typed);
    updateFromView();
}

void DBEdit::showField(const QString &value, bool refused)
{
    QLineEdit::setReadOnly(refused);
    if (value != text())
        setText(value);
}
