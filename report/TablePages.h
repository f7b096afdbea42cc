#pragma once

#include "report/ReportPages.h"
#include "report/TextFitter.h"

#include <QList>
#include <QStringList>

// A table printed on A4 portrait: its caption and column headers at the top of every page, then the rows,
// each as high as its tallest cell (word-wrapped, at most maxLines lines), a rule under each; "Страница N"
// at the foot. The rows are held; a page is laid out when it is asked for.
class TablePages : public ReportPages
{
public:
    struct Column
    {
        QString header;
        qreal width; // mm
    };

    static constexpr qreal PaperWidth = 210.0;
    static constexpr qreal PaperHeight = 297.0;
    static constexpr qreal LeftMargin = 10.0;
    static constexpr qreal TopMargin = 15.0;
    static constexpr qreal BodyBottom = 280.0; // no row reaches below this
    static constexpr int maxLines = 3;

    // A row's cells beyond the columns are not printed.
    TablePages(const QString &caption, const QList<Column> &columns, const QList<QStringList> &rows);

    QSizeF paperSize() const override { return {PaperWidth, PaperHeight}; }
    int pageCount() const override { return int(m_pageStarts.size()); }
    ReportPage page(int number) override;

private:
    QStringList headers() const;
    qreal width() const; // mm, of all the columns
    qreal lineHeight(bool bold) const;
    int linesOf(const QStringList &cells, bool bold) const;
    // Places one row of cells at `top`; returns where the next one starts.
    qreal placeRow(ReportPage &page, qreal top, const QStringList &cells, bool bold, const QString &name) const;

    QString m_caption;
    QList<Column> m_columns;
    QList<QStringList> m_rows;
    QList<qsizetype> m_pageStarts; // the first row of each page
    TextFitter m_fitter;
};
