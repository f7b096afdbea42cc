#include "forms/Unit1.h"

#include "forms/WindowSet.h"
#include "store/QueryView.h"
#include "store/Statement.h"
#include "store/TableView.h"
#include "widgets/DataSource.h"

using namespace Qt::StringLiterals;

TForm1::TForm1(WindowSet &windows, Database &db, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Агенство недвижимости"_s);
    setMainForm(true);
    setOuterSize(529, 398);
    setOuterConstraints(529, 529, 398, 0);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setIndexName(u"NamePos"_s);
    Table1->setReadOnly(true);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Query2 = new QueryView(db, FixedStatement::SelectionQuery, this);
    Query2->setObjectName(u"Query2"_s);
    DataSource2 = new DataSource(Query2, this);
    DataSource2->setObjectName(u"DataSource2"_s);
    Table2 = new TableView(db, u"TempSelect"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Query3 = new Statement(db, FixedStatement::ClearMarks, this);
    Query3->setObjectName(u"Query3"_s);
    Query1 = new Statement(db, FixedStatement::EmptyScratch, this);
    Query1->setObjectName(u"Query1"_s);
    Table1->open();
    Query2->open();
    Table2->open();
}
