/*
 * Picks the interface font, narrows captions that do not fit and colours controls through their
 * palettes. The family is looked up once and kept, while fitting and colouring change only the
 * control passed in.
 */
#include "widgets/Look.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPalette>
#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString firstInstalled(const QStringList &wanted)
{
    const QStringList installed = QFontDatabase::families();
    // The order of wanted decides, not that of the installed list; when none is there, the
    // system's general font stands in.
    for (const QString &family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

bool paintsWithBase(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractScrollArea *>(widget) ||
           qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

namespace Look {

QString uiFamily()
{
    // Qt's font database needs the application object, so the first call must come after it is
    // made.
    static const QString family = firstInstalled(
        {u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s, u"Liberation Sans"_s, u"Arial"_s, u"DejaVu Sans"_s});
    return family;
}

QFont uiFont(int pixelHeight, bool bold, bool italic, bool underline)
{
    QFont font(uiFamily());
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

int captionRoom(const QWidget *control)
{
    // A negative indent, Qt's default, counts as 0: contents 100 wide with a margin of 2 leave 96.
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    QStyleOptionButton option;
    option.initFrom(control);
    return control->width() - control->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, control);
}

void fitCaption(QWidget *control, const QString &caption)
{
    const QString text = caption.trimmed();
    const int room = captionRoom(control);
    QFont font = control->font();
    // A caption that fits keeps its font untouched.
    if (text.isEmpty() || QFontMetrics(font, control).horizontalAdvance(text) <= room)
        return;
    // Each step takes a tenth of a pixel per letter, so 20 letters gain about 2 pixels a step and
    // 10 at most. A caption still too wide after five steps keeps the tightest spacing.
    for (int tenths = 1; tenths <= 5; ++tenths) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * tenths);
        if (QFontMetrics(font, control).horizontalAdvance(text) <= room)
            break;
    }
    control->setFont(font);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Disabled controls keep the style's greyed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, color);
    }
    widget->setPalette(palette);
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Each kind of control fills its face from a different palette role, so the wrong role would
    // leave the colour unseen.
    if (paintsWithBase(widget)) {
        palette.setColor(QPalette::Base, color);
    } else if (qobject_cast<const QAbstractButton *>(widget)) {
        palette.setColor(QPalette::Button, color);
    } else {
        palette.setColor(QPalette::Window, color);
        // Without this a plain widget or label does not paint its Window colour.
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
}

} // namespace Look
