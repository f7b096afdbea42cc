#pragma once

#include <QString>
#include <QStringList>

// Where a row stands in a view's order: the folded order key and the row's id, which breaks ties.
struct RowKey
{
    QString key;
    qint64 id = 0;
    bool valid = false;

    friend bool operator==(const RowKey &a, const RowKey &b) = default;
};

// One row as a view shows it: its place and its field values as text, in the view's field order.
struct ViewRow
{
    RowKey place;
    QStringList values;
};
