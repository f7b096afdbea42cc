#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// Reads the records of a CSV or tab-separated file as spreadsheets save them (RFC 4180: a quoted field may
// hold separators, doubled quotes and line breaks), a chunk at a time, in bytes: every encoding the
// register reads keeps ASCII as it is, so separators and quotes are found before decoding. Lines end in
// LF, CR LF or CR. A record too large to be a register row is read to its end and refused, never held.
// A quoted field still open after quotedLineLimit lines or at the end of the file, or one that closes
// lines later with text after its quote, is a stray quote: its record is refused and reading goes on at
// the line after the quote's (on a device that can seek; on a pipe the rest of the input is that one
// refused record).
class CsvReader
{
public:
    static constexpr qsizetype fieldLimit = 1 << 20; // bytes of one field
    static constexpr int fieldCountLimit = 256;
    static constexpr qint64 quotedLineLimit = 1000; // line breaks one quoted field may hold

    struct Record
    {
        QList<QByteArray> fields; // null for a field with nothing between its separators, empty for ""
        qint64 line = 0;    // the file's line the record begins on, from 1
        QString refusal;    // why the record cannot be read; empty when it can
    };

    CsvReader(QIODevice &in, char separator);

    // The next record; false after the last. A UTF-8 BOM at the start of the file is passed over.
    bool next(Record &record);
    qint64 bytesRead() const { return m_consumed; }
    // Whether the device failed to read (as opposed to ending).
    bool failed() const { return m_failed; }

private:
    // Where reading stands in the record; each state has a function that takes the next byte.
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, CarriageReturn };
    enum class Step { More, RecordEnd };

    bool fill();
    Step step(char c, Record &record);
    Step fieldStart(char c, Record &record);
    Step unquoted(char c, Record &record);
    Step quoted(char c, Record &record);
    Step quotedLineBreak(Record &record);
    Step quoteInQuoted(char c, Record &record);
    void lineEndAfterCarriageReturn();
    void endOfInput(Record &record);
    void append(char c);
    // Appends c and the bytes after it in the buffer up to the next one its state stops at.
    void appendRun(char c);
    void endField(Record &record);
    enum class Unclosed { AtEnd, PastLimit, InLaterField };
    // Refuses the record of a quote that does not close and goes back to the line after the quote's.
    void refuseUnclosedQuote(Record &record, Unclosed why);

    QIODevice &m_in;
    const qint64 m_origin; // the device's position when reading began
    const bool m_canResume;
    char m_separator;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    qint64 m_line = 1;
    bool m_started = false;
    bool m_atEnd = false;
    bool m_failed = false;
    State m_state = State::FieldStart;
    QByteArray m_field;
    bool m_fieldTooLong = false;
    bool m_quotedCr = false; // the last byte of the quoted field was a CR
    // The open quoted field: the line of its quote, and where the line after that begins (-1: not yet).
    qint64 m_quoteLine = 0;
    qsizetype m_quoteField = 0; // from 1
    qint64 m_resumeAt = -1;
};
