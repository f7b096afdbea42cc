/*
 * Puts a tool bar over a ReportPageView and keeps the two in step. Commands and the page box call
 * the view, and the view's signals write the page and zoom back, so the view alone holds that
 * state. Printing and saving hand the same ReportPages to ReportPrintJob. The printer is set up
 * once and lives as long as the dialog, so choices made for one print carry over to the next,
 * apart from the page range, which the job resets.
 */
#include "report/ReportPreviewDialog.h"

#include "report/RegisterReport.h"
#include "report/ReportPages.h"
#include "report/ReportPageView.h"
#include "report/ReportPrintJob.h"
#include "widgets/FileChoiceService.h"
#include "widgets/MessageService.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The desktop theme's icon of that name; the style's own for turning pages; none (the text shows) else.
QIcon previewIcon(const QString &name)
{
    static const QHash<QString, QStyle::StandardPixmap> fallbacks{
        {u"go-first"_s, QStyle::SP_MediaSkipBackward},
        {u"go-previous"_s, QStyle::SP_ArrowLeft},
        {u"go-next"_s, QStyle::SP_ArrowRight},
        {u"go-last"_s, QStyle::SP_MediaSkipForward},
    };
    const QIcon themed = QIcon::fromTheme(name);
    // A themed icon wins, even over a fallback. Without one, "go-next" gets the style's right
    // arrow, while "zoom-in" has no entry and returns the null icon.
    if (!themed.isNull() || !fallbacks.contains(name))
        return themed;
    return QApplication::style()->standardIcon(fallbacks.value(name));
}

} // namespace

ReportPreviewDialog::ReportPreviewDialog(ReportPages &pages, QWidget *parent)
    : QDialog(parent), m_pages(pages), m_printer(QPrinter::HighResolution)
{
    setObjectName(u"ReportPreview"_s);
    setWindowTitle(RegisterReport::title());
    ReportPrintJob::setUpPrinter(m_printer, RegisterReport::title());

    // The view and the tool bar come first: addCommand adds to m_tools, and some commands connect
    // straight to m_view.
    m_view = new ReportPageView(pages, this);
    m_tools = new QToolBar(this);
    m_tools->setObjectName(u"PreviewTools"_s);
    m_tools->setIconSize(QSize(24, 24));

    connect(addCommand(u"FitWidth"_s, u"По ширине"_s, u"zoom-fit-width"_s), &QAction::triggered, this,
            [this] { m_view->setFit(ReportPageView::Fit::Width); });
    connect(addCommand(u"FitPage"_s, u"Страница целиком"_s, u"zoom-fit-page"_s), &QAction::triggered, this,
            [this] { m_view->setFit(ReportPageView::Fit::WholePage); });
    connect(addCommand(u"ZoomOut"_s, u"Уменьшить"_s, u"zoom-out"_s), &QAction::triggered, m_view,
            &ReportPageView::zoomOut);
    m_zoomLabel = new QLabel(m_tools);
    m_zoomLabel->setObjectName(u"ZoomLabel"_s);
    // Room for the widest text keeps the buttons beside it from shifting as the zoom goes from "10
    // %" to "800 %".
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance(u"8888 %"_s));
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_tools->addWidget(m_zoomLabel);
    connect(addCommand(u"ZoomIn"_s, u"Увеличить"_s, u"zoom-in"_s), &QAction::triggered, m_view,
            &ReportPageView::zoomIn);
    m_tools->addSeparator();

    connect(addCommand(u"FirstPage"_s, u"Первая страница"_s, u"go-first"_s), &QAction::triggered, this,
            [this] { m_view->setCurrentPage(1); });
    connect(addCommand(u"PriorPage"_s, u"Предыдущая страница"_s, u"go-previous"_s), &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->currentPage() - 1); });
    m_pageNumber = new QSpinBox(m_tools);
    m_pageNumber->setObjectName(u"PageNumber"_s);
    // The range raises the box's initial 0 to 1, the page the view starts on. This happens before
    // valueChanged is connected, so it turns no page.
    m_pageNumber->setRange(1, m_view->pageCount());
    // Without this, typing 125 would turn to pages 1 and 12 on the way and lay them out.
    m_pageNumber->setKeyboardTracking(false);
    m_pageNumber->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageNumber->setAlignment(Qt::AlignRight);
    m_pageNumber->setMinimumWidth(
        m_pageNumber->fontMetrics().horizontalAdvance(QString::number(m_view->pageCount())) + 16);
    m_tools->addWidget(m_pageNumber);
    auto *pageCount = new QLabel(u" из %1 "_s.arg(m_view->pageCount()), m_tools);
    pageCount->setObjectName(u"PageCount"_s);
    m_tools->addWidget(pageCount);
    connect(addCommand(u"NextPage"_s, u"Следующая страница"_s, u"go-next"_s), &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->currentPage() + 1); });
    connect(addCommand(u"LastPage"_s, u"Последняя страница"_s, u"go-last"_s), &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->pageCount()); });
    m_tools->addSeparator();

    connect(addCommand(u"Print"_s, u"Печать"_s, u"printer"_s), &QAction::triggered, this,
            &ReportPreviewDialog::print);
    connect(addCommand(u"SavePdf"_s, u"Сохранить в PDF"_s, u"document-save-as"_s), &QAction::triggered, this,
            &ReportPreviewDialog::savePdf);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tools);
    layout->addWidget(m_view, 1);

    // The box drives the view and the view drives the box; showPage breaks the circle by blocking
    // the box's signals.
    connect(m_pageNumber, &QSpinBox::valueChanged, m_view, &ReportPageView::setCurrentPage);
    connect(m_view, &ReportPageView::currentPageChanged, this, &ReportPreviewDialog::showPage);
    connect(m_view, &ReportPageView::zoomChanged, this, &ReportPreviewDialog::showZoom);
    connect(m_view, &ReportPageView::readFailed, this,
            [this](const QString &message) { MessageService::current().error(this, message); });
    // zoomChanged comes only with a change, so the starting zoom has to be shown by hand.
    showZoom();
    // Gives the paging keys to the view rather than to the page box.
    m_view->setFocus();
}

