#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class QueryView;
class Statement;
class TableView;
class WindowSet;

// The phone lookup window, the main window: who is behind this telephone number?
class TForm1 : public Form
{
    Q_OBJECT
public:
    TForm1(WindowSet &windows, Database &db, QWidget *parent = nullptr);

    TableView *Table1;   // Agenstvo in NamePos order, read-only between operations
    DataSource *DataSource1;
    QueryView *Query2;   // the rows marked by the last search
    DataSource *DataSource2;
    TableView *Table2;   // TempSelect, receives the copies of the marked rows
    Statement *Query3;   // clears every mark
    Statement *Query1;   // empties TempSelect

private:
    WindowSet &m_windows;
};
