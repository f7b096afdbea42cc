#include "widgets/MessageService.h"

#include "widgets/ApplicationIdentity.h"

MessageService *MessageService::s_installed = nullptr;

MessageService::~MessageService()
{
    if (s_installed == this)
        s_installed = nullptr;
}

MessageService &MessageService::current()
{
    static MessageService real;
    return s_installed ? *s_installed : real;
}

MessageService *MessageService::install(MessageService *service)
{
    MessageService *previous = s_installed;
    s_installed = service;
    return previous;
}

void MessageService::information(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ApplicationIdentity::messageTitle(), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

QMessageBox::StandardButton MessageService::question(QWidget *parent, const QString &text,
                                                     const QString &title, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageService::error(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationIdentity::messageTitle(), message,
                    QMessageBox::Ok, parent);
    box.exec();
}
