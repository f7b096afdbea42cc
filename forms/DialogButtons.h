#pragma once

#include <functional>
#include <QDialogButtonBox>

class QBoxLayout;
class QDialog;
class QPushButton;
class QString;

// Ends layout with the dialog's row of two buttons: the one that acts, named objectName, its action run
// under the guard, and the one that closes the dialog as Escape does.
QPushButton *addActionButtons(QDialog *dialog, QBoxLayout *layout, const QString &actionCaption,
                              QDialogButtonBox::ButtonRole actionRole, const QString &objectName,
                              const QString &closeCaption, std::function<void()> action);
