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
    } catch (const StoreError &e) {
        MessageService::current().error(owner, e.message());
    } catch (const std::exception &e) {
        MessageService::current().error(owner, QString::fromUtf8(e.what()));
    } catch (...) {
        MessageService::current().error(owner, u"Неизвестная ошибка."_s);
    }
    return false;
}
