/*
 * Runs the command and turns a StoreError into its message; exceptions of other types pass through
 * to the caller.
 */
#include "support/StoreRefusal.h"

#include "store/StoreError.h"

using namespace Qt::StringLiterals;

QString refusalOf(const std::function<void()> &command, const char *untold)
{
    try {
        command();
    } catch (const StoreError &error) {
        return error.message();
    }
    return u"nothing refused: "_s + QString::fromUtf8(untold);
}
