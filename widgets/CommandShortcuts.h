#pragma once

#include <QObject>

// An application event filter that gives the menu commands of the active form the keys bound to them
// before the focused control sees them, whether the command is enabled or not: an enabled command runs
// and a disabled one swallows the key, so that no command key ever edits text in a form.
class CommandShortcuts : public QObject
{
    Q_OBJECT
public:
    // Installs the one filter on the application, once.
    static void ensureInstalled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
