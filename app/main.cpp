#include "forms/Unit1.h"
#include "forms/WindowSet.h"
#include "store/Alias.h"
#include "store/Database.h"
#include "store/StoreError.h"
#include "widgets/ApplicationIdentity.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <exception>
#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplicationIdentity::apply();
    try {
        const QString directory = Alias::directory();
        std::unique_ptr<Database> db;
        {
            ProgressWindow opening;
            db = Alias::openRegister(directory, &opening);
        }
        WindowSet windows(*db);
        windows.Form1->showForm();
        const int result = QApplication::exec();
        windows.savePendingEdits();
        return result;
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
