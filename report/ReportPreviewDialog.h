#pragma once

#include <QDialog>
#include <QPrinter>

class QAction;
class QLabel;
class QSpinBox;
class QToolBar;
class ReportPageView;
class ReportPages;

// The print preview of a report: a tool bar to turn pages, zoom, print and save as PDF over a view that
// lays out and paints only the pages in sight. A print or a PDF streams the pages one at a time under
// a progress dialog that can be cancelled. The pages must outlive the dialog.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreviewDialog(ReportPages &pages, QWidget *parent = nullptr);

    QPrinter *printer() { return &m_printer; }
    ReportPageView *pageView() const { return m_view; }

    void print();   // asks for the printer, then prints
    void savePdf(); // asks for the file name, then writes it

private:
    QAction *addCommand(const QString &name, const QString &text, const QString &icon);
    void showPage(int number);
    void showZoom();

    ReportPages &m_pages;
    QPrinter m_printer;
    ReportPageView *m_view;
    QSpinBox *m_pageNumber;
    QLabel *m_zoomLabel;
    QToolBar *m_tools;
};