// Adds the command at the current end of the tool bar, so the order of the calls in the
// constructor is the order on screen. The tool bar owns the action.
QAction *ReportPreviewDialog::addCommand(const QString &name, const QString &text, const QString &icon)
{
    QAction *action = m_tools->addAction(previewIcon(icon), text);
    action->setObjectName(name);
    action->setToolTip(text);
    return action;
}

void ReportPreviewDialog::showPage(int number)
{
    // When the operator scrolls freely, an unblocked box would call setCurrentPage and snap the
    // view to the top of the page it has just reached.
    const QSignalBlocker blocker(m_pageNumber);
    m_pageNumber->setValue(number);
}

// Reads the zoom from the view instead of taking the signal's argument, so the constructor can
// call it too. A zoom of 1.2347 shows as "123 %".
void ReportPreviewDialog::showZoom()
{
    m_zoomLabel->setText(u"%1 %"_s.arg(qRound(m_view->zoom() * 100)));
}

void ReportPreviewDialog::print()
{
    ReportPrintJob::askAndPrint(m_pages, m_printer, this);
}

void ReportPreviewDialog::savePdf()
{
    const QString fileName = FileChoiceService::current().saveFileName(
        this, u"Сохранить в PDF"_s, RegisterReport::title() + u".pdf"_s, u"Документ PDF (*.pdf)"_s);
    // An empty name means the operator closed the file dialog without choosing.
    if (fileName.isEmpty())
        return;
    QString failure;
    // A cancelled job is passed over in silence. The reason is empty when painting failed without
    // a StoreError, and the general message with the file name stands in for it.
    if (ReportPrintJob::savePdf(m_pages, fileName, this, &failure) == ReportRenderer::Outcome::Failed)
        MessageService::current().error(this, failure.isEmpty() ? u"Не удалось записать файл %1."_s.arg(fileName)
                                                                : failure);
}
