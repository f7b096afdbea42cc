/*
 * Sets the application object's identity; apply() starts with applyName(), so runs with and
 * without windows go by the same name.
 */
#include "app/ApplicationIdentity.h"

#include <QGuiApplication>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace ApplicationIdentity {

void applyName()
{
    QCoreApplication::setApplicationName(u"agenstvo"_s);
}

void apply()
{
    applyName();
    QGuiApplication::setDesktopFileName(u"ru.agenstvo.Register"_s);
    QGuiApplication::setWindowIcon(QIcon(u":/data/icon.png"_s));
}

} // namespace ApplicationIdentity
