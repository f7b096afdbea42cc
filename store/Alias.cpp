#include "store/Alias.h"

#include "store/Database.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// The help text ships inside the store library, which is static: its resources need explicit start-up.
static void initShippedResources()
{
    Q_INIT_RESOURCE(data);
}

// The help text a new register gets: the installed copy in the program's data directory, else the copy built
// into the program (a build tree has no data directory).
static QString shippedHelpFile()
{
    if (QCoreApplication::instance()) {
        const QString installed = QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QString::fromUtf8(AGV_DATA_FROM_BINDIR "/read.me"));
        if (QFileInfo(installed).isFile())
            return installed;
    }
    initShippedResources();
    return u":/data/read.me"_s;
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
}

std::unique_ptr<Database> openRegister(const QString &directory, Progress *progress)
{
    prepare(directory);
    auto db = std::make_unique<Database>(directory, progress);
    const QString help = QDir(directory).filePath(u"read.me"_s);
    if (db->isNew() && !QFileInfo::exists(help)) {
        QFile::copy(shippedHelpFile(), help);
        QFile::setPermissions(help, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return db;
}

} // namespace Alias
