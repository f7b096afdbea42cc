#pragma once

#include "report/ReportLayout.h"

class QPrinter;
class QWidget;
class RowSource;

// The modal print preview of the register report (Qt's preview dialog, maximised, titled "Печать"):
// the operator turns pages, zooms, prints or saves from it.
class ReportPreview
{
public:
    // Lays the rows out now and previews them; returns when the operator closes the preview.
    static void exec(RowSource &rows, QWidget *parent = nullptr);
    static void exec(const ReportLayout &layout, QWidget *parent = nullptr);

    // The printer set-up of the report: job name "Печать", one copy, A4 portrait, the whole sheet.
    static void setUpPrinter(QPrinter &printer);
};
