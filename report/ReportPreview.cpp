/*
 * Turns a data view or a finished layout into a page source and runs the modal dialog over it;
 * source and dialog can live on the stack because exec returns only after the preview is closed.
 */
#include "report/ReportPreview.h"

#include "report/LayoutPages.h"
#include "report/RegisterPages.h"
#include "report/ReportPreviewDialog.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void ReportPreview::exec(const DataView &view, QWidget *parent)
{
    // The time is read once, as the preview opens.
    RegisterPages pages(view, QDateTime::currentDateTime());
    exec(pages, parent);
}

void ReportPreview::exec(const ReportLayout &layout, QWidget *parent)
{
    LayoutPages pages(layout);
    exec(pages, parent);
}

void ReportPreview::exec(ReportPages &pages, QWidget *parent)
{
    ReportPreviewDialog dialog(pages, parent);
    // Filling the screen first keeps the preview full size where the window system does not maximise.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
}
