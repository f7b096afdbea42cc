#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class Statement;
class TableView;
class WindowSet;

// The register window: the whole register in name order, where rows are added, edited and deleted and
// the list of statuses is kept.
class TForm2 : public Form
{
    Q_OBJECT
public:
    TForm2(WindowSet &windows, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // Agenstvo in NamePos order
    DataSource *DataSource1;
    TableView *Table2; // stat in st order
    Statement *Query1; // empties stat

private:
    WindowSet &m_windows;
};
