/*
 * Builds the two-button row that ends a dialog and connects both buttons, returning the acting one
 * so that the caller can enable or disable it.
 */
#include "forms/DialogButtons.h"

#include "widgets/Guard.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

QPushButton *addActionButtons(QDialog *dialog, QBoxLayout *layout, const QString &actionCaption,
                              QDialogButtonBox::ButtonRole actionRole, const QString &objectName,
                              const QString &closeCaption, std::function<void()> action)
{
    auto *buttons = new QDialogButtonBox;
    QPushButton *button = buttons->addButton(actionCaption, actionRole);
    button->setObjectName(objectName);
    buttons->addButton(closeCaption, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Only the click is connected, not accepted(), so even a button with AcceptRole does not close
    // the dialog; the action must call accept() itself.
    QObject::connect(button, &QPushButton::clicked, dialog,
                     [dialog, action = std::move(action)] { guarded(dialog, action); });
    return button;
}
