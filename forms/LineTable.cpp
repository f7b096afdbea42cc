/*
 * Builds a QTableView over the caller's model and returns it already placed in the layout, so the
 * caller can go on to connect to its selection.
 */
#include "forms/LineTable.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QTableView>

QTableView *addLineTable(QBoxLayout *layout, QAbstractItemModel *model, const QString &objectName,
                         const QString &accessibleName, std::initializer_list<std::pair<int, int>> widths)
{
    auto *table = new QTableView;
    table->setObjectName(objectName);
    table->setAccessibleName(accessibleName);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Widths are set after setModel(): the header has no sections to resize until the model has
    // given it columns.
    for (const auto &[column, width] : widths)
        table->setColumnWidth(column, width);
    layout->addWidget(table, 1);
    return table;
}
