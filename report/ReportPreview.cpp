#include "report/ReportPreview.h"

#include "report/RegisterReport.h"
#include "report/ReportRenderer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QPrinter>
#include <QPrintPreviewDialog>

void ReportPreview::exec(RowSource &rows, QWidget *parent)
{
    exec(RegisterReport().layOut(rows, QDateTime::currentDateTime()), parent);
}

void ReportPreview::exec(const ReportLayout &layout, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(RegisterReport::title());
    // Filling the screen first keeps the preview full size where the window system does not maximise.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&layout](QPrinter *target) { ReportRenderer::render(layout, *target); });
    dialog.exec();
}

void ReportPreview::setUpPrinter(QPrinter &printer)
{
    printer.setDocName(RegisterReport::title());
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
}
