#pragma once

#include <QSaveFile>
#include <QString>

class QByteArray;

// A file written under a temporary name beside its place and put in place by commit() only once every
// byte is written and flushed: a failed or dropped write leaves what was there as it was. Every failure
// is a StoreError naming the file, with the system's words.
class WholeFile
{
public:
    explicit WholeFile(const QString &path);

    void write(const QByteArray &bytes);
    // For a writer that writes to the device itself (a PDF); its failed writes come out in commit().
    QIODevice &device() { return m_file; }
    void commit();

private:
    [[noreturn]] void fail();

    QSaveFile m_file;
    QString m_path;
};
