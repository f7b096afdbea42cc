#pragma once

#include "widgets/ReplaceableService.h"

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// Every message box of the program goes through the current service, so that tests can put a fake in
// its place, read what would have been shown and give the answers.
class MessageService : public ReplaceableService<MessageService>
{
public:
    MessageService() = default;
    virtual ~MessageService();

    // The title of the plain boxes and of the default error box: the program's name.
    static QString title();

    // A plain box with an OK button, titled with the program's name.
    virtual void information(QWidget *parent, const QString &text);
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &text, const QString &title,
                                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton);
    // The default error box for a failure a handler did not get past: critical icon, OK.
    virtual void error(QWidget *parent, const QString &message);

    // The box the real service shows. A text too long for the screen shows its first lines and how many
    // more there are; the whole text is behind «Подробнее».
    static std::unique_ptr<QMessageBox> makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                const QString &text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
};
