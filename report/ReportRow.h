#pragma once

#include <QString>

// The fields of one register row that the printed report shows, as stored.
struct ReportRow
{
    QString name;
    QString status;
    QString teleph;
    QString address;
};
