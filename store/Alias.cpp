#include "store/Alias.h"

#include "store/Database.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// The help text ships inside the store library, which is static: its resources need explicit start-up.
static void initShippedResources()
{
    Q_INIT_RESOURCE(data);
}

namespace Alias {

QString directory()
{
    const QByteArray fromEnvironment = qgetenv(environmentVariable);
    if (!fromEnvironment.isEmpty())
        return QDir(QString::fromLocal8Bit(fromEnvironment)).absolutePath();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QString::fromUtf16(name));
}

void prepare(const QString &directory)
{
    if (!QDir().mkpath(directory))
        throw StoreError(u"Не удалось создать каталог %1."_s.arg(directory));
    if (!QDir::setCurrent(directory))
        throw StoreError(u"Не удалось перейти в каталог %1."_s.arg(directory));
    const QString help = QDir(directory).filePath(u"read.me"_s);
    const bool firstRun = !QFile::exists(QDir(directory).filePath(QString::fromUtf16(Database::fileName)));
    if (firstRun && !QFile::exists(help)) {
        // A new register gets the shipped help text; afterwards read.me is the operator's own file.
        initShippedResources();
        QFile::copy(u":/data/read.me"_s, help);
        QFile::setPermissions(help, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

} // namespace Alias
