#pragma once

#include <QFont>
#include <QImage>
#include <QStringList>

// Measures and word-wraps report text in millimetres, against a 1200 dpi reference surface so that the
// breaks do not depend on the screen.
class TextFitter
{
public:
    struct Fit
    {
        QStringList lines;
        qreal width = 0; // mm, of the widest line
    };

    TextFitter();

    qreal lineHeight(const QFont &font) const; // mm
    // The lines of text word-wrapped at maxWidth that fit whole into height; '\n' starts a new line.
    Fit fit(const QString &text, const QFont &font, qreal maxWidth, qreal height) const;

private:
    qreal toMm(qreal pixels) const;
    qreal toPixels(qreal mm) const;

    QImage m_reference;
};
