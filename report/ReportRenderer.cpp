#include "report/ReportRenderer.h"

#include "report/RegisterReport.h"
#include "report/ReportFont.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr qreal MmPerInch = 25.4;
constexpr qreal LineWidth = 0.26; // mm: one pixel at 96 dpi

class MmMapping
{
public:
    explicit MmMapping(const QPagedPaintDevice &device)
        : m_scaleX(device.logicalDpiX() / MmPerInch), m_scaleY(device.logicalDpiY() / MmPerInch),
          m_origin(device.pageLayout().paintRectPixels(device.logicalDpiX()).topLeft())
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
        painter.fillRect(box, Qt::white);
        painter.drawLine(box.topLeft(), box.topRight());
        break;
    case ReportElement::Kind::Line:
        painter.drawLine(box.topLeft(), box.topRight());
        break;
    case ReportElement::Kind::Text: {
        painter.save();
        painter.fillRect(box, Qt::white);
        painter.setClipRect(box);
        painter.setFont(ReportFont::font(element.bold));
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

} // namespace

bool ReportRenderer::render(const ReportLayout &layout, QPagedPaintDevice &device)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const MmMapping mm(device);
    painter.setPen(QPen(Qt::black, mm.length(LineWidth)));
    for (qsizetype i = 0; i < layout.pages.size(); ++i) {
        if (i > 0)
            device.newPage();
        for (const ReportElement &element : layout.pages.at(i).elements)
            paintElement(painter, mm, element);
    }
    return painter.end();
}

bool ReportRenderer::writePdf(const ReportLayout &layout, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QPdfWriter writer(&file);
    writer.setResolution(1200);
    writer.setTitle(RegisterReport::title());
    writer.setCreator(RegisterReport::title());
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    if (!render(layout, writer))
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}
