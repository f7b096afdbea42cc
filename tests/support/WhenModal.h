#pragma once

#include <functional>
#include <QString>

class QObject;
class QWidget;

// Once the program's own modal dialog is on screen (in the nested event loop of the code under test), runs
// `act` on it, once; `name` picks the dialog of that objectName, an empty one any dialog. `seen` tells
// whether it came. The watch ends with `owner`.
void whenModal(QObject *owner, const QString &name, std::function<void(QWidget &)> act, bool &seen);
