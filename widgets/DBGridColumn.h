#pragma once

#include <QString>
#include <QStringList>

// One column of a data-aware grid: the field it shows, its title and width in pixels, and the choices
// its cell editor offers (none: a plain edit).
struct DBGridColumn
{
    QString field;
    QString title;
    int width = 64;
    QStringList pickList;
};
