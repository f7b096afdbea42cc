/*
 * Polls with a timer, which keeps firing inside the dialog's nested event loop while the code that
 * opened the dialog is blocked.
 */
#include "support/WhenModal.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

void whenModal(QObject *owner, const QString &name, std::function<void(QWidget &)> act, bool &seen)
{
    auto *poll = new QTimer(owner);
    poll->setInterval(10);
    // `seen` is held by reference and must outlive the watch.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, act, &seen] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || (!name.isEmpty() && modal->objectName() != name) || !modal->windowHandle() ||
            !modal->windowHandle()->isExposed())
            return;
        // Stopped before `act`, which may run an event loop where the timer would fire again.
        poll->stop();
        poll->deleteLater();
        seen = true;
        act(*modal);
    });
    poll->start();
}
