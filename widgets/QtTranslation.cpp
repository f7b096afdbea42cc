/*
 * Loads Qt's Russian base translation from a folder and installs it in the application.
 */
#include "widgets/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

bool QtTranslation::install(QCoreApplication &app)
{
    return install(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool QtTranslation::install(QCoreApplication &app, const QString &folder)
{
    auto *translator = new QTranslator(&app);
    // A failed load skips the installing, and the translator is deleted at once instead of staying
    // with its parent.
    if (!translator->load(u"qtbase_ru"_s, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
