#pragma once

#include <QDialog>

class Database;
class QPushButton;
class QSpinBox;

// "Хранение истории": how long the register keeps the history of its rows, and how many versions of a
// row. The setting is the register's own, the same for every operator; the program prunes what it keeps
// no longer in the background.
class HistoryKeepingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HistoryKeepingDialog(Database &db, QWidget *parent = nullptr);

    // Saves the setting; a store error goes to the message service and keeps the dialog open.
    bool apply();

    QSpinBox *daysBox = nullptr;
    QSpinBox *versionsBox = nullptr;
    QPushButton *applyButton = nullptr;

private:
    Database &m_db;
};
