#pragma once

#include <QFont>
#include <QString>

// The one font of the printed report: Arial 10 pt, or the metric-compatible Liberation Sans where Arial
// is not installed, so that widths and line breaks stay those of Arial.
class ReportFont
{
public:
    static QString family();
    static QFont font(bool bold);
};
