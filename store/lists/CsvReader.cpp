/*
 * Splits the input into records with a state machine that takes bytes from a buffer. next()
 * refills the buffer through fill() and hands each byte to the function of the current state; the
 * bytes gather in m_field until endField() moves them into the record. The state outlives a
 * refill, so fields and line ends may cross chunks. m_consumed counts bytes from where reading
 * began and doubles as the place to seek back to after a stray quote, so it must move with m_pos
 * wherever bytes are taken.
 */
#include "store/lists/CsvReader.h"

#include <QIODevice>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 chunkSize = 1 << 16;
}

// The device may already stand past its beginning: offsets are counted from m_origin, and a seek
// adds it back.
CsvReader::CsvReader(QIODevice &in, char separator)
    : m_in(in), m_origin(in.pos()), m_canResume(!in.isSequential()), m_separator(separator)
{
}

bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer = m_in.read(chunkSize);
    m_pos = 0;
    // An empty read is the end of the input or a failure; the device's own atEnd() tells which.
    if (m_buffer.isEmpty()) {
        m_atEnd = true;
        m_failed = !m_in.atEnd();
        return false;
    }
    // Only the first chunk is looked at for a BOM. Its three bytes count as consumed, or later
    // seeks would land three bytes short.
    if (!m_started) {
        m_started = true;
        if (m_buffer.startsWith("\xEF\xBB\xBF")) {
            m_pos = 3;
            m_consumed = 3;
        }
    }
    return true;
}

// A record keeps its first reason for refusal, and later fields are still passed through to find
// its end. Clearing m_field makes it null again, which is how a field with nothing in it is told
// from "".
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

void CsvReader::refuseUnclosedQuote(Record &record, Unclosed why)
{
    // The quote may stand lines below the record's beginning, when an earlier quoted field held
    // line breaks; the message then names its line too.
    const QString quote = m_quoteLine == record.line
                              ? u"кавычка в поле %1"_s.arg(m_quoteField)
                              : u"кавычка в строке %1 (поле %2)"_s.arg(m_quoteLine).arg(m_quoteField);
    record.fields.clear();
    switch (why) {
    case Unclosed::AtEnd:
        record.refusal = u"%1 не закрыта до конца файла"_s.arg(quote);
        break;
    case Unclosed::PastLimit:
        record.refusal = u"%1 не закрыта и в следующих %2 строках"_s.arg(quote).arg(quotedLineLimit);
        break;
    case Unclosed::InLaterField:
        record.refusal = u"%1 не закрыта: следующая кавычка, в строке %2, открывает другое поле"_s.arg(quote).arg(m_line);
        break;
    }
    m_field.clear();
    m_fieldTooLong = false;
    // With no line break after the quote there is no later line to go back to.
    if (!m_canResume || m_resumeAt < 0)
        return;
    m_buffer.clear();
    m_pos = 0;
    if (!m_in.seek(m_origin + m_resumeAt)) {
        m_atEnd = true;
        m_failed = true;
        return;
    }
    // The end may have been reached while looking for the closing quote; reading must be able to
    // go on from the earlier place. That place is always past the quote's line, so the same quote
    // is not met twice.
    m_atEnd = false;
    m_consumed = m_resumeAt;
    m_line = m_quoteLine + 1;
}

bool CsvReader::next(Record &record)
{
    record.fields.clear();
    record.refusal.clear();
    record.line = m_line;
    m_state = State::FieldStart;
    m_quotedCr = false;
    bool any = false;
    for (;;) {
        // `any` tells an unfinished last record from no record: a file ending in a line end gives
        // no extra empty one.
        if (m_pos >= m_buffer.size() && !fill()) {
            if (any)
                endOfInput(record);
            return any;
        }
        // The CR's line end waits for the next byte, so that a CR LF split between two chunks
        // still counts as one.
        if (m_state == State::CarriageReturn) {
            lineEndAfterCarriageReturn();
            return true;
        }
        const char c = m_buffer[m_pos++];
        ++m_consumed;
        any = true;
        if (step(c, record) == Step::RecordEnd)
            return true;
    }
}

CsvReader::Step CsvReader::step(char c, Record &record)
{
    switch (m_state) {
    case State::FieldStart:
        return fieldStart(c, record);
    case State::Unquoted:
        return unquoted(c, record);
    case State::Quoted:
        return quoted(c, record);
    case State::QuoteInQuoted:
        return quoteInQuoted(c, record);
    case State::CarriageReturn:
        break; // next() ends the line before it takes another byte
    }
    Q_UNREACHABLE();
    return Step::RecordEnd;
}

