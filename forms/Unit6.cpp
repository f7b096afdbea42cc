#include "forms/Unit6.h"

#include "forms/WindowSet.h"

using namespace Qt::StringLiterals;

TForm6::TForm6(WindowSet &windows, QWidget *parent) : Form(parent), m_windows(windows)
{
    setObjectName(u"Form6"_s);
    setWindowTitle(RegisterReport::title());
}
