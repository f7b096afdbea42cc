#pragma once

#include <QString>

// What the operator types for a new register row. The phone key and the folded order keys are the
// store's to compute.
struct RegisterRow
{
    QString phones;
    QString status;
    QString name;
    QString address;
};
