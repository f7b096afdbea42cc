/*
 * Reacts to the result of a phone key pass. The longer overload runs the pass itself and hands its
 * result to the shorter one, which alone decides what the operator sees.
 */
#include "forms/PhoneKeysComplete.h"

#include "store/register/PhoneKeys.h"
#include "store/views/DataView.h"
#include "widgets/MessageService.h"

using namespace Qt::StringLiterals;

bool PhoneKeysComplete(QWidget *window, DataView &view, const QString &phoneField, const QString &statusField,
                       const QString &nameField, const QString &keyField)
{
    return PhoneKeysComplete(window, view, RefreshPhoneKeys(view, phoneField, statusField, nameField, keyField));
}

bool PhoneKeysComplete(QWidget *window, DataView &view, Completeness pass)
{
    if (pass == Completeness::Complete)
        return true;
    // Moved before the message, which may hold the operator up.
    view.first();
    MessageService::current().information(window, u"Заполните все поля таблицы."_s);
    return false;
}
