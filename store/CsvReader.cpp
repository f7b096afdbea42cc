/*
 * Pulls CSV records one at a time from a device read in chunks. Each call of next() runs a
 * byte-by-byte state machine that refills the buffer through fill() and closes fields through
 * endField(); the buffer position and line number carry over between calls. An oversized field or
 * record does not stop the reading: the record gets a refusal text and is still read to its end,
 * so the next call starts at the following record.
 */
#include "store/CsvReader.h"

#include <QIODevice>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 chunkSize = 1 << 16;
}

CsvReader::CsvReader(QIODevice &in, char separator) : m_in(in), m_separator(separator)
{
}

bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer = m_in.read(chunkSize);
    m_pos = 0;
    if (m_buffer.isEmpty()) {
        m_atEnd = true;
        // An empty read while the device is not at its end counts as a failure, not as the end of
        // the data.
        m_failed = !m_in.atEnd();
        return false;
    }
    if (!m_started) {
        m_started = true;
        if (m_buffer.startsWith("\xEF\xBB\xBF")) {
            m_pos = 3;
            m_consumed = 3;
        }
    }
    return true;
}

// The first refusal of a record stands against later ones here, and an overlong field is left out
// of the record, not cut short.
void CsvReader::endField(Record &record)
{
    if (m_fieldTooLong) {
        if (record.refusal.isEmpty())
            record.refusal = u"поле длиннее %1 байт"_s.arg(fieldLimit);
    } else if (record.fields.size() >= fieldCountLimit) {
        if (record.refusal.isEmpty())
            record.refusal = u"в строке больше %1 полей"_s.arg(fieldCountLimit);
    } else {
        record.fields.append(m_field);
    }
    m_field.clear();
    m_fieldTooLong = false;
}

bool CsvReader::next(Record &record)
{
    record.fields.clear();
    record.refusal.clear();
    record.line = m_line;
    enum class State { FieldStart, Plain, Quoted, QuoteInQuoted, CarriageReturn } state = State::FieldStart;
    // Tells the end of input from a last record without a line end: "a\nb" gives two records,
    // "a\n" only one.
    bool any = false;
    const auto take = [this](char c) {
        if (m_field.size() >= fieldLimit)
            m_fieldTooLong = true;
        else
            m_field.append(c);
    };
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            if (!any)
                return false;
            if (state == State::Quoted)
                record.refusal = u"кавычка не закрыта до конца файла"_s;
            if (state != State::CarriageReturn)
                endField(record);
            return true;
        }
        const char c = m_buffer[m_pos];
        // The LF of a CR LF may lie in the next chunk, so the CR waits as a state; a byte other
        // than LF stays unread for the next record.
        if (state == State::CarriageReturn) {
            // CR LF is one line end, a lone CR another.
            if (c == '\n') {
                ++m_pos;
                ++m_consumed;
            }
            ++m_line;
            return true;
        }
        ++m_pos;
        ++m_consumed;
        any = true;
        switch (state) {
        case State::Quoted:
            if (c == '"')
                state = State::QuoteInQuoted;
            else {
                if (c == '\n' || (c == '\r' && (m_pos >= m_buffer.size() || m_buffer[m_pos] != '\n')))
                    ++m_line;
                take(c);
            }
            continue;
        // A quote inside quotes either closes the field or is half of a doubled one, and the next
        // byte decides: "a""b" becomes a"b.
        case State::QuoteInQuoted:
            if (c == '"') {
                take('"');
                state = State::Quoted;
                continue;
            }
            state = State::Plain; // text after the closing quote joins the field as it stands
            break;
        case State::FieldStart:
            if (c == '"') {
                state = State::Quoted;
                continue;
            }
            state = State::Plain;
            break;
        default:
            break;
        }
        if (c == m_separator) {
            endField(record);
            state = State::FieldStart;
        } else if (c == '\n') {
            endField(record);
            ++m_line;
            return true;
        } else if (c == '\r') {
            endField(record);
            state = State::CarriageReturn;
        } else {
            take(c);
        }
    }
}
