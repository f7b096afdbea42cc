/*
 * Turns a finished ImportReport into one read-only text, built whole in the constructor; the
 * report is read only there and not kept, so it need not outlive that call.
 */
#include "forms/ImportReportDialog.h"

#include "store/lists/ListImport.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ImportReportDialog::ImportReportDialog(const ImportReport &report, QWidget *parent) : QDialog(parent)
{
    QStringList lines{u"Добавлено строк: %1"_s.arg(report.added), u"Пропущено строк: %1"_s.arg(report.skipped),
                      u"Вероятных дубликатов: %1"_s.arg(report.duplicates)};
    // The refused lines get a section of their own, set off by an empty line; with none refused
    // the text ends after the three totals.
    if (!report.refused.isEmpty()) {
        lines.append(QString());
        lines.append(u"Не прочитаны:"_s);
        for (const ListRefusal &refusal : report.refused)
            lines.append(u"строка %1: %2"_s.arg(refusal.line).arg(refusal.reason));
    }
    setObjectName(u"ImportReport"_s);
    setWindowTitle(u"Итог импорта"_s);
    resize(560, 400);
    auto *layout = new QVBoxLayout(this);
    text = new QPlainTextEdit(lines.join(u'\n'));
    text->setReadOnly(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
