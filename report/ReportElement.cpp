#include "report/ReportElement.h"

#include "report/ReportFont.h"
#include "report/TextFitter.h"

ReportElement ReportElement::fittedText(const TextFitter &fitter, const QString &name, QPointF topLeft,
                                        const QString &text, bool bold, qreal maxWidth, qreal height)
{
    const QFont font = ReportFont::font(bold);
    const TextFitter::Fit fit = fitter.fit(text, font, maxWidth, height);
    ReportElement element;
    element.kind = Kind::Text;
    element.name = name;
    element.rect = QRectF(topLeft, QSizeF(fit.width, height));
    element.lines = fit.lines;
    element.lineHeight = fitter.lineHeight(font);
    element.bold = bold;
    return element;
}
