#pragma once

#include "forms/ImportChoices.h"
#include "store/lists/ListImport.h"

#include <QDialog>

class Database;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The import of a list file: the encoding and separator (guessed, and the operator's to change), a
// preview of the first records as they will be read, the columns mapped to the register's fields; then
// the likely duplicates to add or skip, a backup, the import itself with "Отмена", and its report.
class ImportDialog : public QDialog
{
    Q_OBJECT
public:
    // The choices between the steps go to `choices`, by default windows over the dialog.
    ImportDialog(Database &db, const QString &path, QWidget *parent = nullptr, ImportChoices *choices = nullptr);

    // Reads the start of the file; false, the operator told why, when it cannot be imported.
    bool load();
    bool changedRegister() const { return m_changed; }
    // The import as "Импорт" runs it; the choices' default for the duplicates: true adds them all.
    bool runImport(bool addDuplicates);
    const ImportReport &report() const { return m_report; }

    QComboBox *encodingBox = nullptr;
    QComboBox *separatorBox = nullptr;
    QCheckBox *headerBox = nullptr;
    QCheckBox *anyFormBox = nullptr; // a duplicate also by a number in international form
    QComboBox *phonesBox = nullptr;
    QComboBox *statusBox = nullptr;
    QComboBox *nameBox = nullptr;
    QComboBox *addressBox = nullptr;
    QTableWidget *previewTable = nullptr;
    QPushButton *importButton = nullptr;

private:
    void reread();
    void showPreview(const ListPreview &preview);
    ImportRequest request() const;

    Database &m_db;
    QString m_path;
    ImportChoices &m_choices;
    ImportReport m_report;
    bool m_changed = false;
    bool m_loading = false;
};
