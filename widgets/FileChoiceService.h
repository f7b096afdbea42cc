#pragma once

#include "widgets/ReplaceableService.h"

#include <QString>

class QWidget;

// Every choice of a file to read or to write goes through the current service, so that tests can put a
// fake in its place and give the file without a dialog.
class FileChoiceService : public ReplaceableService<FileChoiceService>
{
public:
    FileChoiceService() = default;
    virtual ~FileChoiceService();

    // An existing file to read; empty when the operator gave up.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filters);
    // A file to write, asking before an existing one is replaced; empty when the operator gave up.
    // `chosenFilter`, when given, receives the filter the operator left selected.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                 const QString &filters, QString *chosenFilter = nullptr);
};
