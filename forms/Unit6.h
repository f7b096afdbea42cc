#pragma once

#include "report/RegisterReport.h"
#include "widgets/Form.h"

// The print window: never shown, it holds the printed report of the additional information window.
class TForm6 : public Form
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    RegisterReport QuickRep1;
};
