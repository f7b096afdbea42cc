/*
 * Runs handlers behind a catch-all and turns whatever they throw into a message for the operator.
 */
#include "widgets/Guard.h"

#include "store/StoreError.h"
#include "widgets/MessageService.h"

#include <exception>
#include <QString>

using namespace Qt::StringLiterals;

bool guarded(QWidget *owner, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        MessageService::current().error(owner, caughtFailureMessage());
    }
    return false;
}

QString caughtFailureMessage()
{
    try {
        // Rethrows the exception the caller is handling to sort it by type; StoreError comes
        // first, so its own message is used.
        throw;
    } catch (const StoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Неизвестная ошибка."_s;
    }
}
