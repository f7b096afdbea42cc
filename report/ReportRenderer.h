#pragma once

#include "report/ReportLayout.h"

#include <QString>

class QPagedPaintDevice;

// Paints a laid-out report with QPainter on a paged device (a printer, the preview's printer, a PDF
// writer), converting the layout's millimetres to the device's pixels from the corner of the sheet.
class ReportRenderer
{
public:
    // Starts a new device page for every page after the first; false when painting cannot begin.
    static bool render(const ReportLayout &layout, QPagedPaintDevice &device);
    // Writes the report as a PDF file of A4 portrait pages; false when the file cannot be written.
    static bool writePdf(const ReportLayout &layout, const QString &fileName);
};
