/*
 * Drives a modal progress dialog from calls made by the running work itself. begin sets the wait
 * cursor, the total and the text; advance then scales the work done to the dialog's range, lets
 * waiting events run and returns false once the user has cancelled. begin may be called again for
 * a further stage, and the cursor is restored on destruction.
 */
#include "widgets/ProgressWindow.h"

#include "widgets/MessageService.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
constexpr int steps = 1000;
constexpr int momentMs = 500;
} // namespace

ProgressWindow::ProgressWindow(QWidget *parent) : m_dialog(parent), m_label(new QLabel)
{
    m_dialog.setLabel(m_label);
    m_dialog.setObjectName(u"ProgressWindow"_s);
    m_dialog.setWindowTitle(MessageService::title());
    m_dialog.setCancelButtonText(u"Отмена"_s);
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.setMinimumDuration(momentMs);
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_dialog.setRange(0, steps);
    // QProgressDialog starts its show timer when constructed; reset stops it, so the box does not
    // appear before begin.
    m_dialog.reset();
}

ProgressWindow::~ProgressWindow()
{
    if (m_busy)
        QApplication::restoreOverrideCursor();
}

void ProgressWindow::begin(const QString &what, qint64 total)
{
    // Override cursors stack, so only the first begin pushes one, to match the single restore in
    // the destructor.
    if (!m_busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_busy = true;
    }
    // At least 1, because advance divides by it.
    m_total = std::max<qint64>(total, 1);
    fitText(what);
    m_dialog.setLabelText(what);
    m_dialog.setValue(0);
}

// The box leaves room right of its text, so that a closing «…» does not read as a text cut at the edge; a
// text too wide for the screen wraps.
void ProgressWindow::fitText(const QString &what)
{
    const QFontMetrics metrics(m_label->font());
    int textWidth = 0;
    for (const QString &line : what.split(u'\n'))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int room = std::max(6 * metrics.averageCharWidth(), textWidth / 4);
    const int margins = 2 * m_dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &m_dialog);
    const QScreen *screen = m_dialog.screen();
    const int most = screen ? screen->availableGeometry().width() * 4 / 5 : 800;
    m_label->setWordWrap(textWidth + room + margins > most);
    m_dialog.setMinimumWidth(std::min(most, textWidth + room + margins));
    m_dialog.setMaximumWidth(std::max(most, m_dialog.minimumWidth()));
}

bool ProgressWindow::advance(qint64 done)
{
    // 250 done of 2000 gives 250 * 1000 / 2000 = 125; anything beyond the total stays at 1000.
    m_dialog.setValue(int(std::min<qint64>(done, m_total) * steps / m_total));
    QApplication::processEvents();
    return !m_dialog.wasCanceled();
}
