#include "app/ApplicationIdentity.h"
#include "app/CallerCard.h"
#include "app/CommandLine.h"
#include "app/CopyCommands.h"
#include "app/HistoryUpkeep.h"
#include "app/InstanceLink.h"
#include "forms/Unit1.h"
#include "forms/WindowSet.h"
#include "store/Alias.h"
#include "store/Database.h"
#include "store/register/Backups.h"
#include "store/register/RegisterCheck.h"
#include "store/StoreError.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"
#include "widgets/QtTranslation.h"
#include "widgets/TerminationSignals.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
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

QString answerTo(WindowSet &windows, CallerCard &card, const InstanceLink::Request &request)
{
    if (request.kind == InstanceLink::Request::Kind::Raise) {
        windows.bringToFront();
        return u"Программа на этом реестре уже работает: её окно выведено вперёд."_s;
    }
    card.show(request.number);
    if (windows.Form1->lookUpFromOutside(request.number) == TForm1::OutsideLookup::Waiting)
        return u"Программа занята (идёт редактирование или открыто сообщение): номер %1 ждёт в поле ввода."_s.arg(
            request.number);
    return u"Номер %1 передан окну поиска."_s.arg(request.number);
}

// The request for the program already running on the register: come to the front, or look a number up.
InstanceLink::Request requestOf(const CommandLine &line)
{
    if (line.lookup)
        return {InstanceLink::Request::Kind::Lookup, *line.lookup};
    return {};
}

// A command that only prints, or a start that handed its request to the program running on the register:
// its exit code. None when this start is to show the windows.
std::optional<int> endWithoutWindows(const CommandLine &line, InstanceLink &link)
{
    if (line.copyToServer)
        return copyToServer(line.registerDirectory);
    if (line.copyFromServer)
        return copyFromServer(line.registerDirectory, *line.copyFromServer);
    if (line.check)
        return checkOnly(line.registerDirectory);
    switch (link.forward(requestOf(line))) {
    case InstanceLink::Role::Forwarded:
        print(stdout, link.answer());
        return 0;
    case InstanceLink::Role::Failed:
        print(stderr, link.failure());
        return 1;
    case InstanceLink::Role::First:
    case InstanceLink::Role::Alone:
        break;
    }
    return std::nullopt;
}

// Qt's platforms of the X and Wayland desktops need a display to connect to, and without one Qt ends the
// program with an abort.
bool noDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform"_s || arguments.at(i) == u"--platform"_s)
            platform = arguments.at(i + 1);
    }
    if (platform.isEmpty())
        return qEnvironmentVariable("XDG_SESSION_TYPE") != u"wayland"_s;
    return platform.startsWith(u"xcb"_s);
}

int runWindows(const CommandLine &line, InstanceLink &link)
{
    TerminationSignals ends;
    link.listen();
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
    HistoryUpkeep historyUpkeep(*db, [&windows] { return windows.isBusy(); });
    CallerCard card(*db, [&windows] { windows.bringToFront(); });
    link.setHandler(
        [&windows, &card](const InstanceLink::Request &later) { return answerTo(windows, card, later); });
    windows.Form1->showForm();
    const InstanceLink::Request request = requestOf(line);
    if (line.lookup)
        QTimer::singleShot(0, windows.Form1,
                           [&windows, &card, &request] { answerTo(windows, card, request); });
    return windows.run(ends);
}

} // namespace

int main(int argc, char *argv[])
{
    // The command line is read, and a request handed to the program running on the register, before any
    // window system is needed: a softphone's hook may run without a display.
    CommandLine line;
    std::unique_ptr<InstanceLink> link;
    {
        QCoreApplication app(argc, argv);
        ApplicationIdentity::applyName();
        QCoreApplication::setApplicationVersion(QStringLiteral(AGV_VERSION));
        line = CommandLine::read();
        link = std::make_unique<InstanceLink>(line.registerDirectory);
        if (const std::optional<int> result = endWithoutWindows(line, *link))
            return *result;
        if (noDisplay()) {
            print(
                stderr,
                u"Окна программы негде показать: нет графического сеанса (переменная DISPLAY не задана)."_s);
            return 1;
        }
    }
    QApplication app(argc, argv);
    QtTranslation::install(app);
    ApplicationIdentity::apply();
    QCoreApplication::setApplicationVersion(QStringLiteral(AGV_VERSION));
    try {
        return runWindows(line, *link);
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
