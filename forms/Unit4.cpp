#include "forms/Unit4.h"

#include "forms/WindowSet.h"

using namespace Qt::StringLiterals;

TForm4::TForm4(WindowSet &windows, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form4"_s);
    setWindowTitle(u"Помощь"_s);
    setOuterSize(544, 401);
}
