#pragma once

#include "report/ReportRenderer.h"

class QPrinter;
class QWidget;
class ReportPages;

// Streams a report's pages to a printer or a PDF file one at a time under a progress dialog whose
// "Отмена" stops the job after the page being painted. Events are handled between pages, so the
// windows stay responsive; only the page being painted is held.
class ReportPrintJob
{
public:
    // Asks for the printer and the pages (all, or a range) in the print dialog, then prints them; a failure
    // is told to the operator.
    static void askAndPrint(ReportPages &pages, QPrinter &printer, QWidget *parent);
    // The printer's page range is kept: all pages, or those from its first to its last page.
    static ReportRenderer::Outcome print(ReportPages &pages, QPrinter &printer, QWidget *parent);
    // The file is written whole or not at all; a failure's reason goes to `failure` when given.
    static ReportRenderer::Outcome savePdf(ReportPages &pages, const QString &fileName, QWidget *parent,
                                           QString *failure = nullptr);

    // The printer set-up of a report: the job named `title`, one copy, A4 portrait, the whole sheet.
    static void setUpPrinter(QPrinter &printer, const QString &title);

    // The window title and the text of the progress dialog's button.
    static QString progressTitle();
    static QString cancelText();
};
