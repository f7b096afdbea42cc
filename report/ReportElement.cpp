/*
 * Builds the elements that pages are made of. Text is measured through TextFitter in the report
 * font, so its box and lines are settled before painting. A page number is such a text moved to
 * the middle, and a line needs no measuring.
 */
#include "report/ReportElement.h"

#include "report/ReportFont.h"
#include "report/TextFitter.h"

using namespace Qt::StringLiterals;

ReportElement ReportElement::fittedText(const TextFitter &fitter, const QString &name, QPointF topLeft,
                                        const QString &text, bool bold, qreal maxWidth, qreal height)
{
    const QFont font = ReportFont::font(bold);
    const TextFitter::Fit fit = fitter.fit(text, font, maxWidth, height);
    ReportElement element;
    element.kind = Kind::Text;
    element.name = name;
    // The width follows the text, but the height stays as asked even when fewer lines fill it.
    element.rect = QRectF(topLeft, QSizeF(fit.width, height));
    element.lines = fit.lines;
    element.lineHeight = fitter.lineHeight(font);
    element.bold = bold;
    return element;
}

ReportElement ReportElement::pageNumber(const TextFitter &fitter, const QString &name, int number,
                                        qreal paperWidth, qreal top, qreal height)
{
    ReportElement element = fittedText(fitter, name, {0, top}, u"Страница %1"_s.arg(number), false,
                                       paperWidth, height);
    // A text 30 mm wide on a 210 mm sheet gets its left edge at 90.
    element.rect.moveLeft((paperWidth - element.rect.width()) / 2);
    return element;
}

ReportElement ReportElement::line(const QString &name, qreal left, qreal top, qreal width)
{
    ReportElement element;
    element.kind = Kind::Line;
    element.name = name;
    element.rect = QRectF(left, top, width, 0);
    return element;
}
