#pragma once

#include <array>
#include <tuple>

class Form;
class QFont;
class QPoint;
class QPushButton;
class QRect;
class QString;
class QWidget;

using NavigationButtons = std::tuple<QPushButton *, QPushButton *, QPushButton *, QPushButton *>;

// The buttons "|<", "<", ">", ">|" that move a view to its first, prior, next and last row: the first at
// first, each next one step further, named for a screen reader. parent nullptr means the form's client.
NavigationButtons addNavigationButtons(Form &form, const std::array<QString, 4> &objectNames, const QRect &first,
                                       const QPoint &step, const QFont &font, QWidget *parent = nullptr);
// Names four buttons that move to the first, prior, next and last row for a screen reader.
void nameNavigation(QWidget *first, QWidget *prior, QWidget *next, QWidget *last);
