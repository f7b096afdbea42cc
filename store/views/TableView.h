#pragma once

#include "store/views/DataView.h"

// A view of one table of the register by its name ("Agenstvo", "TempSelect.DB", "stat.db": the case and
// the extension do not matter), in the natural order or the order of one of its indexes.
class TableView : public DataView
{
    Q_OBJECT
public:
    TableView(Database &db, const QString &tableName, QObject *parent = nullptr);
};
