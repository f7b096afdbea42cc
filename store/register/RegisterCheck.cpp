/*
 * Turns a StoreError, from making the engine or from its check, into an Unreadable verdict that
 * carries the error's message as a problem.
 */
#include "store/register/RegisterCheck.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/RegisterConnection.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

FullCheck CheckRegister(const QString &directory)
{
    const QString absolute = QDir(directory).absolutePath();
    // A register on a server named by the environment needs no directory.
    const bool server = !qEnvironmentVariable(RegisterConnection::environmentVariable).trimmed().isEmpty();
    // A variable of only spaces counts as unset, so the directory is still required; a path to a
    // plain file also ends here, before an engine is made.
    if (!server && !QFileInfo(absolute).isDir()) {
        FullCheck check;
        check.problems.append(u"Каталог реестра %1 не найден."_s.arg(absolute));
        return check;
    }
    try {
        return makeEngine(absolute)->fullCheck();
    } catch (const StoreError &error) {
        FullCheck check;
        check.verdict = FullCheck::Verdict::Unreadable;
        check.problems.append(error.message());
        return check;
    }
}
