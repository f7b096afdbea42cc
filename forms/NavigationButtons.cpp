/*
 * Makes the four buttons through the form and names them, keeping one order throughout: object
 * names, captions and the returned tuple all run first, prior, next, last.
 */
#include "forms/NavigationButtons.h"

#include "widgets/Form.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

NavigationButtons addNavigationButtons(Form &form, const std::array<QString, 4> &objectNames, const QRect &first,
                                       const QPoint &step, const QFont &font, QWidget *parent)
{
    const QString captions[] = {u"|<"_s, u"<"_s, u">"_s, u">|"_s};
    std::array<QPushButton *, 4> buttons{};
    // Button i is moved by step * i: from x = 10 with a step of (30, 0) they stand at 10, 40, 70
    // and 100.
    for (int i = 0; i < 4; ++i)
        buttons[i] = form.addButton(objectNames[i], first.translated(step * i), captions[i], font, parent);
    nameNavigation(buttons[0], buttons[1], buttons[2], buttons[3]);
    return {buttons[0], buttons[1], buttons[2], buttons[3]};
}

void nameNavigation(QWidget *first, QWidget *prior, QWidget *next, QWidget *last)
{
    Form::nameControl(first, u"В начало"_s);
    Form::nameControl(prior, u"Назад"_s);
    Form::nameControl(next, u"Вперед"_s);
    Form::nameControl(last, u"В конец"_s);
}
