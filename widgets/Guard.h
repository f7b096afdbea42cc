#pragma once

#include <functional>

class QString;
class QWidget;

// Runs one handler of a window. A StoreError or any other exception stops the handler and is shown in
// the message service's error box over owner; nothing is thrown on into the Qt event loop. Steps the
// handler took before the failure keep their effect. Returns whether the handler ran to its end.
bool guarded(QWidget *owner, const std::function<void()> &handler);

// The text the operator is shown for the exception being handled; only inside a catch block.
QString caughtFailureMessage();
