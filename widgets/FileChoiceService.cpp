#include "widgets/FileChoiceService.h"

#include <QFileDialog>

FileChoiceService *FileChoiceService::s_installed = nullptr;

FileChoiceService::~FileChoiceService()
{
    if (s_installed == this)
        s_installed = nullptr;
}

FileChoiceService &FileChoiceService::current()
{
    static FileChoiceService real;
    return s_installed ? *s_installed : real;
}

FileChoiceService *FileChoiceService::install(FileChoiceService *service)
{
    FileChoiceService *previous = s_installed;
    s_installed = service;
    return previous;
}

QString FileChoiceService::openFileName(QWidget *parent, const QString &caption, const QString &filters)
{
    return QFileDialog::getOpenFileName(parent, caption, {}, filters);
}

QString FileChoiceService::saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                        const QString &filters, QString *chosenFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggested, filters, chosenFilter);
}
