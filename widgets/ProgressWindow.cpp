#include "widgets/ProgressWindow.h"

#include "widgets/ApplicationIdentity.h"

#include <QApplication>
#include <QCursor>

using namespace Qt::StringLiterals;

namespace {
constexpr int steps = 1000;
constexpr int momentMs = 500;
} // namespace

ProgressWindow::ProgressWindow(QWidget *parent) : m_dialog(parent)
{
    m_dialog.setObjectName(u"ProgressWindow"_s);
    m_dialog.setWindowTitle(ApplicationIdentity::messageTitle());
    m_dialog.setCancelButtonText(u"Отмена"_s);
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.setMinimumDuration(momentMs);
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_dialog.setRange(0, steps);
    m_dialog.reset();
}

ProgressWindow::~ProgressWindow()
{
    if (m_busy)
        QApplication::restoreOverrideCursor();
}

void ProgressWindow::begin(const QString &what, qint64 total)
{
    if (!m_busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_busy = true;
    }
    m_total = std::max<qint64>(total, 1);
    m_dialog.setLabelText(what);
    m_dialog.setValue(0);
}

bool ProgressWindow::advance(qint64 done)
{
    m_dialog.setValue(int(std::min<qint64>(done, m_total) * steps / m_total));
    QApplication::processEvents();
    return !m_dialog.wasCanceled();
}
