#include "forms/WindowSet.h"

#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "store/views/DataView.h"
#include "store/Database.h"
#include "store/RegisterChanges.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/TerminationSignals.h"

#include <QApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

WindowSet::WindowSet(Database &db)
{
    m_form1 = std::make_unique<TForm1>(static_cast<TForm1::Windows &>(*this), db);
    Form1 = m_form1.get();
    // Which register is open, said without touching the designed captions: the lookup window's tool tip
    // and the description a screen reader gives of it; on a server, which one answers and whether it takes
    // writes, as it changes.
    const auto tellLocation = [form = Form1, &db] {
        const QString registerText = QStringLiteral("Реестр: %1").arg(db.location());
        form->setToolTip(registerText);
        form->setAccessibleDescription(registerText);
    };
    tellLocation();
    QObject::connect(&db.registerChanges(), &RegisterChanges::locationChanged, Form1, tellLocation);
    m_form2 = std::make_unique<TForm2>(*Form1->Table1, db);
    Form2 = m_form2.get();
    m_form3 = std::make_unique<TForm3>(*Form1->Table1, *Form1->Query2, db);
    Form3 = m_form3.get();
    m_form4 = std::make_unique<TForm4>();
    Form4 = m_form4.get();
    m_form5 = std::make_unique<TForm5>(*Form1->Table1, db);
    Form5 = m_form5.get();
    m_form6 = std::make_unique<TForm6>();
    Form6 = m_form6.get();
    QObject::connect(&db.registerChanges(), &RegisterChanges::changed, Form1,
                     [this] { guarded(Form1, [this] { refreshViews(); }); });
    // What the opening mended is told once the lookup window is up.
    QMetaObject::invokeMethod(
        Form1,
        [form = Form1, notes = db.openingNotes()] {
            for (const QString &note : notes)
                MessageService::current().information(form, note);
        },
        Qt::QueuedConnection);
    db.checkInBackground([form = QPointer<TForm1>(Form1),
                          location = db.location()](const QStringList &problems) {
        if (!form || problems.isEmpty())
            return;
        MessageService::current().error(
            form,
            u"Файл реестра %1 повреждён: это нашла полная проверка, которая идёт после запуска. Часть "
            "записей может не читаться или читаться неверно. Восстановите реестр из резервной копии или "
            "проверьте его командой «agenstvo --check».\n%2"_s.arg(location, problems.mid(0, 5).join(u'\n')));
    });
}

WindowSet::~WindowSet()
{
    // Destroyed in reverse order of creation, as the windows were made.
    m_form6.reset();
    m_form5.reset();
    m_form4.reset();
    m_form3.reset();
    m_form2.reset();
    m_form1.reset();
}

std::array<Form *, 6> WindowSet::forms() const
{
    return {Form1, Form2, Form3, Form4, Form5, Form6};
}

QList<DataView *> WindowSet::views() const
{
    QList<DataView *> views;
    for (const Form *form : forms())
        views.append(form->findChildren<DataView *>());
    return views;
}

bool WindowSet::isBusy() const
{
    if (QApplication::activeModalWidget())
        return true;
    for (const Form *form : forms()) {
        if (form->isInEditMode())
            return true;
    }
    return false;
}

void WindowSet::bringToFront()
{
    Form1->showForm();
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

int WindowSet::run(TerminationSignals &ends)
{
    const QMetaObject::Connection ending =
        QObject::connect(&ends, &TerminationSignals::arrived, Form1, [this] { end(); });
    // One that came before the windows were made ends them at once.
    const int result = ends.hasArrived() ? 0 : QApplication::exec();
    savePendingEdits();
    QObject::disconnect(ending);
    return result;
}

void WindowSet::end()
{
    // A close refused (or one already made, while a last message waits) still ends the program.
    if (!Form1->close())
        QCoreApplication::exit(0);
}

void WindowSet::savePendingEdits()
{
    for (DataView *view : views()) {
        if (view->isEditing())
            guarded(nullptr, [view] { view->commitPending(); });
    }
}

void WindowSet::refreshViews()
{
    for (DataView *view : views()) {
        if (view->isOpen())
            view->refresh();
    }
}

void WindowSet::show(Window window)
{
    const std::array<Form *, 4> shown{Form2, Form3, Form4, Form5}; // in the order of Window
    shown.at(static_cast<std::size_t>(window))->showForm();
}

void WindowSet::showRegisterRow(qint64 num)
{
    Form2->showForm();
    if (Form2->isInEditMode()) {
        MessageService::current().information(Form2, u"Сначала завершите редактирование записи."_s);
        return;
    }
    if (!Form2->Table1->locateId(QString::number(num)))
        MessageService::current().information(Form2, u"Этой записи больше нет в реестре."_s);
}
