/*
 * Lists deleted register rows under a filter and brings the chosen one back. Typing, Enter and a
 * finished restore all lead to applyFilter(), which reads the list from RowHistory into the model
 * and then sets the state of the button. restoreChosen() checks again that a row is chosen and the
 * database is writable, asks m_busy whether editing is going on elsewhere, restores the row, and
 * then tells the rest of the program.
 */
#include "forms/DeletedRowsDialog.h"

#include "forms/DeletedRowsModel.h"
#include "forms/DialogButtons.h"
#include "forms/LineTable.h"
#include "store/Database.h"
#include "store/history/RowHistory.h"
#include "store/RegisterChanges.h"
#include "store/views/TableView.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DeletedRowsDialog::DeletedRowsDialog(Database &db, std::function<bool()> busy, QWidget *parent)
    : QDialog(parent), m_db(db), m_busy(std::move(busy)), m_model(new DeletedRowsModel(this)),
      m_filterPause(new QTimer(this))
{
    setObjectName(u"DeletedRowsDialog"_s);
    setWindowTitle(u"Удалённые записи"_s);
    resize(820, 460);
    auto *layout = new QVBoxLayout(this);
    auto *filterLine = new QHBoxLayout;
    auto *filterLabel = new QLabel(u"Телефон или имя:"_s);
    filterEdit = new QLineEdit;
    filterEdit->setObjectName(u"filterEdit"_s);
    filterLabel->setBuddy(filterEdit);
    filterLine->addWidget(filterLabel);
    filterLine->addWidget(filterEdit, 1);
    layout->addLayout(filterLine);
    rowsTable = addLineTable(layout, m_model, u"rowsTable"_s, windowTitle(),
                             {{DeletedRowsModel::TimeColumn, 145},
                              {DeletedRowsModel::ByColumn, 130},
                              {DeletedRowsModel::PhonesColumn, 150},
                              {DeletedRowsModel::StatusColumn, 100},
                              {DeletedRowsModel::NameColumn, 170}});
    connect(rowsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateButtons(); });
    restoreButton = addActionButtons(this, layout, u"Вернуть в реестр"_s, QDialogButtonBox::ActionRole,
                                     u"restoreButton"_s, u"Закрыть"_s, [this] { restoreChosen(); });
    // Enter in the filter only reads the list again.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    // Each edit restarts the 300 ms wait, so quick typing causes one read: keys at 0, 100 and 200
    // ms give a single read at 500 ms.
    m_filterPause->setSingleShot(true);
    m_filterPause->setInterval(300);
    connect(m_filterPause, &QTimer::timeout, this, [this] { guarded(this, [this] { applyFilter(); }); });
    connect(filterEdit, &QLineEdit::textEdited, m_filterPause, qOverload<>(&QTimer::start));
    // Enter does not wait for the pause; applyFilter() stops the timer, so the same text is not
    // read twice.
    connect(filterEdit, &QLineEdit::returnPressed, this,
            [this] { guarded(this, [this] { applyFilter(); }); });
    applyFilter();
}

void DeletedRowsDialog::applyFilter()
{
    m_filterPause->stop();
    const int line = std::max(0, rowsTable->currentIndex().row());
    m_model->setRows(RowHistory(m_db).deletedRows(filterEdit->text()));
    if (m_model->rowCount() > 0)
        rowsTable->selectRow(std::min(line, m_model->rowCount() - 1));
    // Needed even though row changes are connected: a model reset clears the current row without
    // that signal, so an empty list would leave the button enabled.
    updateButtons();
}

void DeletedRowsDialog::updateButtons()
{
    restoreButton->setEnabled(!m_db.isReadOnly() && rowsTable->currentIndex().isValid());
}

void DeletedRowsDialog::restoreChosen()
{
    const DeletedRow row = m_model->rowAt(rowsTable->currentIndex().row());
    // With no current row, rowAt(-1) returns an empty row whose entry is 0.
    if (row.entry == 0 || m_db.isReadOnly())
        return;
    // m_busy may be empty, and calling an empty std::function throws, so it is tested first.
    if (m_busy && m_busy()) {
        MessageService::current().information(this, u"Сначала завершите редактирование в других окнах."_s);
        return;
    }
    qint64 num = 0;
    {
        TableView rows(m_db, u"Agenstvo"_s);
        rows.open();
        num = RowHistory(m_db).restoreDeleted(rows, row.entry);
    }
    emit m_db.registerChanges().changed();
    applyFilter();
    // Sent last, so that a receiver finds this list already without the restored row.
    emit rowRestored(num);
}
