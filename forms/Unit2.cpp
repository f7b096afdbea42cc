#include "forms/Unit2.h"

#include "forms/WindowSet.h"
#include "store/Statement.h"
#include "store/TableView.h"
#include "widgets/DataSource.h"

using namespace Qt::StringLiterals;

TForm2::TForm2(WindowSet &windows, Database &db, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form2"_s);
    setWindowTitle(u"Список агенств/посредников"_s);
    setOuterSize(579, 484);
    setOuterConstraints(579, 579, 484, 0);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setIndexName(u"NamePos"_s);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Table2 = new TableView(db, u"stat"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setIndexName(u"st"_s);
    Query1 = new Statement(db, FixedStatement::EmptyStatusList, this);
    Query1->setObjectName(u"Query1"_s);
    Table1->open();
    Table2->open();
}
