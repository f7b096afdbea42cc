/*
 * Turns text into key events that carry the character as their text, either clicked one by one
 * through QTest or queued together through the event loop.
 */
#include "support/Keyboard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace Keyboard {

void typeText(QWidget *widget, const QString &text)
{
    // UCS-4 keeps a character beyond the basic plane whole; as QChars it would arrive as two
    // surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                                Qt::NoModifier);
    }
}

void postKeys(QObject *receiver, const QString &text)
{
    for (const QChar c : text) {
        // The event queue takes ownership and deletes the event, so it must come from the heap.
        QCoreApplication::postEvent(receiver,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, {}, QString(c)));
        QCoreApplication::postEvent(receiver,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, {}, QString(c)));
    }
    QCoreApplication::processEvents();
}

} // namespace Keyboard
