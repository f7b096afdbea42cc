#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class TableView;
class WindowSet;

// The additional information window: the register counted, ordered, filtered, searched as one types,
// edited in place and printed.
class TForm5 : public Form
{
    Q_OBJECT
public:
    TForm5(WindowSet &windows, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // counting view, natural order
    TableView *Table2; // the shown view: NamePos order, filter ignoring case; also what the report prints
    DataSource *DataSource1;

private:
    WindowSet &m_windows;
};
