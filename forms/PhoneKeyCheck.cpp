/*
 * Runs the phone key pass over a view and answers whether it was complete; if not, the view goes
 * to its first row before the message opens.
 */
#include "forms/PhoneKeyCheck.h"

#include "store/DataView.h"
#include "store/PhoneKeys.h"
#include "widgets/MessageService.h"

using namespace Qt::StringLiterals;

bool PhoneKeysComplete(QWidget *window, DataView &view, const QString &phoneField, const QString &statusField,
                       const QString &nameField, const QString &keyField)
{
    if (RefreshPhoneKeys(view, phoneField, statusField, nameField, keyField) == Completeness::Complete)
        return true;
    view.first();
    MessageService::current().information(window, u"Заполните все поля таблицы."_s);
    return false;
}
