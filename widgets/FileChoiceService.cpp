/*
 * Asks for file names through Qt's file dialogs; both methods pass their arguments straight on and
 * return an empty string when the dialog is cancelled.
 */
#include "widgets/FileChoiceService.h"

#include <QFileDialog>

FileChoiceService::~FileChoiceService() = default;

QString FileChoiceService::openFileName(QWidget *parent, const QString &caption, const QString &filters)
{
    return QFileDialog::getOpenFileName(parent, caption, {}, filters);
}

QString FileChoiceService::saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                        const QString &filters, QString *chosenFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggested, filters, chosenFilter);
}
