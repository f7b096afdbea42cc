#pragma once

#include "report/ReportPage.h"
#include "widgets/QueuedFailure.h"

#include <QAbstractScrollArea>
#include <QList>
#include <utility>

class ReportPages;

// The pages of a report one under another on a grey ground, scrolled and zoomed like a print preview.
// Only the pages in sight are laid out and painted, each when it comes into sight; the last few laid
// out are kept, so that scrolling back and forth does not read them again.
class ReportPageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Fit { Width, WholePage, None };

    explicit ReportPageView(ReportPages &pages, QWidget *parent = nullptr);

    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_current; } // the page in sight, from 1
    void setCurrentPage(int number);

    qreal zoom() const { return m_zoom; } // the sheet's size on screen / its real size at 96 dpi
    void setZoom(qreal zoom);             // also ends fitting
    void zoomIn();
    void zoomOut();
    Fit fit() const { return m_fit; }
    void setFit(Fit fit);

    // Pages laid out so far, counting a page again when it was dropped from those kept.
    int pagesLaidOut() const { return m_laidOut; }

signals:
    void currentPageChanged(int number);
    void zoomChanged(qreal zoom);
    void pageDrawn(int number);
    void readFailed(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    qreal pixelsPerMm() const;
    QSizeF pageSizePixels() const;
    qreal pageStep() const; // from the top of one page to the top of the next
    int pageInSight() const;
    void applyFit();
    void updateScrollBars();
    const ReportPage *pageAt(int number);
    void paintPage(QPainter &painter, const QRectF &sheet, int number);

    ReportPages &m_pages;
    int m_pageCount;
    QSizeF m_paperMm;
    qreal m_zoom = 1.0;
    Fit m_fit = Fit::Width;
    QList<std::pair<int, ReportPage>> m_kept; // most recently used first
    int m_laidOut = 0;
    int m_current = 1;
    bool m_turning = false;
    QueuedFailure m_failure;
};
