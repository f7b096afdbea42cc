#include "CommandLine.h"
#include "CopyCommands.h"
#include "forms/Unit1.h"
#include "forms/WindowSet.h"
#include "store/Alias.h"
#include "store/Backups.h"
#include "store/Database.h"
#include "store/RegisterCheck.h"
#include "store/StoreError.h"
#include "widgets/ApplicationIdentity.h"
#include "widgets/Guard.h"
#include "widgets/InstanceLink.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"
#include "widgets/QtTranslation.h"

#include <cstdio>
#include <exception>
#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

void print(FILE *stream, const QString &text)
{
    fputs(qUtf8Printable(text + u'\n'), stream);
    fflush(stream);
}

// --check: reads the register and prints what it found; never opens a window or writes.
int checkOnly(const QString &directory)
{
    const FullCheck check = CheckRegister(directory);
    for (const QString &line : checkReport(directory, check))
        print(stdout, line);
    return check.verdict == FullCheck::Verdict::Sound ? 0 : 1;
}

QString answerTo(WindowSet &windows, const InstanceLink::Request &request)
{
    if (request.kind == InstanceLink::Request::Kind::Raise) {
        windows.bringToFront();
        return u"Программа на этом реестре уже работает: её окно выведено вперёд."_s;
    }
    if (windows.Form1->lookUpFromOutside(request.number) == TForm1::OutsideLookup::Waiting)
        return u"Программа занята (идёт редактирование или открыто сообщение): номер %1 ждёт в поле ввода."_s.arg(
            request.number);
    return u"Номер %1 передан окну поиска."_s.arg(request.number);
}

int runWindows(const CommandLine &line)
{
    InstanceLink link(line.registerDirectory);
    InstanceLink::Request request;
    if (line.lookup)
        request = {InstanceLink::Request::Kind::Lookup, *line.lookup};
    switch (link.forwardOrListen(request)) {
    case InstanceLink::Role::Forwarded:
        print(stdout, link.answer());
        return 0;
    case InstanceLink::Role::Failed:
        print(stderr, link.failure());
        return 1;
    case InstanceLink::Role::Listening:
    case InstanceLink::Role::Alone:
        break;
    }
    std::unique_ptr<Database> db;
    {
        ProgressWindow opening;
        db = Alias::openRegister(line.registerDirectory, &opening);
    }
    WindowSet windows(*db);
    // The first start of a day keeps a copy of the register; one that fails is told, the program runs on.
    QTimer::singleShot(0, windows.Form1, [&db, &windows] {
        try {
            Backups::makeDailyIfDue(*db);
        } catch (const StoreError &error) {
            MessageService::current().error(windows.Form1, error.message());
        }
    });
    link.setHandler([&windows](const InstanceLink::Request &later) { return answerTo(windows, later); });
    windows.Form1->showForm();
    if (line.lookup)
        QTimer::singleShot(0, windows.Form1, [&windows, &request] { answerTo(windows, request); });
    const int result = QApplication::exec();
    windows.savePendingEdits();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    if (CommandLine::wantsNoWindows(argc, argv)) {
        QCoreApplication app(argc, argv);
        ApplicationIdentity::applyName();
        QCoreApplication::setApplicationVersion(QStringLiteral(AGV_VERSION));
        const CommandLine line = CommandLine::read();
        if (line.copyToServer)
            return copyToServer(line.registerDirectory);
        if (line.copyFromServer)
            return copyFromServer(line.registerDirectory, *line.copyFromServer);
        return checkOnly(line.registerDirectory);
    }
    QApplication app(argc, argv);
    QtTranslation::install(app);
    ApplicationIdentity::apply();
    QCoreApplication::setApplicationVersion(QStringLiteral(AGV_VERSION));
    try {
        return runWindows(CommandLine::read());
    } catch (const WorkCancelled &) {
        // The operator stopped the first start of a big register: it is as it was, and the program ends.
    } catch (const StoreError &error) {
        MessageService::current().error(nullptr, error.message());
    } catch (...) {
        MessageService::current().error(nullptr,
                                        u"Работа программы прервана из-за ошибки: %1"_s.arg(caughtFailureMessage()));
    }
    return 1;
}
