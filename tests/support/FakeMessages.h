#pragma once

#include "widgets/MessageService.h"

#include <QList>
#include <QQueue>
#include <QString>

// Stands in for the message service while it lives: records every box instead of showing it and
// answers questions from a queue, or with the question's own default button once the queue is empty.
class FakeMessages : public MessageService
{
public:
    enum class Kind { Information, Question, Error };

    struct Shown
    {
        Kind kind;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    FakeMessages();
    ~FakeMessages() override;

    void answerNext(QMessageBox::StandardButton answer) { m_answers.enqueue(answer); }

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts() const;
    QStringList texts(Kind kind) const;
    void clear() { m_shown.clear(); }

    void information(QWidget *parent, const QString &text) override;
    QMessageBox::StandardButton question(QWidget *parent, const QString &text, const QString &title,
                                         QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    void error(QWidget *parent, const QString &message) override;

private:
    MessageService *m_previous;
    QList<Shown> m_shown;
    QQueue<QMessageBox::StandardButton> m_answers;
};
