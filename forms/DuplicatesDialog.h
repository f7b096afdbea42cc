#pragma once

#include <QDialog>

struct ImportReport;
struct ImportRequest;
class QTableWidget;

// "Вероятные дубликаты": the likely duplicates of a scan, each with the row it meets, to tick those to add.
class DuplicatesDialog : public QDialog
{
    Q_OBJECT
public:
    DuplicatesDialog(const ImportReport &scan, QWidget *parent = nullptr);

    // The ticks as the request's choices; duplicates beyond the listed ones follow the last "Отметить все"
    // or "Снять отметки".
    void choose(ImportRequest &request) const;

    QTableWidget *table = nullptr;

private:
    void markAll(bool on);

    const ImportReport &m_scan;
    bool m_addAll = false;
};
