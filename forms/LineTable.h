#pragma once

#include <initializer_list>
#include <utility>

class QAbstractItemModel;
class QBoxLayout;
class QString;
class QTableView;

// Adds to a dialog's layout the read-only table of its model's lines, one whole line chosen at a time, each
// cell on one line; `widths` pairs a column with its width, the last column taking what is left.
QTableView *addLineTable(QBoxLayout *layout, QAbstractItemModel *model, const QString &objectName,
                         const QString &accessibleName, std::initializer_list<std::pair<int, int>> widths);