CsvReader::Step CsvReader::fieldStart(char c, Record &record)
{
    if (c != '"') {
        m_state = State::Unquoted;
        return unquoted(c, record);
    }
    m_state = State::Quoted;
    // Empty but not null: this marks the field as "" even if nothing follows before the closing
    // quote.
    m_field = QByteArray("", 0);
    m_quoteLine = m_line;
    m_quoteField = record.fields.size() + 1;
    m_resumeAt = -1;
    m_quotedCr = false;
    return Step::More;
}

CsvReader::Step CsvReader::unquoted(char c, Record &record)
{
    if (c == m_separator) {
        endField(record);
        m_state = State::FieldStart;
    } else if (c == '\n') {
        endField(record);
        ++m_line;
        return Step::RecordEnd;
    } else if (c == '\r') {
        endField(record);
        m_state = State::CarriageReturn;
    } else {
        appendRun(c);
    }
    return Step::More;
}

CsvReader::Step CsvReader::quoted(char c, Record &record)
{
    if (c == '"') {
        m_state = State::QuoteInQuoted;
        m_quotedCr = false;
        return Step::More;
    }
    if (c != '\n' && c != '\r') {
        appendRun(c);
        m_quotedCr = false;
        return Step::More;
    }
    append(c);
    if (c == '\n' && std::exchange(m_quotedCr, false)) {
        // The LF of a CR LF: its line was counted at the CR.
        if (m_resumeAt == m_consumed - 1)
            m_resumeAt = m_consumed;
        return Step::More;
    }
    m_quotedCr = c == '\r';
    return quotedLineBreak(record);
}

CsvReader::Step CsvReader::quotedLineBreak(Record &record)
{
    ++m_line;
    if (m_resumeAt < 0)
        m_resumeAt = m_consumed;
    // The 1001st line break refuses the record. A device that cannot seek has no such bound, since
    // there is no going back on it.
    if (m_canResume && m_line - m_quoteLine > quotedLineLimit) {
        refuseUnclosedQuote(record, Unclosed::PastLimit);
        return Step::RecordEnd;
    }
    return Step::More;
}

CsvReader::Step CsvReader::quoteInQuoted(char c, Record &record)
{
    if (c == '"') {
        append('"');
        m_state = State::Quoted;
        return Step::More;
    }
    if (m_canResume && m_line > m_quoteLine && c != m_separator && c != '\n' && c != '\r') {
        // Text after a quote that closes lines later: a stray quote met the opening quote of a later field.
        refuseUnclosedQuote(record, Unclosed::InLaterField);
        return Step::RecordEnd;
    }
    m_state = State::Unquoted; // text after the closing quote joins the field as it stands
    return unquoted(c, record);
}

void CsvReader::lineEndAfterCarriageReturn()
{
    // CR LF is one line end, a lone CR another.
    if (m_buffer[m_pos] == '\n') {
        ++m_pos;
        ++m_consumed;
    }
    ++m_line;
}

void CsvReader::endOfInput(Record &record)
{
    // A closing quote as the last byte ends its field normally, and a separator as the last byte
    // leaves one more, null field. After a CR the field has already been added.
    if (m_state == State::Quoted)
        refuseUnclosedQuote(record, Unclosed::AtEnd);
    else if (m_state != State::CarriageReturn)
        endField(record);
}

void CsvReader::append(char c)
{
    if (m_field.size() >= fieldLimit)
        m_fieldTooLong = true;
    else
        m_field.append(c);
}

// Copies a whole run at once instead of a byte per step. It must stop at each byte the current
// state treats specially, so the state has to be set before the call; a quote inside an unquoted
// field is plain text.
void CsvReader::appendRun(char c)
{
    append(c);
    const bool quoted = m_state == State::Quoted;
    const char *data = m_buffer.constData();
    qsizetype end = m_pos;
    for (; end < m_buffer.size(); ++end) {
        const char next = data[end];
        if (next == '\n' || next == '\r' || next == (quoted ? '"' : m_separator))
            break;
    }
    const qsizetype length = end - m_pos;
    // With room for 10 bytes and a run of 25, 10 are kept and the field is marked too long, yet
    // all 25 count as consumed.
    const qsizetype room = std::max<qsizetype>(0, fieldLimit - m_field.size());
    m_field.append(data + m_pos, std::min(length, room));
    m_fieldTooLong = m_fieldTooLong || length > room;
    m_pos = end;
    m_consumed += length;
}
