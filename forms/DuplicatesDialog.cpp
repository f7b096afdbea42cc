/*
 * Shows the likely duplicates found by an import scan and turns the operator's ticks into choices
 * for the import. Row i of the table stands for scan.duplicateRows[i] throughout, so the table
 * must not be sorted or have rows removed. Once the dialog is accepted, the caller passes its
 * request to choose(), which writes a general rule and the exceptions to it.
 */
#include "forms/DuplicatesDialog.h"

#include "store/lists/ListImport.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString rowText(const RegisterRow &row)
{
    return u"%1 | %2 | %3"_s.arg(row.phones, row.status, row.name);
}

} // namespace

// The scan is kept by reference and read again in choose(), so it must outlive the dialog.
DuplicatesDialog::DuplicatesDialog(const ImportReport &scan, QWidget *parent) : QDialog(parent), m_scan(scan)
{
    setObjectName(u"DuplicatesDialog"_s);
    setWindowTitle(u"Вероятные дубликаты"_s);
    resize(820, 420);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        u"Найдено вероятных дубликатов: %1. Отмеченные строки будут добавлены, остальные пропущены."_s.arg(
            scan.duplicates)));
    table = new QTableWidget(int(scan.duplicateRows.size()), 3);
    table->setObjectName(u"duplicatesTable"_s);
    table->setHorizontalHeaderLabels({u"Строка файла"_s, u"Строка"_s, u"Совпадает с"_s});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < scan.duplicateRows.size(); ++i) {
        const ListDuplicate &d = scan.duplicateRows[i];
        auto *line = new QTableWidgetItem(QString::number(d.line));
        // Only the first column can be ticked; markAll() and choose() look at that cell alone.
        // Nothing is ticked at first, which matches m_addAll being false.
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(Qt::Unchecked);
        table->setItem(i, 0, line);
        table->setItem(i, 1, new QTableWidgetItem(rowText(d.row)));
        // A nonzero existingNum means the match is a register record; with 0 the match is an
        // earlier line of the same file.
        const QString where = d.existingNum ? u"записью %1: "_s.arg(d.existingNum)
                                            : u"строкой %1 файла: "_s.arg(d.earlierLine);
        table->setItem(i, 2, new QTableWidgetItem(where + rowText(d.existing)));
    }
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(table, 1);
    auto *buttons = new QDialogButtonBox;
    QPushButton *all = buttons->addButton(u"Отметить все"_s, QDialogButtonBox::ActionRole);
    QPushButton *none = buttons->addButton(u"Снять отметки"_s, QDialogButtonBox::ActionRole);
    buttons->addButton(u"Продолжить"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(u"Отмена"_s, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(all, &QPushButton::clicked, this, [this] { markAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { markAll(false); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DuplicatesDialog::markAll(bool on)
{
    // Remembered as the rule for duplicates that have no row in this table.
    m_addAll = on;
    for (int i = 0; i < table->rowCount(); ++i)
        table->item(i, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void DuplicatesDialog::choose(ImportRequest &request) const
{
    request.addDuplicates = m_addAll;
    for (int i = 0; i < table->rowCount(); ++i) {
        if ((table->item(i, 0)->checkState() == Qt::Checked) != m_addAll)
            request.flipped.insert(m_scan.duplicateRows[i].line);
    }
}
