#pragma once

#include "store/register/Backups.h"

#include <QObject>

class Database;
class DataView;
class QMenuBar;
class QWidget;
class WindowSet;

// The commands of the lookup window's menu "Сервис": import, export, checking a list of numbers and the
// register's backups. Each runs from the register state; the windows' views are refreshed after a change.
class ListCommands : public QObject
{
    Q_OBJECT
public:
    ListCommands(WindowSet &windows, Database &db, QWidget *owner);

    // Adds the menu "Сервис", with no shortcuts, after the bar's other menus.
    void addMenu(QMenuBar *bar);

    void importFile();
    void exportRegister();
    void checkNumbers();
    void restoreBackup();

    // Exports the rows a view shows, in its order and under its filter.
    static void exportView(QWidget *owner, const DataView &view);
    // Makes the copy a command that cannot be undone needs first; false (the operator told why) when it
    // fails, and the command must not run.
    static bool backupBefore(QWidget *owner, Database &db, Backups::Reason reason);
    // Every open view of every window reads the register again.
    static void refreshViews(WindowSet &windows);

private:
    bool refuseWhileBusy();

    WindowSet &m_windows;
    Database &m_db;
    QWidget *m_owner;
};
