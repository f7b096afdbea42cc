/*
 * Wraps text and measures it in millimetres by laying it out against a one-pixel image that only
 * lends its resolution. Widths go into the Qt layout as pixels and results come back as
 * millimetres, so both conversions rest on the same resolution as the image. Wrapping stops at the
 * first line that would not fit the height, and the rest of the text is dropped without notice.
 */
#include "report/TextFitter.h"

#include <QFontMetricsF>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int ReferenceDpi = 1200;
constexpr qreal MmPerInch = 25.4;
} // namespace

TextFitter::TextFitter() : m_reference(1, 1, QImage::Format_RGB32)
{
    // QImage takes whole dots per metre: 1200 / 25.4 * 1000 = 47244.09 is set as 47244.
    const int dotsPerMetre = qRound(ReferenceDpi / MmPerInch * 1000.0);
    m_reference.setDotsPerMeterX(dotsPerMetre);
    m_reference.setDotsPerMeterY(dotsPerMetre);
}

qreal TextFitter::lineHeight(const QFont &font) const
{
    return toMm(QFontMetricsF(font, &m_reference).lineSpacing());
}

TextFitter::Fit TextFitter::fit(const QString &text, const QFont &font, qreal maxWidth, qreal height) const
{
    const QFontMetricsF metrics(font, &m_reference);
    const qreal spacing = toMm(metrics.lineSpacing());
    const qreal glyphHeight = toMm(metrics.height());
    // The last line needs only its glyph height, not a full spacing: with spacing 5 and glyph
    // height 4, a third line just fits a height of 14 (2 * 5 + 4).
    auto fits = [&](qsizetype lineCount) { return lineCount * spacing + glyphHeight <= height + 1e-9; };

    Fit result;
    QString plain = text;
    plain.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    const QStringList paragraphs = plain.split(u'\n');
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font, &m_reference);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (!fits(result.lines.size())) {
                layout.endLayout();
                return result;
            }
            // The width decides where the line breaks, so it must be set before the line's length
            // is read.
            line.setLineWidth(toPixels(maxWidth));
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            result.lines.append(piece);
            result.width = qMax(result.width, qMin(maxWidth, toMm(line.naturalTextWidth())));
        }
        layout.endLayout();
    }
    return result;
}

qreal TextFitter::toMm(qreal pixels) const
{
    return pixels * MmPerInch / ReferenceDpi;
}

qreal TextFitter::toPixels(qreal mm) const
{
    return mm * ReferenceDpi / MmPerInch;
}
