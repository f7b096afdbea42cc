/*
 * Ties the menu's actions to handlers that run their dialogs to the end before returning. Import
 * and restore first refuse while the windows are busy, and refresh the open views only when their
 * dialog reports a change. Both exports ask for the path, write under a progress window and report
 * the row count through the same two helpers.
 */
#include "forms/ListCommands.h"

#include "forms/BackupsDialog.h"
#include "forms/ImportDialog.h"
#include "forms/PhoneCheckDialog.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "forms/WindowSet.h"
#include "store/views/DataView.h"
#include "store/Database.h"
#include "store/lists/ListEncoding.h"
#include "store/lists/ListExport.h"
#include "store/StoreError.h"
#include "widgets/FileChoiceService.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace Qt::StringLiterals;

ListCommands::ListCommands(WindowSet &windows, Database &db, QWidget *owner)
    : QObject(owner), m_windows(windows), m_db(db), m_owner(owner)
{
}

void ListCommands::addMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(u"Сервис"_s);
    menu->setObjectName(u"ServiceMenu"_s);
    // The handler is a member pointer captured by value, because the action fires long after
    // addMenu() has returned. guarded() wraps each call, so what a handler throws ends there and
    // not in Qt's event loop.
    const auto command = [&](const QString &name, const QString &caption, void (ListCommands::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] { guarded(m_owner, [this, handler] { (this->*handler)(); }); });
    };
    command(u"ImportCommand"_s, u"Импорт из файла…"_s, &ListCommands::importFile);
    command(u"ExportCommand"_s, u"Экспорт всего списка…"_s, &ListCommands::exportRegister);
    menu->addSeparator();
    command(u"CheckListCommand"_s, u"Проверить список номеров…"_s, &ListCommands::checkNumbers);
    menu->addSeparator();
    command(u"RestoreCommand"_s, u"Восстановить из копии…"_s, &ListCommands::restoreBackup);
}

// True means the operator has been told and the calling command must return at once.
bool ListCommands::refuseWhileBusy()
{
    if (!m_windows.isBusy())
        return false;
    MessageService::current().information(m_owner, u"Сначала завершите редактирование в других окнах."_s);
    return true;
}

void ListCommands::importFile()
{
    if (refuseWhileBusy())
        return;
    // Asked before the file choice, so that nobody picks a file for an import that cannot run.
    if (m_db.isReadOnly()) {
        MessageService::current().information(m_owner, u"База данных открыта только для чтения: импорт невозможен."_s);
        return;
    }
    const QString path = FileChoiceService::current().openFileName(
        m_owner, u"Импорт из файла"_s, u"Таблицы CSV (*.csv *.txt *.tsv);;Все файлы (*)"_s);
    if (path.isEmpty())
        return;
    ImportDialog dialog(m_db, path, m_owner);
    if (!dialog.load())
        return;
    dialog.exec();
    // The dialog's own result code is not used: changedRegister() decides, so the views are
    // refreshed however the window was closed.
    if (dialog.changedRegister())
        refreshViews(m_windows);
}

namespace {

// Asks where to write and in which encoding; empty when the operator gave up.
QString askExportPath(QWidget *owner, QByteArray &encoding)
{
    const QString utf8 = u"CSV, UTF-8 (*.csv)"_s;
    const QString cp1251 = u"CSV, Windows-1251 (*.csv)"_s;
    QString chosen;
    QString path = FileChoiceService::current().saveFileName(owner, u"Экспорт в файл"_s, u"agenstvo.csv"_s,
                                                             utf8 + u";;"_s + cp1251, &chosen);
    if (path.isEmpty())
        return {};
    if (!path.contains(u'.'))
        path += u".csv"_s;
    // Only the exact text of the Windows-1251 filter selects that encoding; another filter, or
    // none reported back, gives UTF-8. This is why the offered filters and the comparison share
    // the same variables.
    encoding = chosen == cp1251 ? QByteArray(ListEncoding::windows1251) : QByteArray(ListEncoding::utf8);
    return path;
}

void reportExport(QWidget *owner, qint64 rows, const QString &path)
{
    // The path is put in last, so a "%1" within a file name is not taken for a place to fill.
    MessageService::current().information(owner, u"Записано строк: %1 в файл %2."_s.arg(rows).arg(path));
}

} // namespace

void ListCommands::exportRegister()
{
    QByteArray encoding;
    const QString path = askExportPath(m_owner, encoding);
    if (path.isEmpty())
        return;
    qint64 rows = 0;
    {
        // The inner block closes the progress window before the report is shown. An exception from
        // the write skips the report as well.
        ProgressWindow progress(m_owner);
        rows = ListExport::writeRegister(m_db, path, encoding, &progress);
    }
    reportExport(m_owner, rows, path);
}

// Static and given its owner, so a window can export its view without holding a ListCommands
// object.
void ListCommands::exportView(QWidget *owner, const DataView &view)
{
    QByteArray encoding;
    const QString path = askExportPath(owner, encoding);
    if (path.isEmpty())
        return;
    qint64 rows = 0;
    {
        ProgressWindow progress(owner);
        rows = ListExport::writeView(view, path, encoding, &progress);
    }
    reportExport(owner, rows, path);
}

void ListCommands::checkNumbers()
{
    PhoneCheckDialog dialog(m_db, m_owner);
    dialog.exec();
}

void ListCommands::restoreBackup()
{
    if (refuseWhileBusy())
        return;
    if (!Backups::available(m_db)) {
        MessageService::current().information(m_owner, u"Резервные копии базы данных на сервере делает сам сервер."_s);
        return;
    }
    BackupsDialog dialog(m_db, m_owner);
    dialog.exec();
    if (dialog.restored())
        refreshViews(m_windows);
}

// True also when this database has no copies of its own to make: the command then goes on without
// one. Cancelling returns false without a message, since the operator chose it; a StoreError is
// shown first. Other exceptions pass to the caller.
bool ListCommands::backupBefore(QWidget *owner, Database &db, Backups::Reason reason)
{
    if (!Backups::available(db))
        return true;
    try {
        ProgressWindow progress(owner);
        Backups::make(db, reason, &progress);
        return true;
    } catch (const WorkCancelled &) {
        return false;
    } catch (const StoreError &error) {
        MessageService::current().error(owner, error.message());
        return false;
    }
}

void ListCommands::refreshViews(WindowSet &windows)
{
    // The forms are of different classes, so the list names QObject * as their common type.
    // findChildren() searches the whole tree below each form, which must therefore exist; closed
    // views are left closed.
    for (QObject *form : std::initializer_list<QObject *>{windows.Form1, windows.Form2, windows.Form3, windows.Form4,
                                                           windows.Form5, windows.Form6}) {
        for (DataView *view : form->findChildren<DataView *>()) {
            if (view->isOpen())
                view->refresh();
        }
    }
}
