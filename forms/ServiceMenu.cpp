/*
 * Builds the service menu and carries out its commands on the register database. addMenu ties each
 * command to a member function that runs through guarded, with the owner window for its messages.
 * Import, the choice of number plan and restoring a backup first ask refuseWhileBusy; the history
 * commands first ask whether the register keeps history. Both exports share exportRows, which
 * differs only in the writer passed to it. The two lists that stay open pass a chosen row on
 * through registerRowRequested.
 */
#include "forms/ServiceMenu.h"

#include "forms/BackupsDialog.h"
#include "forms/DeletedRowsDialog.h"
#include "forms/HistoryKeepingDialog.h"
#include "forms/ImportDialog.h"
#include "forms/NumberPlanDialog.h"
#include "forms/PhoneCheckDialog.h"
#include "forms/SharedNumbersDialog.h"
#include "store/Database.h"
#include "store/lists/ListEncoding.h"
#include "store/lists/ListExport.h"
#include "store/register/Backups.h"
#include "widgets/FileChoiceService.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString anyFormKey = u"lookup/anyForm"_s;

} // namespace

// Reads the settings on each call, so a change of the check item counts from the next search on
// without any notice to the windows. Without a stored value the answer is false.
bool ServiceMenu::searchesAnyForm()
{
    return QSettings().value(anyFormKey, false).toBool();
}

ServiceMenu::ServiceMenu(Database &db, QWidget *owner, std::function<bool()> busy)
    : QObject(owner), m_db(db), m_owner(owner), m_busy(std::move(busy))
{
}

void ServiceMenu::addMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(u"Сервис"_s);
    menu->setObjectName(u"ServiceMenu"_s);
    // Makes one menu item. The handler is captured by value in the connected lambda, because that
    // lambda outlives this call; the menu captured by reference is used only while addMenu runs.
    const auto command = [&](const QString &name, const QString &caption, void (ServiceMenu::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] { guarded(m_owner, [this, handler] { (this->*handler)(); }); });
    };
    command(u"ImportCommand"_s, u"Импорт из файла…"_s, &ServiceMenu::importFile);
    command(u"ExportCommand"_s, u"Экспорт всего списка…"_s, &ServiceMenu::exportRegister);
    menu->addSeparator();
    command(u"CheckListCommand"_s, u"Проверить список номеров…"_s, &ServiceMenu::checkNumbers);
    command(u"SharedNumbersCommand"_s, u"Номера у нескольких записей…"_s, &ServiceMenu::listSharedNumbers);
    menu->addSeparator();
    QAction *anyForm = menu->addAction(u"Искать номер в любой записи (+7, 8, без кода города)"_s);
    anyForm->setObjectName(u"AnyFormCommand"_s);
    anyForm->setCheckable(true);
    // Set before toggled is connected, so that showing the stored value does not write it back to
    // the settings.
    anyForm->setChecked(searchesAnyForm());
    connect(anyForm, &QAction::toggled, this, [](bool on) { QSettings().setValue(anyFormKey, on); });
    command(u"NumberPlanCommand"_s, u"Регион номеров телефонов…"_s, &ServiceMenu::chooseNumberPlan);
    menu->addSeparator();
    command(u"RestoreCommand"_s, u"Восстановить из копии…"_s, &ServiceMenu::restoreBackup);
    menu->addSeparator();
    command(u"DeletedRowsCommand"_s, u"Удалённые записи…"_s, &ServiceMenu::listDeletedRows);
    command(u"HistoryKeepingCommand"_s, u"Хранение истории…"_s, &ServiceMenu::chooseHistoryKeeping);
}

bool ServiceMenu::refuseWhileBusy()
{
    // Returns true when the command must stop, the operator having been told already; callers then
    // just return.
    if (!m_busy())
        return false;
    MessageService::current().information(m_owner, u"Сначала завершите редактирование в других окнах."_s);
    return true;
}

void ServiceMenu::importFile()
{
    if (refuseWhileBusy())
        return;
    m_db.followServer();
    // Asked after followServer, so the answer is the one that holds once that call is done. It
    // comes before the file choice, so nobody picks a file for an import that cannot run.
    if (m_db.isReadOnly()) {
        MessageService::current().information(m_owner, m_db.readOnlyNote() + u": импорт невозможен."_s);
        return;
    }
    const QString path = FileChoiceService::current().openFileName(
        m_owner, u"Импорт из файла"_s, u"Таблицы CSV (*.csv *.txt *.tsv);;Все файлы (*)"_s);
    // An empty path means that the operator gave up the choice.
    if (path.isEmpty())
        return;
    ImportDialog dialog(m_db, path, m_owner);
    // The dialog is shown only when the file has loaded; otherwise the command ends here without a
    // message of its own.
    if (!dialog.load())
        return;
    dialog.exec();
}

