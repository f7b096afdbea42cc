#pragma once

#include "report/TablePages.h"

#include <QDialog>

class Database;
class Progress;
class QPushButton;
class QTableView;
class SharedNumbersModel;

// "Номера у нескольких записей": every number that two or more register rows hold (SharedNumbers), with
// those rows, one line a row; the rows' fields are read as the table shows them. A row opens in the
// register window; the list is exported or printed whole.
class SharedNumbersDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SharedNumbersDialog(Database &db, QWidget *parent = nullptr);
    ~SharedNumbersDialog() override;

    // Makes the list under a progress window; false when the operator stopped it or no number is shared
    // (which is told).
    bool list();
    // The list as "Печать…" prints it: the table under the window's title.
    TablePages resultPages();

    QTableView *resultTable = nullptr;
    QPushButton *openButton = nullptr;

signals:
    // The operator asked to see this row in the register window.
    void rowOpened(qint64 num);

private:
    void openRow();
    void exportResult();
    void printResult();
    // Every line's cells, the number first; the rows' fields are read under `progress`.
    QList<QStringList> allLines(Progress *progress);

    Database &m_db;
    SharedNumbersModel *m_model;
};
