#pragma once

#include "report/RegisterReport.h"
#include "report/ReportFields.h"
#include "report/ReportPages.h"
#include "store/views/PositionedRows.h"

#include <QDateTime>
#include <QLocale>

class DataView;

// The register report over a store view, page by page: the page count follows from the view's count of
// rows, taken once, and a page reads only its own rows, by their position in the view's current order
// under its filter. The view's current row does not move; the view must outlive the pages.
class RegisterPages : public ReportPages
{
public:
    RegisterPages(const DataView &view, const QDateTime &printedAt,
                  const QLocale &locale = QLocale::system());

    QSizeF paperSize() const override;
    int pageCount() const override { return m_pageCount; }
    ReportPage page(int number) override;

private:
    PositionedRows m_rows;
    ReportFields m_fields;
    RegisterReport m_report;
    QString m_printedText;
    int m_pageCount;
};
