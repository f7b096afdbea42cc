// Figures of the print preview of the additional information window: the preview shown with its first
// page drawn, on the large register against the small one, and the memory it takes on the large one.

#include "bench/BenchSupport.h"

#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "report/RegisterPages.h"
#include "report/ReportPageView.h"
#include "report/ReportPreviewDialog.h"
#include "store/views/TableView.h"

#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

namespace {

// The preview as the window's "Печать" opens it, without the modal loop, until `page` has been drawn.
struct OpenPreview
{
    std::unique_ptr<RegisterPages> pages;
    std::unique_ptr<ReportPreviewDialog> dialog;
};

bool waitForPage(ReportPageView &view, int page)
{
    bool drawn = false;
    const QMetaObject::Connection connection = QObject::connect(
        &view, &ReportPageView::pageDrawn, [&](int number) { drawn = drawn || number == page; });
    QElapsedTimer timer;
    timer.start();
    while (!drawn && timer.elapsed() < 60000)
        QCoreApplication::processEvents();
    QObject::disconnect(connection);
    return drawn;
}

void open(OpenPreview &preview, TForm5 &form)
{
    preview.pages = std::make_unique<RegisterPages>(*form.Table2, QDateTime::currentDateTime());
    preview.dialog = std::make_unique<ReportPreviewDialog>(*preview.pages, &form);
    preview.dialog->resize(1200, 900);
    preview.dialog->show();
    if (!waitForPage(*preview.dialog->pageView(), 1))
        std::fprintf(stderr, "preview: the first page was never drawn\n");
}

void close(OpenPreview &preview)
{
    preview.dialog.reset();
    preview.pages.reset();
    QCoreApplication::processEvents();
}

double shownSeconds(GeneratedRegister &reg)
{
    WindowSet windows(reg.db());
    TForm5 &form = *windows.Form5;
    form.showForm();
    QCoreApplication::processEvents();
    OpenPreview preview;
    const double seconds = medianSeconds(
        7, [&] { open(preview, form); }, [&] { close(preview); });
    close(preview);
    return seconds;
}

} // namespace

static const bool registered = registerFigures(60, [](BenchContext &c) {
    // Memory first, before any preview has run in this process and left freed memory to reuse.
    {
        WindowSet windows(c.large.db());
        TForm5 &form = *windows.Form5;
        form.showForm();
        QCoreApplication::processEvents();
        const double before = currentRssMiB();
        OpenPreview preview;
        open(preview, form);
        ReportPageView &view = *preview.dialog->pageView();
        const int middle = view.pageCount() / 2;
        view.setCurrentPage(middle);
        if (!waitForPage(view, middle))
            std::fprintf(stderr, "preview: the middle page was never drawn\n");
        const double after = currentRssMiB();
        if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL"))
            std::printf("# preview memory: %.1f MiB before, %.1f MiB after pages 1 and %d of %d\n", before,
                        after, middle, view.pageCount());
        printFigure("preview_rss_mb", after - before);
        close(preview);
    }

    const double large = shownSeconds(c.large);
    const double small = shownSeconds(c.small);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL"))
        std::printf("# preview shown: large %.4f s, small %.4f s\n", large, small);
    printFigure("preview_scale", large / small);
});
