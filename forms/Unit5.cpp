#include "forms/Unit5.h"

#include "forms/WindowSet.h"
#include "store/TableView.h"
#include "widgets/DataSource.h"

using namespace Qt::StringLiterals;

TForm5::TForm5(WindowSet &windows, Database &db, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form5"_s);
    setWindowTitle(u"Дополнительная информация"_s);
    setOuterSize(535, 430);
    setOuterConstraints(535, 535, 430, 0);

    Table1 = new TableView(db, u"Agenstvo"_s, this);
    Table1->setObjectName(u"Table1"_s);
    Table2 = new TableView(db, u"Agenstvo"_s, this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setIndexName(u"NamePos"_s);
    DataSource1 = new DataSource(Table2, this);
    DataSource1->setObjectName(u"DataSource1"_s);
    Table1->open();
    Table2->open();
}
