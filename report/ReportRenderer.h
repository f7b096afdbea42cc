#pragma once

#include "report/ReportLayout.h"

#include <functional>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class ReportPages;

// Paints a report with QPainter on a paged device (a printer, a PDF writer) or on screen, converting the
// layout's millimetres to the device's pixels from the corner of the sheet.
class ReportRenderer
{
public:
    enum class Outcome { Done, Cancelled, Failed };
    // Told after each page painted, with the count painted so far; false stops the job there.
    using Progress = std::function<bool(int pagesDone)>;

    // Paints pages first to last (inclusive; 0 for the last page of the report) one at a time, laying
    // each out as it comes and dropping it once painted. A cancelled job ends the painter at once.
    static Outcome render(ReportPages &pages, QPagedPaintDevice &device, const Progress &progress = {},
                          int first = 1, int last = 0);
    // Writes the report as a PDF file of A4 portrait pages. The file is replaced only when every page
    // is written: a cancelled or failed job leaves what was there before. A failure's reason, in the
    // operator's words, goes to `failure` when given.
    static Outcome writePdf(ReportPages &pages, const QString &fileName, const Progress &progress = {},
                            QString *failure = nullptr);

    static bool render(const ReportLayout &layout, QPagedPaintDevice &device);
    static bool writePdf(const ReportLayout &layout, const QString &fileName);

    // Paints one page with the corner of the sheet at the painter's origin, one millimetre being
    // device-dpi / 25.4 pixels of the painter's device before its transformation.
    static void paintPage(QPainter &painter, const ReportPage &page);
};
