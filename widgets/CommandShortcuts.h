#pragma once

#include <QKeyCombination>
#include <QObject>

class QAction;
class QWidget;

// An application event filter that gives the menu commands of the active window the keys bound to them
// before the focused control sees them, whether the command is enabled or not: an enabled command runs
// and a disabled one swallows the key, so that no command key ever edits text in a window.
class CommandShortcuts : public QObject
{
    Q_OBJECT
public:
    // The command a window binds to a key, enabled or not; nullptr when it binds none.
    using CommandLookup = QAction *(*)(QWidget *window, QKeyCombination key);

    // Installs the one filter on the application, once, finding the commands with `lookup`.
    static void ensureInstalled(CommandLookup lookup);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CommandShortcuts(CommandLookup lookup, QObject *parent) : QObject(parent), m_lookup(lookup) {}

    CommandLookup m_lookup;
};
