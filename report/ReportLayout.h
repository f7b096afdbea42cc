#pragma once

#include "report/ReportPage.h"

#include <QList>
#include <QSizeF>

// A report laid out: the paper size in millimetres and every page with its elements in place.
struct ReportLayout
{
    QSizeF paperSize;
    QList<ReportPage> pages;
};
