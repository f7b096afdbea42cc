#pragma once

#include "report/ReportLayout.h"
#include "report/RowSource.h"

#include <QDateTime>
#include <QLocale>

// The printed register (QuickRep1): A4 portrait in millimetres, the page items on every page and one
// record block per row, four to a page. It lays a run out into a ReportLayout; painting is separate.
class RegisterReport
{
public:
    static QString title(); // caption of the preview and name of the print job

    static constexpr qreal PaperWidth = 210.0;
    static constexpr qreal PaperHeight = 297.0;
    static constexpr qreal TopMargin = 25.0;
    static constexpr qreal BottomMargin = 15.0;
    static constexpr qreal LeftMargin = 10.0;
    static constexpr qreal RightMargin = 10.0;
    static constexpr qreal BlockWidth = 190.0;
    static constexpr qreal BlockHeight = 51.6;

    // Walks the rows once; with no rows it prints one block with empty data fields.
    ReportLayout layOut(RowSource &rows, const QDateTime &printedAt,
                        const QLocale &locale = QLocale::system()) const;

    // The record blocks a page holds, and the pages a run of rows fills (one page when there are none).
    static int blocksPerPage();
    static qint64 pageCount(qint64 rowCount);
    // The moment of printing as every page shows it.
    static QString printedText(const QDateTime &printedAt, const QLocale &locale = QLocale::system());
    // Page `number` (from 1) of a run on its own, given the rows that page holds, as layOut places it;
    // with no rows it holds one block with empty data fields.
    ReportPage layOutPage(int number, const QList<ReportRow> &rows, const QString &printedText) const;

private:
    void addPageItems(ReportPage &page, const QString &printedAt) const;
    void addBlock(ReportPage &page, qreal top, const ReportRow &row) const;
};
