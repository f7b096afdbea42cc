#pragma once

#include "store/register/PhoneKeys.h"

#include <QString>

class DataView;
class QWidget;

// The windows' phone key pass over their view: true when every row had phone, status and name. When
// some row lacked one, the view goes to its first row and the window tells the operator to fill the table.
bool PhoneKeysComplete(QWidget *window, DataView &view, const QString &phoneField, const QString &statusField,
                       const QString &nameField, const QString &keyField);
// The same reaction to a pass that a store operation ran.
bool PhoneKeysComplete(QWidget *window, DataView &view, Completeness pass);
