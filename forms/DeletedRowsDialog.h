#pragma once

#include <functional>
#include <QDialog>

class Database;
class DeletedRowsModel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// "Удалённые записи": the register rows deleted and not brought back, newest first, narrowed to a phone or
// name as it is typed; a row chosen comes back into the register under a new Num.
class DeletedRowsDialog : public QDialog
{
    Q_OBJECT
public:
    // `busy` tells that a window is in an edit mode: a row is not brought back then.
    DeletedRowsDialog(Database &db, std::function<bool()> busy, QWidget *parent = nullptr);

    // Reads the list again under the filter typed (typing does it too, once the operator pauses).
    void applyFilter();

    QLineEdit *filterEdit = nullptr;
    QTableView *rowsTable = nullptr;
    QPushButton *restoreButton = nullptr;

signals:
    // A row came back into the register under this Num.
    void rowRestored(qint64 num);

private:
    void restoreChosen();
    void updateButtons();

    Database &m_db;
    std::function<bool()> m_busy;
    DeletedRowsModel *m_model;
    QTimer *m_filterPause;
};
