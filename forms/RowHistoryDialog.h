#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;
class RowHistoryModel;
class TableView;

// "История записи": a register row's versions, newest first, the values each changed marked; an earlier
// version is saved back over the row through the window's own view. A read-only register shows it only.
class RowHistoryDialog : public QDialog
{
    Q_OBJECT
public:
    // `rows` is the window's view, which outlives the dialog (the window owns both).
    RowHistoryDialog(TableView &rows, qint64 num, QWidget *parent);

    // Opens the history of the view's current row over `window`, a row being typed saved first; tells
    // when there is no row or the register keeps no history.
    static void openFor(QWidget *window, TableView &rows);

    // Reads the row's history again; the newest line becomes the current one.
    void reread();

    QLabel *rowLabel = nullptr;
    QTableView *versionsTable = nullptr;
    QPushButton *restoreButton = nullptr;

private:
    void restoreChosen();
    bool canRestore(int line) const;
    void updateButtons();

    TableView &m_rows;
    qint64 m_num;
    RowHistoryModel *m_model;
};
