/*
 * Waits for exposure before asking for activation, then waits for that as well, so that focus and
 * key events afterwards meet an active window.
 */
#include "support/ShownForm.h"

#include "widgets/Form.h"

#include <QApplication>
#include <QTest>

bool makeActive(QWidget &window)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

bool showAndActivate(Form &form)
{
    form.showForm();
    return makeActive(form);
}
