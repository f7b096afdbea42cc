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

// The width a label or button gives its caption.
int captionRoom(const QWidget *control);
// A stand-in family wider than the designed one may not fit a caption into its designed width: its letters
// then move closer, by half a pixel each at most, until it fits. The control's size never changes.
void fitCaption(QWidget *control, const QString &caption);
// The colour the control fills its face with: the text area of edits, memos, combo boxes and grids, the
// face of buttons, the whole of labels and plain widgets.
void setColor(QWidget *widget, const QColor &color);

} // namespace Look
