#pragma once

#include "widgets/Form.h"

class WindowSet;

// The help window: the help text read.me from the register's directory, read-only.
class TForm4 : public Form
{
    Q_OBJECT
public:
    explicit TForm4(WindowSet &windows, QWidget *parent = nullptr);

private:
    WindowSet &m_windows;
};
