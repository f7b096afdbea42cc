#pragma once

#include <QRectF>
#include <QStringList>

class TextFitter;

// One thing printed on a page, placed in millimetres from the top-left corner of the sheet.
struct ReportElement
{
    enum class Kind {
        Text, // white box with lines of text, each drawn from the box's left edge
        Band, // white record block with a black line along its top edge
        Line, // black line from rect's top-left to its top-right corner
    };

    Kind kind = Kind::Text;
    QString name;         // the element's name in the report definition: QRLabel1, QRDBText1, ...
    QRectF rect;          // mm
    QStringList lines;    // the text as printed, top down: only the lines that fit in rect
    qreal lineHeight = 0; // mm from the top of one line to the top of the next
    bool bold = false;

    // A text element as wide as its text (up to maxWidth), cut to the lines that fit in its height.
    static ReportElement fittedText(const TextFitter &fitter, const QString &name, QPointF topLeft,
                                    const QString &text, bool bold, qreal maxWidth, qreal height);
    // "Страница N", centred across a sheet paperWidth wide, its top at `top`.
    static ReportElement pageNumber(const TextFitter &fitter, const QString &name, int number, qreal paperWidth,
                                    qreal top, qreal height);
    // A black line `width` long, rightwards from (left, top).
    static ReportElement line(const QString &name, qreal left, qreal top, qreal width);

    friend bool operator==(const ReportElement &a, const ReportElement &b) = default;
};
