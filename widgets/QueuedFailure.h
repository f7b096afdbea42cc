#pragma once

#include <QObject>
#include <QString>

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
