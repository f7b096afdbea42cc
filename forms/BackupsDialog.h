#pragma once

#include "store/register/Backups.h"

#include <QDialog>

class Database;
class QTableWidget;
class QPushButton;

// "Восстановить из копии": the register's copies with their date, reason and rows; one restored after a
// confirmation, a copy of the current state made first.
class BackupsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BackupsDialog(Database &db, QWidget *parent = nullptr);

    // Makes the copy a command that cannot be undone needs first; false (the operator told why) when it
    // fails, and the command must not run.
    static bool backupBefore(QWidget *owner, Database &db, Backups::Reason reason);

    bool restored() const { return m_restored; }
    void restoreSelected();

    QTableWidget *copiesTable = nullptr;
    QPushButton *restoreButton = nullptr;

private:
    void fill();

    Database &m_db;
    QList<Backups::Copy> m_copies;
    bool m_restored = false;
};
