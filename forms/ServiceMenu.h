#pragma once

#include <functional>
#include <QObject>

class Database;
class DataView;
class QMenuBar;
class QWidget;

// The lookup window's menu "Сервис": import, export, checking a list of numbers, the numbers several rows
// hold, how numbers are searched and read, the register's backups and its deleted rows. Each runs from the register state;
// the windows' views follow what the store tells of a change.
class ServiceMenu : public QObject
{
    Q_OBJECT
public:
    // `busy` tells that a window is in an edit mode or a modal dialog is open: the commands that change
    // the register refuse then.
    ServiceMenu(Database &db, QWidget *owner, std::function<bool()> busy);

    // Adds the menu "Сервис", with no shortcuts, after the bar's other menus.
    void addMenu(QMenuBar *bar);

    void importFile();
    void exportRegister();
    void checkNumbers();
    // The list stays open beside the windows; a row opened there is asked for by registerRowRequested.
    void listSharedNumbers();
    void restoreBackup();
    void chooseNumberPlan();
    // The list stays open beside the windows; a row brought back is asked for by registerRowRequested.
    void listDeletedRows();
    void chooseHistoryKeeping();

    // The lookup window's "Найти" finds a number also among the numbers in international form (the
    // check item of this menu, kept in the program's settings).
    static bool searchesAnyForm();

    // Exports the rows a view shows, in its order and under its filter.
    static void exportView(QWidget *owner, const DataView &view);

signals:
    void registerRowRequested(qint64 num);

private:
    bool refuseWhileBusy();

    Database &m_db;
    QWidget *m_owner;
    std::function<bool()> m_busy;
};
