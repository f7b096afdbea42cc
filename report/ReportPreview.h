#pragma once

#include "report/ReportLayout.h"

class DataView;
class QWidget;
class ReportPages;

// The modal print preview of the register report (maximised, titled "Печать"): the operator turns pages,
// zooms, prints or saves from it. Only the pages looked at are laid out.
class ReportPreview
{
public:
    // Previews the rows of the view, in its order and under its filter, as they stand now; returns when
    // the operator closes the preview.
    static void exec(const DataView &view, QWidget *parent = nullptr);
    static void exec(const ReportLayout &layout, QWidget *parent = nullptr);
    static void exec(ReportPages &pages, QWidget *parent = nullptr);
};
