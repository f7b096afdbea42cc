/*
 * Runs the SQLite engine's full check on the register in a directory, and reports an absent
 * directory as a problem in the result.
 */
#include "store/RegisterCheck.h"

#include "store/Database.h"
#include "store/SqliteEngine.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

FullCheck CheckRegister(const QString &directory)
{
    const QString absolute = QDir(directory).absolutePath();
    // A path that names a plain file also ends here.
    if (!QFileInfo(absolute).isDir()) {
        FullCheck check;
        check.problems.append(u"Каталог реестра %1 не найден."_s.arg(absolute));
        return check;
    }
    return SqliteEngine(QDir(absolute).filePath(QString::fromUtf16(Database::fileName))).fullCheck();
}
