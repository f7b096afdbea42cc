#pragma once

#include "widgets/Form.h"

#include <QByteArrayView>
#include <optional>

class QAction;
class QPlainTextEdit;

// The help window: the help text read.me from the register's directory, read-only.
class TForm4 : public Form
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    QAction *N1;

    void FormShow() override;
    void N1Click();

    // The help file's bytes as text: Windows-1251, and CR LF, a lone CR or a lone LF each ending a line.
    static QString helpText(QByteArrayView bytes);
    // Windows-1251 by the program's own table, for a Qt built without that code page.
    static QString decodeCp1251(QByteArrayView bytes);
    // All bytes of a regular file; never waits on a pipe or a device. The reason, in Russian, otherwise.
    static std::optional<QByteArray> readHelpFile(const QString &path, QString *failure);
};
