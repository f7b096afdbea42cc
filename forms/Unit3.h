#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class Statement;
class TableView;
class WindowSet;

// The selection edit window: the copies of the rows found by the last search, edited together and
// written back over their source rows, or deleted for good.
class TForm3 : public Form
{
    Q_OBJECT
public:
    TForm3(WindowSet &windows, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // TempSelect in its natural order
    DataSource *DataSource1;
    Statement *Query1; // deletes the register row whose Num is PARNUM

private:
    WindowSet &m_windows;
};
