/*
 * Takes the place of the message service during its lifetime, so a box becomes an entry in m_shown
 * and the caller goes on at once, with no modal loop. Information and error boxes are recorded
 * with a lone OK button, and only question draws on m_answers.
 */
#include "support/FakeMessages.h"

FakeMessages::FakeMessages() : m_previous(MessageService::install(this)) {}

FakeMessages::~FakeMessages()
{
    // Restores the service found at construction, so nested fakes must end in reverse order.
    MessageService::install(m_previous);
}

QStringList FakeMessages::texts() const
{
    QStringList result;
    for (const Shown &box : m_shown)
        result << box.text;
    return result;
}

QStringList FakeMessages::texts(Kind kind) const
{
    QStringList result;
    for (const Shown &box : m_shown) {
        if (box.kind == kind)
            result << box.text;
    }
    return result;
}

void FakeMessages::information(QWidget *, const QString &text)
{
    m_shown.append({Kind::Information, MessageService::title(), text, QMessageBox::NoIcon,
                    QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton FakeMessages::question(QWidget *, const QString &text, const QString &title,
                                                   QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    m_shown.append({Kind::Question, title, text, icon, buttons, defaultButton});
    // An answer stays queued until a question takes it; clear() drops the records but not the
    // queued answers.
    return m_answers.isEmpty() ? defaultButton : m_answers.dequeue();
}

void FakeMessages::error(QWidget *, const QString &message)
{
    m_shown.append({Kind::Error, MessageService::title(), message, QMessageBox::Critical,
                    QMessageBox::Ok, QMessageBox::Ok});
}
