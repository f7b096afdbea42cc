#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// Fonts and colours of the windows. The windows are drawn in "MS Sans Serif"; where it is not installed
// the closest installed sans family stands in, chosen once here.
namespace Look {

QString uiFamily();

// pixelHeight is the character height in pixels (11 px is 8 pt at 96 dpi).
QFont uiFont(int pixelHeight, bool bold = false, bool italic = false, bool underline = false);

void setTextColor(QWidget *widget, const QColor &color);
// The colour the control fills its face with: the text area of edits, memos, combo boxes and grids, the
// face of buttons, the whole of labels and plain widgets.
void setColor(QWidget *widget, const QColor &color);

} // namespace Look
