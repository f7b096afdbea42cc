/*
 * Draws page elements, given in millimetres, through one set of painting functions shared by paged
 * devices and the screen. For a whole document, render opens the painter and then takes each page
 * in turn: start a sheet, fetch the page, paint it, report progress. writePdf wraps that loop in a
 * WholeFile and commits it only when the outcome is Done. MmMapping does every conversion from
 * millimetres to device pixels.
 */
#include "report/ReportRenderer.h"

#include "report/LayoutPages.h"
#include "report/RegisterReport.h"
#include "report/ReportFont.h"
#include "store/StoreError.h"
#include "store/WholeFile.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace {

constexpr qreal MmPerInch = 25.4;
constexpr qreal LineWidth = 0.26; // mm: one pixel at 96 dpi

// Converts positions on the sheet to painter coordinates. On a 600 dpi device with 5 mm margins
// m_origin is 118 px, so a point 20 mm from the edge lands at 472.4 - 118 = 354.4. Lengths are
// scaled without the origin.
class MmMapping
{
public:
    explicit MmMapping(const QPagedPaintDevice &device)
        : m_scaleX(device.logicalDpiX() / MmPerInch), m_scaleY(device.logicalDpiY() / MmPerInch),
          m_origin(device.pageLayout().paintRectPixels(device.logicalDpiX()).topLeft())
    {
    }
    // A device whose origin is the corner of the sheet.
    explicit MmMapping(const QPaintDevice &device)
        : m_scaleX(device.logicalDpiX() / MmPerInch), m_scaleY(device.logicalDpiY() / MmPerInch)
    {
    }

    QPointF point(QPointF mm) const { return QPointF(mm.x() * m_scaleX, mm.y() * m_scaleY) - m_origin; }
    QRectF rect(const QRectF &mm) const { return QRectF(point(mm.topLeft()), point(mm.bottomRight())); }
    qreal length(qreal mm) const { return mm * m_scaleY; }

private:
    qreal m_scaleX;
    qreal m_scaleY;
    QPointF m_origin; // where the painter's origin lies on the sheet, in device pixels
};

void paintElement(QPainter &painter, const MmMapping &mm, const ReportElement &element)
{
    const QRectF box = mm.rect(element.rect);
    switch (element.kind) {
    case ReportElement::Kind::Band:
        // The white fill hides whatever earlier elements left under the band, so painting order
        // matters.
        painter.fillRect(box, Qt::white);
        painter.drawLine(box.topLeft(), box.topRight());
        break;
    case ReportElement::Kind::Line:
        painter.drawLine(box.topLeft(), box.topRight());
        break;
    case ReportElement::Kind::Text: {
        // Keeps this element's clip and font from reaching the next one.
        painter.save();
        painter.fillRect(box, Qt::white);
        painter.setClipRect(box);
        painter.setFont(ReportFont::font(element.bold));
        // drawText places the baseline, so each line goes down by the ascent. It is measured for
        // the painter's device: screen metrics would be far too small at 1200 dpi.
        const qreal ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
        for (qsizetype i = 0; i < element.lines.size(); ++i) {
            const QPointF top = mm.point(element.rect.topLeft() + QPointF(0, i * element.lineHeight));
            painter.drawText(top + QPointF(0, ascent), element.lines.at(i));
        }
        painter.restore();
        break;
    }
    }
}

void paintElements(QPainter &painter, const MmMapping &mm, const ReportPage &page)
{
    // The pen is in device pixels: about 12 wide at 1200 dpi.
    painter.setPen(QPen(Qt::black, mm.length(LineWidth)));
    for (const ReportElement &element : page.elements)
        paintElement(painter, mm, element);
}

} // namespace

ReportRenderer::Outcome ReportRenderer::render(ReportPages &pages, QPagedPaintDevice &device,
                                               const Progress &progress, int first, int last)
{
    const int count = pages.pageCount();
    // With no pages first is 1 and last is 0, so the loop is skipped and the clamp still has a
    // valid range.
    first = std::clamp(first, 1, std::max(count, 1));
    last = last <= 0 ? count : std::min(last, count);
    QPainter painter;
    if (!painter.begin(&device))
        return Outcome::Failed;
    const MmMapping mm(device);
    for (int number = first; number <= last; ++number) {
        // Beginning the painter already opened the first sheet; a new one is asked for only before
        // later pages.
        if (number > first && !device.newPage()) {
            painter.end();
            return Outcome::Failed;
        }
        paintElements(painter, mm, pages.page(number));
        if (progress && !progress(number - first + 1)) {
            // A printer job is aborted before the painter ends, so that it is not sent as
            // finished. Other devices have no abort, and their output is left to the caller.
            if (auto *printer = dynamic_cast<QPrinter *>(&device))
                printer->abort();
            painter.end();
            return Outcome::Cancelled;
        }
    }
    return painter.end() ? Outcome::Done : Outcome::Failed;
}

ReportRenderer::Outcome ReportRenderer::writePdf(ReportPages &pages, const QString &fileName,
                                                 const Progress &progress, QString *failure)
{
    try {
        WholeFile file(fileName);
        Outcome outcome = Outcome::Failed;
        {
            // The inner scope destroys the writer before the commit, so its output is complete in
            // the file by then.
            QPdfWriter writer(&file.device());
            writer.setResolution(1200);
            writer.setTitle(RegisterReport::title());
            writer.setCreator(RegisterReport::title());
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
            outcome = render(pages, writer, progress);
        }
        if (outcome == Outcome::Done)
            file.commit();
        return outcome;
    } catch (const StoreError &error) {
        if (failure)
            *failure = error.message();
        return Outcome::Failed;
    }
}

bool ReportRenderer::render(const ReportLayout &layout, QPagedPaintDevice &device)
{
    LayoutPages pages(layout);
    return render(pages, device) == Outcome::Done;
}

bool ReportRenderer::writePdf(const ReportLayout &layout, const QString &fileName)
{
    LayoutPages pages(layout);
    return writePdf(pages, fileName) == Outcome::Done;
}

void ReportRenderer::paintPage(QPainter &painter, const ReportPage &page)
{
    painter.save();
    // device() returns a plain QPaintDevice, which selects the mapping without a page origin. The
    // surrounding save and restore keep the pen from leaking to the caller.
    paintElements(painter, MmMapping(*painter.device()), page);
    painter.restore();
}
