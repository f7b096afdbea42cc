#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the file and print dialogs, the standard buttons of message boxes) in Russian, from the
// translations Qt is installed with; where they are missing, Qt speaks English and nothing is told.
namespace QtTranslation {
// Call once, after the application object is made. True when the translation was found and installed.
bool install(QCoreApplication &app);
// The same from another folder of translations.
bool install(QCoreApplication &app, const QString &folder);
} // namespace QtTranslation
