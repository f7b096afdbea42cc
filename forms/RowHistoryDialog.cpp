/*
 * Lists the versions of one row, found by its number, and brings an earlier one back. reread()
 * fills the model, the label and the selection; the selection drives the restore button through
 * canRestore(). A restore writes through the caller's TableView, refreshes it and then rereads the
 * list. The view is held by reference and the dialog is shown without waiting, so the view must
 * outlive it.
 */
#include "forms/RowHistoryDialog.h"

#include "forms/DialogButtons.h"
#include "forms/LineTable.h"
#include "forms/RowHistoryModel.h"
#include "store/Database.h"
#include "store/history/RowHistory.h"
#include "store/views/TableView.h"
#include "widgets/MessageService.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RowHistoryDialog::RowHistoryDialog(TableView &rows, qint64 num, QWidget *parent)
    : QDialog(parent), m_rows(rows), m_num(num), m_model(new RowHistoryModel(this))
{
    setObjectName(u"RowHistoryDialog"_s);
    setWindowTitle(u"История записи"_s);
    resize(1060, 380);
    auto *layout = new QVBoxLayout(this);
    rowLabel = new QLabel;
    rowLabel->setObjectName(u"rowLabel"_s);
    rowLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(rowLabel);
    versionsTable = addLineTable(layout, m_model, u"versionsTable"_s, windowTitle(),
                                 {{RowHistoryModel::VersionColumn, 55},
                                  {RowHistoryModel::StateColumn, 205},
                                  {RowHistoryModel::TimeColumn, 145},
                                  {RowHistoryModel::ByColumn, 130},
                                  {RowHistoryModel::PhonesColumn, 130},
                                  {RowHistoryModel::StatusColumn, 90},
                                  {RowHistoryModel::NameColumn, 130}});
    restoreButton = addActionButtons(this, layout, u"Вернуть эту версию"_s, QDialogButtonBox::ActionRole,
                                     u"restoreButton"_s, u"Закрыть"_s, [this] { restoreChosen(); });
    // Enter is no command here: a version comes back only by its button.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    // Connected after addLineTable() has set the model, because setModel() gives the table a new
    // selection model, and before reread() makes the first selection.
    connect(versionsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateButtons(); });
    reread();
}

void RowHistoryDialog::openFor(QWidget *window, TableView &rows)
{
    if (!rows.database().hasHistory()) {
        MessageService::current().information(window, u"Этот реестр не хранит историю записей."_s);
        return;
    }
    // Pending edits are committed before the view is tested and the row's number taken from it.
    rows.commitPending();
    if (!rows.isOpen() || rows.isEmpty()) {
        MessageService::current().information(window, u"Выберите запись в списке."_s);
        return;
    }
    auto *dialog = new RowHistoryDialog(rows, rows.fieldInt(u"Num"_s), window);
    // show() returns at once and nobody keeps the pointer, so the dialog deletes itself on
    // closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void RowHistoryDialog::reread()
{
    m_model->setLines(RowHistory(m_rows.database()).versionsOf(m_num));
    const QList<HistoryVersion> &lines = m_model->lines();
    if (!m_model->hasCurrent()) {
        rowLabel->setText(u"Записи больше нет в реестре."_s);
    } else {
        const QStringList &values = lines.first().values;
        // value() gives an empty string for a missing position, so a short list of values cannot
        // fail here.
        rowLabel->setText(u"Запись: %1, телефон %2"_s.arg(RowHistoryModel::cellText(values.value(2)),
                                                          RowHistoryModel::cellText(values.value(0))));
    }
    if (!lines.isEmpty())
        versionsTable->selectRow(0);
    // Called directly as well, because with an empty list no row is selected and no signal may
    // come to disable the button.
    updateButtons();
}

// Both the database and the view must be writable, the row must still exist and the line must hold
// an earlier version. Without a current line the table gives row -1, so the range is tested before
// lines() is indexed.
bool RowHistoryDialog::canRestore(int line) const
{
    const Database &db = m_rows.database();
    return !db.isReadOnly() && !m_rows.isReadOnly() && m_model->hasCurrent() && line >= 0 &&
           line < m_model->rowCount() && m_model->lines()[line].kind == HistoryVersion::Kind::Earlier;
}

void RowHistoryDialog::updateButtons()
{
    restoreButton->setEnabled(canRestore(versionsTable->currentIndex().row()));
}

void RowHistoryDialog::restoreChosen()
{
    const int line = versionsTable->currentIndex().row();
    // Tested again at the moment of restoring, as the button's state dates from the last selection
    // or reread.
    if (!canRestore(line))
        return;
    // A copy, because its number is changed below and reread() replaces the model's lines.
    HistoryVersion chosen = m_model->lines()[line];
    chosen.num = m_num; // a version from before a deletion comes back onto the row as it is now
    RowHistory(m_rows.database()).restoreVersion(m_rows, chosen, m_model->currentVersion());
    // The view is refreshed first, then the dialog's own list, so both show the row as restored.
    m_rows.refresh();
    reread();
}
