#pragma once

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

class WholeFile;

// Writes the records of a list file as the register's lists have them: `separator` between fields, CR LF
// after each record, quotes where a field needs them (RFC 4180); an empty text is written "" and a missing
// one (null) as nothing, so that the import tells them apart. A UTF-8 file starts with a BOM.
class CsvWriter
{
public:
    // StoreError for an encoding the program cannot write.
    CsvWriter(WholeFile &file, const QByteArray &encoding, char separator);

    // StoreError naming the record (from 1) when the encoding cannot hold the text of one of its fields.
    void record(const QStringList &fields);
    // Writes what is held back; the file's owner commits it.
    void flush();

    // One field as it is written.
    static QByteArray quoted(const QByteArray &field, char separator);

private:
    WholeFile &m_file;
    QByteArray m_encoding;
    char m_separator;
    QStringEncoder m_encoder;
    QStringDecoder m_decoder; // reads each field back: what does not come back, the encoding cannot hold
    QByteArray m_out;
    qint64 m_records = 0;
};
