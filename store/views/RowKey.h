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

// One row as a view shows it: its place and its field values as text, in the view's field order, and
// the version it was read at (of a copy: the version of the register row it was copied from).
struct ViewRow
{
    RowKey place;
    QStringList values;
    qint64 version = 0;
};
