#pragma once

#include "report/ReportElement.h"

#include <QList>

// One printed page: its elements in painting order.
struct ReportPage
{
    int number = 1;
    QList<ReportElement> elements;

    friend bool operator==(const ReportPage &a, const ReportPage &b) = default;
};
