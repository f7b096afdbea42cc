#pragma once

#include <QString>

class QObject;
class QWidget;

// Keys as the operator types them. QTest::keyClicks takes Latin-1 only; these send one key event per
// character, Cyrillic letters and characters beyond the basic plane included.
namespace Keyboard {

// A click per character, handled before the next; a line break is the Return key.
void typeText(QWidget *widget, const QString &text);
// Queues a press and a release for every character, all before any of them is handled: keys typed
// faster than the program reacts. Returns once they have been handled.
void postKeys(QObject *receiver, const QString &text);

} // namespace Keyboard
