/*
 * Checks a typed or loaded list of numbers and shows what was found. The text is split into
 * numbers, CheckPhoneList() fills m_result, and the table is built from that. Copying, export and
 * printing build their lines from m_result again and not from the table or the text, so they give
 * the last finished check even after the text was edited; before the first check they hold the
 * headers alone.
 */
#include "forms/PhoneCheckDialog.h"

#include "report/ReportPrintJob.h"
#include "store/StoreError.h"
#include "widgets/FileChoiceService.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr const char16_t *notFound = u"не найден";

// Each found row as one line of cells; a number found nowhere as one line saying so.
QList<QStringList> resultLines(const QList<CheckedNumber> &result)
{
    // The number is repeated on each of its lines: one number with three rows and another with
    // none give four lines. Each line has four cells, in the order of the headers.
    QList<QStringList> lines;
    for (const CheckedNumber &number : result) {
        // A number without rows gets its line here, and the loop below then adds nothing for it.
        if (number.rows.isEmpty())
            lines.append({number.number, QString::fromUtf16(notFound), {}, {}});
        for (const CheckedRow &row : number.rows)
            lines.append({number.number, row.phones, row.status, row.name});
    }
    return lines;
}

// The length of this list sets the table's column count and the number of printed columns. A new
// header needs a further cell in resultLines() and a further width in resultPages().
const QStringList headers{u"Номер"_s, u"Телефоны"_s, u"Статус"_s, u"Имя/Название"_s};

} // namespace

PhoneCheckDialog::PhoneCheckDialog(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(u"PhoneCheckDialog"_s);
    setWindowTitle(u"Проверка списка номеров"_s);
    resize(760, 560);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Номера, по одному в строке или через запятую:"_s));
    numbersEdit = new QPlainTextEdit;
    numbersEdit->setObjectName(u"numbersEdit"_s);
    layout->addWidget(numbersEdit, 1);
    numbersEdit->setFocus();
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    auto *load = new QPushButton(u"Загрузить из файла…"_s);
    checkButton = new QPushButton(u"Проверить"_s);
    checkButton->setObjectName(u"checkButton"_s);
    anyFormBox = new QCheckBox(u"Искать номер в любой записи (+7, 8, без кода города)"_s);
    anyFormBox->setObjectName(u"anyFormBox"_s);
    anyFormBox->setChecked(true);
    row->addWidget(load);
    row->addWidget(anyFormBox);
    row->addStretch();
    row->addWidget(checkButton);
    resultTable = new QTableWidget(0, int(headers.size()));
    resultTable->setObjectName(u"resultTable"_s);
    resultTable->setHorizontalHeaderLabels(headers);
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(resultTable, 2);
    auto *buttons = new QDialogButtonBox;
    QPushButton *copy = buttons->addButton(u"Копировать"_s, QDialogButtonBox::ActionRole);
    QPushButton *exportButton = buttons->addButton(u"Экспорт…"_s, QDialogButtonBox::ActionRole);
    QPushButton *print = buttons->addButton(u"Печать…"_s, QDialogButtonBox::ActionRole);
    buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connects a button to a private handler inside guarded(), so an exception from reading,
    // checking, writing or printing is dealt with there and the dialog stays usable.
    const auto on = [this](QPushButton *button, void (PhoneCheckDialog::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); });
    };
    on(load, &PhoneCheckDialog::loadFile);
    on(checkButton, &PhoneCheckDialog::check);
    on(copy, &PhoneCheckDialog::copyResult);
    on(exportButton, &PhoneCheckDialog::exportResult);
    on(print, &PhoneCheckDialog::printResult);
}

void PhoneCheckDialog::loadFile()
{
    const QString path = FileChoiceService::current().openFileName(
        this, u"Список номеров"_s, u"Текстовые файлы (*.txt *.csv);;Все файлы (*)"_s);
    if (path.isEmpty())
        return;
    // The file replaces whatever was typed and is not checked yet; the operator can still edit the
    // numbers first.
    numbersEdit->setPlainText(ReadNumberList(path));
}

void PhoneCheckDialog::check()
{
    const QStringList numbers = SplitNumberList(numbersEdit->toPlainText());
    if (numbers.isEmpty()) {
        MessageService::current().information(this, u"Введите номера телефонов."_s);
        return;
    }
    try {
        ProgressWindow progress(this);
        // m_result is assigned only when the check returns, so a cancelled one leaves the earlier
        // result and its table in place, still matching each other.
        m_result = CheckPhoneList(m_db, numbers, &progress,
                                  anyFormBox->isChecked() ? NumberMatching::AnyForm : NumberMatching::TypedKey);
    } catch (const WorkCancelled &) {
        return;
    }
    const QList<QStringList> lines = resultLines(m_result);
    // Going down to zero rows deletes the old items, so no cell of an earlier result survives in
    // the new table. The table owns the items set below.
    resultTable->setRowCount(0);
    resultTable->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        for (int c = 0; c < lines[r].size(); ++c)
            resultTable->setItem(r, c, new QTableWidgetItem(lines[r][c]));
    }
}

QString PhoneCheckDialog::resultText() const
{
    QStringList text{headers.join(u'\t')};
    for (const QStringList &line : resultLines(m_result)) {
        QStringList cells;
        for (const QString &cell : line)
            cells.append(QString(cell).replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' '));
        text.append(cells.join(u'\t'));
    }
    return text.join(u'\n') + u'\n';
}

void PhoneCheckDialog::copyResult()
{
    QApplication::clipboard()->setText(resultText());
}

void PhoneCheckDialog::exportResult()
{
    const QString path = FileChoiceService::current().saveFileName(this, u"Экспорт результата"_s,
                                                                   u"проверка.csv"_s, u"CSV, UTF-8 (*.csv)"_s);
    if (path.isEmpty())
        return;
    // The headers go in as the first line, ahead of the found rows.
    WriteCheckedList(path, QList<QStringList>{headers} + resultLines(m_result));
}

TablePages PhoneCheckDialog::resultPages() const
{
    // One width for each header, in the same order. The loop below reads widths[c] up to
    // headers.size(), so this list must not be the shorter one.
    const QList<qreal> widths{35, 50, 35, 70};
    QList<TablePages::Column> columns;
    for (qsizetype c = 0; c < headers.size(); ++c)
        columns.append({headers[c], widths[c]});
    return TablePages(windowTitle(), columns, resultLines(m_result));
}

void PhoneCheckDialog::printResult()
{
    // The pages are built from m_result before the printer is set up and the operator asked; pages
    // and printer are locals and end with this call.
    TablePages pages = resultPages();
    QPrinter printer(QPrinter::HighResolution);
    ReportPrintJob::setUpPrinter(printer, windowTitle());
    ReportPrintJob::askAndPrint(pages, printer, this);
}
