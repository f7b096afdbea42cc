#pragma once

#include <QString>

class QWidget;

// Every choice of a file to read or to write goes through the current service, so that tests can put a
// fake in its place and give the file without a dialog.
class FileChoiceService
{
public:
    FileChoiceService() = default;
    FileChoiceService(const FileChoiceService &) = delete;
    FileChoiceService &operator=(const FileChoiceService &) = delete;
    virtual ~FileChoiceService();

    // The service in use: the installed one, or the one that shows real file dialogs.
    static FileChoiceService &current();
    // Does not take ownership; nullptr goes back to real dialogs. Returns the service installed before.
    static FileChoiceService *install(FileChoiceService *service);

    // An existing file to read; empty when the operator gave up.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filters);
    // A file to write, asking before an existing one is replaced; empty when the operator gave up.
    // `chosenFilter`, when given, receives the filter the operator left selected.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                 const QString &filters, QString *chosenFilter = nullptr);

private:
    static FileChoiceService *s_installed;
};
