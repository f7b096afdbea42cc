/*
 * Runs a rendering job on the calling thread beneath a window-modal progress dialog. underProgress
 * gives the job a callback to call after each page; it updates the dialog, handles events and
 * answers false once the operator has cancelled. Printing and saving differ only in the
 * ReportRenderer call they pass in.
 */
#include "report/ReportPrintJob.h"

#include "report/ReportPages.h"
#include "widgets/MessageService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

namespace {

constexpr int ShowAfterMs = 400;
constexpr int EventsEveryMs = 30;

template <typename Job> ReportRenderer::Outcome underProgress(int pageCount, QWidget *parent, Job job)
{
    QProgressDialog progress(parent);
    progress.setWindowTitle(ReportPrintJob::progressTitle());
    progress.setCancelButtonText(ReportPrintJob::cancelText());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ShowAfterMs);
    // At its maximum the dialog would otherwise reset and hide while the job is still closing the
    // document.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setRange(0, pageCount);
    progress.setLabelText(u"Печать страниц: 0 из %1"_s.arg(pageCount));
    progress.setValue(0);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    return job([&](int done) {
        // Handling events after every quick page would slow the job: at 5 ms a page it happens
        // about every sixth. A cancel is noticed at the next such round, and the last page always
        // gets one.
        if (done == pageCount || sinceEvents.elapsed() >= EventsEveryMs) {
            progress.setLabelText(u"Печать страниц: %1 из %2"_s.arg(done).arg(pageCount));
            progress.setValue(done);
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return !progress.wasCanceled();
    });
}

} // namespace

void ReportPrintJob::setUpPrinter(QPrinter &printer, const QString &title)
{
    printer.setDocName(title);
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
    // Puts the painter's origin at the corner of the sheet, from which the elements are measured.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
}

QString ReportPrintJob::progressTitle()
{
    return u"Печать"_s;
}

QString ReportPrintJob::cancelText()
{
    return u"Отмена"_s;
}

void ReportPrintJob::askAndPrint(ReportPages &pages, QPrinter &printer, QWidget *parent)
{
    // The printer is kept between prints, so a range chosen last time is cleared before the dialog
    // opens.
    printer.setFromTo(0, 0);
    printer.setPrintRange(QPrinter::AllPages);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(pages.pageCount(), 1));
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (print(pages, printer, parent) == ReportRenderer::Outcome::Failed)
        MessageService::current().error(parent, u"Не удалось напечатать отчёт."_s);
}

ReportRenderer::Outcome ReportPrintJob::print(ReportPages &pages, QPrinter &printer, QWidget *parent)
{
    int first = 1;
    int last = pages.pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::min(printer.fromPage(), last);
        // A missing end means the last page. Of 10 pages, "from 3" prints 3 to 10, "12 to 15"
        // prints page 10, and "5 to 2" prints page 5 alone.
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() : last, first, last);
    }
    // The total is the size of the range, matching the renderer's count, which starts from 1 at
    // the first page printed.
    return underProgress(last - first + 1, parent, [&](const ReportRenderer::Progress &progress) {
        return ReportRenderer::render(pages, printer, progress, first, last);
    });
}

ReportRenderer::Outcome ReportPrintJob::savePdf(ReportPages &pages, const QString &fileName, QWidget *parent,
                                                QString *failure)
{
    return underProgress(pages.pageCount(), parent, [&](const ReportRenderer::Progress &progress) {
        return ReportRenderer::writePdf(pages, fileName, progress, failure);
    });
}
