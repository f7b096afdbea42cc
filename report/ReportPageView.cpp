/*
 * Shows the report as one tall column of sheets whose position comes from the scroll bars and
 * whose scale comes from m_zoom. Every size is worked out in pixels from the paper's millimetres,
 * so a zoom change must reset the scroll ranges before the view can turn to a page. Painting finds
 * the sheets in sight and fetches each through a small cache, which asks ReportPages only on a
 * miss. The current page follows scrolling, except while setCurrentPage moves the bar itself.
 */
#include "report/ReportPageView.h"

#include "report/ReportPages.h"
#include "report/ReportRenderer.h"
#include "widgets/CallStore.h"

#include <cmath>
#include <limits>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal ScreenMmPerInch = 25.4;
constexpr qreal ReferenceDpi = 96.0; // zoom 1 shows the sheet at its real size on a 96 dpi screen
constexpr int Gap = 10;              // px around and between the pages
// Painting runs in page order and the cache drops the oldest, so with more pages in sight than
// this each repaint lays pages out again. At zoom 0.1 an A4 page takes about 122 px, so a 900 px
// view shows eight.
constexpr qsizetype KeptPages = 8;
constexpr qreal MinZoom = 0.1;
constexpr qreal MaxZoom = 8.0;
constexpr qreal ZoomStep = 1.25;

} // namespace

// The page count is read once and held at 1 or more, because setZoom divides by it and the clamps
// to 1..m_pageCount need a valid range. The pages are referenced, not owned.
ReportPageView::ReportPageView(ReportPages &pages, QWidget *parent)
    : QAbstractScrollArea(parent), m_pages(pages), m_pageCount(std::max(pages.pageCount(), 1)),
      m_paperMm(pages.paperSize())
{
    setObjectName(u"PageView"_s);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    // paintEvent draws only the sheets, so the ground between them has to be filled for it.
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

qreal ReportPageView::pixelsPerMm() const
{
    return m_zoom * ReferenceDpi / ScreenMmPerInch;
}

QSizeF ReportPageView::pageSizePixels() const
{
    return m_paperMm * pixelsPerMm();
}

qreal ReportPageView::pageStep() const
{
    return pageSizePixels().height() + Gap;
}

// The page lying a third of the way down the view counts as current. With a step of 1132.5 px and
// a 900 px view, page 2 takes over at scroll value 838.
int ReportPageView::pageInSight() const
{
    const qreal y = verticalScrollBar()->value() + viewport()->height() / 3.0;
    return std::clamp(int(std::floor((y - Gap / 2.0) / pageStep())) + 1, 1, m_pageCount);
}

void ReportPageView::setCurrentPage(int number)
{
    number = std::clamp(number, 1, m_pageCount);
    // The last pages may not reach the top of the view: the page turned to stays current all the same.
    m_turning = true;
    // At zoom 0.5 three A4 pages in a 900 px view scroll only to 824, though page 3 asks for 1143.
    // pageInSight would answer 2 there, so scrollContentsBy must not decide while m_turning is
    // set.
    verticalScrollBar()->setValue(int(std::llround((number - 1) * pageStep())));
    m_turning = false;
    if (m_current != number) {
        m_current = number;
        emit currentPageChanged(number);
    }
}

void ReportPageView::setZoom(qreal zoom)
{
    m_fit = Fit::None;
    // Taken before the ranges change, since a shrinking range can scroll the view and alter the
    // current page.
    const int page = currentPage();
    // The scroll range is an int: a very long report caps how far it can be zoomed.
    const qreal paperPxAtOne = m_paperMm.height() * ReferenceDpi / ScreenMmPerInch;
    // Half the int range is shared among the pages: a million A4 pages stop at a zoom of about
    // 0.95, while for 100000 the limit stays MaxZoom.
    const qreal rangeCap = (std::numeric_limits<int>::max() / 2.0 / m_pageCount - Gap) / paperPxAtOne;
    zoom = std::clamp(zoom, MinZoom, std::max(MinZoom, std::min(MaxZoom, rangeCap)));
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    updateScrollBars();
    setCurrentPage(page);
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void ReportPageView::zoomIn()
{
    setZoom(m_zoom * ZoomStep);
}

void ReportPageView::zoomOut()
{
    setZoom(m_zoom / ZoomStep);
}

void ReportPageView::setFit(Fit fit)
{
    m_fit = fit;
    applyFit();
}

// Fits the sheet with a gap on both sides. A 1000 x 700 view gives A4 1.23 by width and 0.61 by
// height, and WholePage takes the smaller. setZoom clears the mode, so it is put back afterwards;
// a resize arriving in between finds None and does not fit again.
void ReportPageView::applyFit()
{
    if (m_fit == Fit::None)
        return;
    const Fit fit = m_fit;
    const QSizeF atOne = m_paperMm * (ReferenceDpi / ScreenMmPerInch);
    const qreal byWidth = (viewport()->width() - 2.0 * Gap) / atOne.width();
    const qreal byHeight = (viewport()->height() - 2.0 * Gap) / atOne.height();
    setZoom(fit == Fit::Width ? byWidth : std::min(byWidth, byHeight));
    m_fit = fit;
}

void ReportPageView::updateScrollBars()
{
    const QSizeF page = pageSizePixels();
    const qreal total = Gap + m_pageCount * pageStep();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(total - viewport()->height()))));
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setRange(
        0, std::max(0, int(std::ceil(page.width() + 2 * Gap - viewport()->width()))));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void ReportPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the view's size even when the zoom stays the same and setZoom returns
    // early.
    updateScrollBars();
    applyFit();
}

void ReportPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (m_turning)
        return;
    const int page = pageInSight();
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

void ReportPageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        setCurrentPage(currentPage() + 1);
        break;
    case Qt::Key_PageUp:
        setCurrentPage(currentPage() - 1);
        break;
    case Qt::Key_Home:
        setCurrentPage(1);
        break;
    case Qt::Key_End:
        setCurrentPage(m_pageCount);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// The pointer is into m_kept and holds until the next call. A page that could not be read is not
// kept, so the next paint tries it again.
const ReportPage *ReportPageView::pageAt(int number)
{
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept.at(i).first == number) {
            m_kept.move(i, 0);
            return &m_kept.first().second;
        }
    }
    ReportPage page;
    const bool read =
        callStore([&] { page = m_pages.page(number); },
                  [&](const QString &message) {
                      m_failure.report(this, message, [this](const QString &text) { emit readFailed(text); });
                  });
    if (!read)
        return nullptr;
    ++m_laidOut;
    m_kept.prepend({number, std::move(page)});
    if (m_kept.size() > KeptPages)
        m_kept.removeLast();
    return &m_kept.first().second;
}

void ReportPageView::paintPage(QPainter &painter, const QRectF &sheet, int number)
{
    painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
    // Painted before the page is fetched, so an unreadable page still shows as a blank sheet.
    painter.fillRect(sheet, Qt::white);
    const ReportPage *page = pageAt(number);
    if (!page)
        return;
    painter.save();
    painter.setClipRect(sheet);
    painter.translate(sheet.topLeft());
    // The renderer counts millimetres at the device's dpi; the scale makes them this zoom's.
    const qreal deviceMm = logicalDpiY() / ScreenMmPerInch;
    // At 120 dpi and zoom 1 the factor is 0.8: 100 mm, drawn as 472 units, covers 378 px.
    painter.scale(pixelsPerMm() / (logicalDpiX() / ScreenMmPerInch), pixelsPerMm() / deviceMm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    ReportRenderer::paintPage(painter, *page);
    painter.restore();
    emit pageDrawn(number);
}

void ReportPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QSizeF size = pageSizePixels();
    const qreal step = pageStep();
    const qreal top = verticalScrollBar()->value();
    const qreal left =
        std::max(qreal(Gap), (viewport()->width() - size.width()) / 2) - horizontalScrollBar()->value();
    // At scroll value 0 the formula gives 0, hence the lower bound of 1.
    int first = std::max(1, int(std::floor((top - Gap) / step)) + 1);
    for (int number = first; number <= m_pageCount; ++number) {
        const qreal y = Gap + (number - 1) * step - top;
        if (y >= viewport()->height())
            break;
        // Only the gap below this page is in sight, so laying it out would be wasted.
        if (y + size.height() <= 0)
            continue;
        paintPage(painter, QRectF(QPointF(left, y), size), number);
    }
}