namespace {

// Asks where to write and in which encoding, writes there with `write` under a progress window with
// "Отмена", and tells how many rows it wrote. Nothing happens when the operator gives up the choice.
void exportRows(QWidget *owner,
                const std::function<qint64(const QString &path, const QByteArray &encoding, Progress *progress)> &write)
{
    const QString utf8 = u"CSV, UTF-8 (*.csv)"_s;
    const QString cp1251 = u"CSV, Windows-1251 (*.csv)"_s;
    QString chosen;
    QString path = FileChoiceService::current().saveFileName(owner, u"Экспорт в файл"_s, u"agenstvo.csv"_s,
                                                             utf8 + u";;"_s + cp1251, &chosen);
    if (path.isEmpty())
        return;
    if (!path.contains(u'.'))
        path += u".csv"_s;
    // Only the exact Windows-1251 filter text selects that encoding; any other value of chosen, an
    // empty one included, gives UTF-8.
    const QByteArray encoding = chosen == cp1251 ? QByteArray(ListEncoding::windows1251) : QByteArray(ListEncoding::utf8);
    qint64 rows = 0;
    {
        // The inner block closes the progress window before the message opens. If write throws,
        // the message with the row count is passed over.
        ProgressWindow progress(owner);
        rows = write(path, encoding, &progress);
    }
    MessageService::current().information(owner, u"Записано строк: %1 в файл %2."_s.arg(rows).arg(path));
}

} // namespace

void ServiceMenu::exportRegister()
{
    exportRows(m_owner, [this](const QString &path, const QByteArray &encoding, Progress *progress) {
        return ListExport::writeRegister(m_db, path, encoding, progress);
    });
}

void ServiceMenu::exportView(QWidget *owner, const DataView &view)
{
    // The view is captured by reference, which holds because exportRows calls the writer before it
    // returns.
    exportRows(owner, [&view](const QString &path, const QByteArray &encoding, Progress *progress) {
        return ListExport::writeView(view, path, encoding, progress);
    });
}

void ServiceMenu::checkNumbers()
{
    PhoneCheckDialog dialog(m_db, m_owner);
    dialog.exec();
}

void ServiceMenu::chooseNumberPlan()
{
    if (refuseWhileBusy())
        return;
    NumberPlanDialog dialog(m_db, m_owner);
    dialog.exec();
}

void ServiceMenu::listSharedNumbers()
{
    // The pointer owns the dialog until it is shown, so a list that was stopped or came out empty
    // is deleted by the early return. After release() the dialog belongs to WA_DeleteOnClose and,
    // failing that, to its parent.
    auto dialog = std::make_unique<SharedNumbersDialog>(m_db, m_owner);
    if (!dialog->list())
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog.get(), &SharedNumbersDialog::rowOpened, this, &ServiceMenu::registerRowRequested);
    dialog.release()->show();
}

void ServiceMenu::restoreBackup()
{
    if (refuseWhileBusy())
        return;
    // Tested after the busy check: while another window is editing, the operator hears of that
    // first.
    if (!Backups::available(m_db)) {
        MessageService::current().information(m_owner, u"Резервные копии базы данных на сервере делает сам сервер."_s);
        return;
    }
    BackupsDialog dialog(m_db, m_owner);
    dialog.exec();
}

void ServiceMenu::chooseHistoryKeeping()
{
    if (!m_db.hasHistory()) {
        MessageService::current().information(m_owner, u"Этот реестр не хранит историю записей."_s);
        return;
    }
    HistoryKeepingDialog dialog(m_db, m_owner);
    dialog.exec();
}

void ServiceMenu::listDeletedRows()
{
    if (!m_db.hasHistory()) {
        MessageService::current().information(m_owner, u"Этот реестр не хранит историю записей."_s);
        return;
    }
    // One such list at a time: if the owner already has it, it is filtered again and brought
    // forward. A closed one is not found here, since WA_DeleteOnClose deletes it.
    if (auto *open = m_owner->findChild<DeletedRowsDialog *>()) {
        open->applyFilter();
        open->raise();
        open->activateWindow();
        return;
    }
    // The dialog gets the busy test itself, because it stays open while other windows enter and
    // leave their edit modes.
    auto dialog = std::make_unique<DeletedRowsDialog>(m_db, m_busy, m_owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog.get(), &DeletedRowsDialog::rowRestored, this, &ServiceMenu::registerRowRequested);
    dialog.release()->show();
}
