#pragma once

#include "report/ReportPage.h"

#include <QSizeF>

// The pages of a report, each laid out when it is asked for, so that a report of any length is never
// held whole: the preview draws the pages it shows, a print streams them one by one.
class ReportPages
{
public:
    virtual ~ReportPages() = default;

    virtual QSizeF paperSize() const = 0; // mm
    virtual int pageCount() const = 0;
    // Page `number`, from 1 to pageCount(). May raise StoreError when its rows are read.
    virtual ReportPage page(int number) = 0;
};
