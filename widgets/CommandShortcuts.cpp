/*
 * A bound key is claimed at ShortcutOverride and acted on at the KeyPress after it, with the
 * command looked up afresh each time.
 */
#include "widgets/CommandShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

void CommandShortcuts::ensureInstalled(CommandLookup lookup)
{
    // The application owns the filter, and the QPointer clears itself when the filter dies with
    // it. While it lives, a later call's lookup is ignored.
    static QPointer<CommandShortcuts> filter;
    if (filter)
        return;
    filter = new CommandShortcuts(lookup, QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool CommandShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped so that a keypad key matches its plain binding.
    QAction *command = m_lookup(
        widget->window(), QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key->key())));
    if (!command)
        return false;
    // Taking the override keeps the key from the shortcut map; the key press that follows comes here.
    if (event->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    if (command->isEnabled() && command->isVisible())
        command->trigger();
    return true;
}
