#pragma once

#include "report/TablePages.h"
#include "store/lists/PhoneListCheck.h"

#include <QDialog>

class Database;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "Проверить список номеров": numbers pasted or loaded from a file, each looked up as "Найти" would look
// it up, without marking anything; the result is a table of number -> rows found, to copy, export or print
// (the report layer prints it).
class PhoneCheckDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PhoneCheckDialog(Database &db, QWidget *parent = nullptr);

    void check();
    // The result as tab-separated text, one line a row found (or "не найден"), as it is copied.
    QString resultText() const;
    // The result as "Печать…" prints it: the table under the window's title.
    TablePages resultPages() const;

    QPlainTextEdit *numbersEdit = nullptr;
    QCheckBox *anyFormBox = nullptr; // also the rows holding the number in international form
    QTableWidget *resultTable = nullptr;
    QPushButton *checkButton = nullptr;

private:
    void loadFile();
    void copyResult();
    void exportResult();
    void printResult();

    Database &m_db;
    QList<CheckedNumber> m_result;
};
