/*
 * Gives the print window its object name and the report's title.
 */
#include "forms/Unit6.h"

using namespace Qt::StringLiterals;

TForm6::TForm6(QWidget *parent) : Form(parent)
{
    setObjectName(u"Form6"_s);
    setWindowTitle(RegisterReport::title());
}
