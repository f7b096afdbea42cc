#include "support/ShownForm.h"

#include "widgets/Form.h"

#include <QApplication>
#include <QTest>

bool showAndActivate(Form &form)
{
    form.showForm();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    QApplication::setActiveWindow(&form);
    return QTest::qWaitForWindowActive(&form);
}
