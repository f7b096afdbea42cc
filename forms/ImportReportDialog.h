#pragma once

#include <QDialog>

struct ImportReport;
class QPlainTextEdit;

// "Итог импорта": the rows added and skipped, the likely duplicates, and each line not read with why.
class ImportReportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImportReportDialog(const ImportReport &report, QWidget *parent = nullptr);

    QPlainTextEdit *text = nullptr;
};
