#include "forms/Unit3.h"

#include "forms/WindowSet.h"
#include "store/Statement.h"
#include "store/TableView.h"
#include "widgets/DataSource.h"

using namespace Qt::StringLiterals;

TForm3::TForm3(WindowSet &windows, Database &db, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form3"_s);
    setWindowTitle(u"Редактирование выбранного."_s);
    setOuterSize(544, 375);
    setOuterConstraints(544, 544, 375, 0);

    Table1 = new TableView(db, u"TempSelect"_s, this);
    Table1->setObjectName(u"Table1"_s);
    DataSource1 = new DataSource(Table1, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Query1 = new Statement(db, FixedStatement::PermanentDelete, this);
    Query1->setObjectName(u"Query1"_s);
    Table1->open();
}
