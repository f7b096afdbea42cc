/*
 * Shows the backup copies of a database in a table and puts the chosen one back once the operator
 * agrees. fill() reads the copies into m_copies and writes them to the table in the same order, so
 * a table row number is also an index into m_copies, and restoreSelected() depends on that. A
 * finished restore sets m_restored for the caller to ask about and reads the list again. The
 * static backupBefore() needs no open dialog: a command such as the import calls it first and goes
 * on only if it returns true.
 */
#include "forms/BackupsDialog.h"

#include "forms/DialogButtons.h"
#include "store/Database.h"
#include "store/StoreError.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

BackupsDialog::BackupsDialog(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(u"BackupsDialog"_s);
    setWindowTitle(u"Восстановление из копии"_s);
    resize(620, 380);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Резервные копии в папке %1 (хранятся последние %2):"_s.arg(
        Backups::folder(db)).arg(Backups::keepCount())));
    copiesTable = new QTableWidget(0, 3);
    copiesTable->setObjectName(u"copiesTable"_s);
    copiesTable->setHorizontalHeaderLabels({u"Дата"_s, u"Причина"_s, u"Записей"_s});
    copiesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    copiesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    copiesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    copiesTable->verticalHeader()->hide();
    copiesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call above, which sets the mode of all sections at once and would undo the
    // stretch.
    copiesTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(copiesTable, 1);
    restoreButton = addActionButtons(this, layout, u"Восстановить"_s, QDialogButtonBox::ActionRole,
                                     u"restoreButton"_s, u"Закрыть"_s, [this] { restoreSelected(); });
    // Comes last because fill() uses both copiesTable and restoreButton.
    fill();
}

void BackupsDialog::fill()
{
    m_copies = Backups::list(m_db);
    // Rows must exist before setItem() is called, as items outside the table's size are not
    // placed.
    copiesTable->setRowCount(int(m_copies.size()));
    for (int i = 0; i < m_copies.size(); ++i) {
        const Backups::Copy &copy = m_copies[i];
        copiesTable->setItem(i, 0, new QTableWidgetItem(copy.made.toString(u"dd.MM.yyyy HH:mm:ss"_s)));
        copiesTable->setItem(i, 1, new QTableWidgetItem(Backups::reasonText(copy.reason)));
        copiesTable->setItem(i, 2, new QTableWidgetItem(copy.rows < 0 ? u"не читается"_s : QString::number(copy.rows)));
    }
    // Also makes row 0 the current one, which is what restoreSelected() reads.
    if (!m_copies.isEmpty())
        copiesTable->selectRow(0);
    restoreButton->setEnabled(!m_copies.isEmpty());
}

void BackupsDialog::restoreSelected()
{
    const int row = copiesTable->currentRow();
    // currentRow() is -1 when nothing is chosen.
    if (row < 0 || row >= m_copies.size())
        return;
    const Backups::Copy copy = m_copies[row];
    // A negative row count marks a copy that could not be read. It stays in the list, but is
    // refused here before the question is asked.
    if (copy.rows < 0) {
        MessageService::current().error(
            this,
            u"Копия от %1 не читается: файл %2 не является копией базы данных агентства. Восстановление невозможно."_s
                .arg(copy.made.toString(u"dd.MM.yyyy HH:mm:ss"_s), copy.path));
        return;
    }
    const QMessageBox::StandardButton answer = MessageService::current().question(
        this,
        u"База данных будет заменена копией от %1 (записей: %2). Текущее состояние сохранится отдельной копией. "
        "Продолжить?"_s.arg(copy.made.toString(u"dd.MM.yyyy HH:mm:ss"_s)).arg(copy.rows),
        u"Восстановление из копии"_s, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Only cancelling is handled here; other exceptions pass to the guard that addActionButtons()
    // puts round the action. The progress window lives inside the try block, so it is gone before
    // the closing message appears.
    try {
        ProgressWindow progress(this);
        Backups::restore(m_db, copy.path, &progress);
    } catch (const WorkCancelled &) {
        return;
    }
    m_restored = true;
    fill();
    MessageService::current().information(this, u"База данных восстановлена из копии."_s);
}

bool BackupsDialog::backupBefore(QWidget *owner, Database &db, Backups::Reason reason)
{
    // Where copies are not available the command may still go on, so this counts as success.
    if (!Backups::available(db))
        return true;
    try {
        ProgressWindow progress(owner);
        Backups::make(db, reason, &progress);
        return true;
    } catch (const WorkCancelled &) {
        // The operator cancelled, so no message is needed, but the command must still not run.
        return false;
    } catch (const StoreError &error) {
        MessageService::current().error(owner, error.message());
        return false;
    }
}
