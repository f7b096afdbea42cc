#pragma once

#include "report/ReportLayout.h"
#include "report/ReportPages.h"

// The pages of a report already laid out whole; the layout must outlive it.
class LayoutPages : public ReportPages
{
public:
    explicit LayoutPages(const ReportLayout &layout) : m_layout(layout) {}

    QSizeF paperSize() const override { return m_layout.paperSize; }
    int pageCount() const override { return int(m_layout.pages.size()); }
    ReportPage page(int number) override { return m_layout.pages.at(number - 1); }

private:
    const ReportLayout &m_layout;
};
