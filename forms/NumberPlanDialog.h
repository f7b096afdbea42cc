#pragma once

#include <QDialog>

class Database;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Регион номеров телефонов": the region and the area code the register's numbers are read with into their
// international form. A change reads every number of the register anew, under a progress window with
// "Отмена"; a cancelled change keeps the plan as it was.
class NumberPlanDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NumberPlanDialog(Database &db, QWidget *parent = nullptr);

    // Saves the chosen plan: true when it was saved (or was the plan already), false when refused or cancelled.
    bool apply();

    QComboBox *regionBox = nullptr;
    QLineEdit *areaCodeEdit = nullptr;
    QPushButton *applyButton = nullptr;

private:
    Database &m_db;
};
