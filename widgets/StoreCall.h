#pragma once

#include "widgets/Guard.h"

#include <QObject>
#include <QString>
#include <utility>

// Runs a call into the store from a control's own event handler, where no window guard stands between
// it and the event loop: any exception goes to `report` with the text the guard would show, instead of
// escaping. True when nothing failed.
template <typename Call, typename Report> bool callStore(Call &&call, Report &&report)
{
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        std::forward<Report>(report)(caughtFailureMessage());
        return false;
    }
}

// A read failure from code that may run while painting is reported once the event loop runs again, and
// failures that come while a report is still on its way are the same failure: one report. A member of
// the object it reports for.
class QueuedFailure
{
public:
    template <typename Emit> void report(QObject *context, const QString &message, Emit emitFailure)
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            context,
            [this, message, emitFailure] {
                m_pending = false;
                emitFailure(message);
            },
            Qt::QueuedConnection);
    }

private:
    bool m_pending = false;
};
