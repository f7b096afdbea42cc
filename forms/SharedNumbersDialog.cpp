/*
 * Shows the numbers held by several rows and lets the operator open a row, export the list or
 * print it. list() must succeed before the dialog is shown: it fills the model and reports, by its
 * result, whether there is anything to show. The table then has the model read the rows' fields as
 * it draws, while export and printing go through allLines, which reads all that remain under a
 * progress window. Stopping that work arrives as WorkCancelled, which ends the command without a
 * message.
 */
#include "forms/SharedNumbersDialog.h"

#include "forms/SharedNumbersModel.h"
#include "report/ReportPrintJob.h"
#include "store/lists/PhoneListCheck.h"
#include "store/register/SharedNumbers.h"
#include "store/StoreError.h"
#include "widgets/FileChoiceService.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SharedNumbersDialog::SharedNumbersDialog(Database &db, QWidget *parent)
    : QDialog(parent), m_db(db), m_model(new SharedNumbersModel(db, this))
{
    setObjectName(u"SharedNumbersDialog"_s);
    setWindowTitle(u"Номера у нескольких записей"_s);
    resize(760, 560);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(u"Номера (в международной записи или как набраны), которые есть у нескольких записей:"_s));
    resultTable = new QTableView;
    resultTable->setObjectName(u"resultTable"_s);
    resultTable->setModel(m_model);
    resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTable->setSelectionMode(QAbstractItemView::SingleSelection);
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable->horizontalHeader()->setStretchLastSection(true);
    // Widths are set after setModel, since the header has no sections before it has a model.
    resultTable->setColumnWidth(SharedNumbersModel::NumberColumn, 140);
    resultTable->setColumnWidth(SharedNumbersModel::PhonesColumn, 220);
    layout->addWidget(resultTable, 1);
    auto *buttons = new QDialogButtonBox;
    openButton = buttons->addButton(u"Открыть запись"_s, QDialogButtonBox::ActionRole);
    openButton->setObjectName(u"openButton"_s);
    QPushButton *exportButton = buttons->addButton(u"Экспорт…"_s, QDialogButtonBox::ActionRole);
    QPushButton *print = buttons->addButton(u"Печать…"_s, QDialogButtonBox::ActionRole);
    buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Ties a button to a member function through guarded, with this dialog as the window for
    // messages; the handler is copied because the connection outlives the constructor.
    const auto on = [this](QPushButton *button, void (SharedNumbersDialog::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); });
    };
    on(openButton, &SharedNumbersDialog::openRow);
    on(exportButton, &SharedNumbersDialog::exportResult);
    on(print, &SharedNumbersDialog::printResult);
    // Activating a line, by Enter or a double click for instance, does the same as the open
    // button.
    connect(resultTable, &QAbstractItemView::activated, this,
            [this] { guarded(this, [this] { openRow(); }); });
    // The model has no window to speak through, so a failed read made while drawing is told here.
    connect(m_model, &SharedNumbersModel::readFailed, this,
            [this](const QString &message) { MessageService::current().error(this, message); });
}

SharedNumbersDialog::~SharedNumbersDialog() = default;

bool SharedNumbersDialog::list()
{
    QList<SharedNumber> numbers;
    try {
        // Lives only inside the try block, so it is gone before the message below can open.
        ProgressWindow progress(parentWidget()); // the list's own window is not shown yet
        numbers = SharedNumbers(m_db, &progress);
    } catch (const WorkCancelled &) {
        return false;
    }
    if (numbers.isEmpty()) {
        MessageService::current().information(parentWidget(),
                                              u"Номеров, которые есть у нескольких записей, нет."_s);
        return false;
    }
    m_model->setNumbers(numbers);
    // Makes the first line current, so that the open button has a row to work on at once.
    resultTable->selectRow(0);
    return true;
}

void SharedNumbersDialog::openRow()
{
    // With no current line row() is -1, for which numAt gives 0.
    const qint64 num = m_model->numAt(resultTable->currentIndex().row());
    if (num == 0) {
        MessageService::current().information(this, u"Выберите строку списка."_s);
        return;
    }
    emit rowOpened(num);
}

QList<QStringList> SharedNumbersDialog::allLines(Progress *progress)
{
    // Reads everything in large blocks first; otherwise cells() would fetch the rows piecemeal,
    // with no progress shown and no way to stop.
    m_model->readAll(progress);
    QList<QStringList> lines;
    for (int line = 0; line < m_model->rowCount(); ++line)
        lines.append(m_model->cells(line));
    return lines;
}

void SharedNumbersDialog::exportResult()
{
    const QString path = FileChoiceService::current().saveFileName(
        this, u"Экспорт списка"_s, u"номера у нескольких записей.csv"_s, u"CSV, UTF-8 (*.csv)"_s);
    if (path.isEmpty())
        return;
    QList<QStringList> lines{SharedNumbersModel::headers()};
    // The lines are complete before the file is written, so stopping here leaves the chosen file
    // untouched.
    try {
        ProgressWindow progress(this);
        lines.append(allLines(&progress));
    } catch (const WorkCancelled &) {
        return;
    }
    WriteCheckedList(path, lines);
}

TablePages SharedNumbersDialog::resultPages()
{
    // One width for each header, in the same order: 35 for the number, 50 for the phones, 35 for
    // the status, 70 for the name. A fifth header needs a fifth width, or the loop reads past the
    // end of this list.
    const QList<qreal> widths{35, 50, 35, 70};
    const QStringList headers = SharedNumbersModel::headers();
    QList<TablePages::Column> columns;
    for (qsizetype c = 0; c < headers.size(); ++c)
        columns.append({headers[c], widths[c]});
    // Stays until the pages are built; WorkCancelled from allLines passes through to the caller.
    ProgressWindow progress(this);
    return TablePages(windowTitle(), columns, allLines(&progress));
}

void SharedNumbersDialog::printResult()
{
    // Optional so that the pages can be made inside the try block and used after it. The printer
    // is set up only once they exist, so a stopped read never reaches the print dialog.
    std::optional<TablePages> pages;
    try {
        pages.emplace(resultPages());
    } catch (const WorkCancelled &) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    ReportPrintJob::setUpPrinter(printer, windowTitle());
    ReportPrintJob::askAndPrint(*pages, printer, this);
}
