/*
 * Shows one field as multi-line text and passes each change of the text on with stored line ends.
 */
#include "widgets/DBMemo.h"

#include "widgets/LineEnds.h"

DBMemo::DBMemo(QWidget *parent) : FieldEditor(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { typed(LineEnds::toStored(toPlainText())); });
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

void DBMemo::showField(const QString &value, bool refused)
{
    // The base class call is deliberate: the inherited FieldEditor::setReadOnly updates from the
    // view and would call showField again without end.
    QPlainTextEdit::setReadOnly(refused);
    const QString shown = LineEnds::toShown(value);
    if (shown != toPlainText())
        setPlainText(shown);
}
