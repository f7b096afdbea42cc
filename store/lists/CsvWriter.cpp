/*
 * Encodes records into a buffer and passes it to the WholeFile when it grows past a bound. Each
 * field is encoded, decoded again and compared before it is accepted, so a character the encoding
 * lacks stops the writing instead of being replaced. The caller must call flush() after the last
 * record, as record() leaves the rest in the buffer.
 */
#include "store/lists/CsvWriter.h"

#include "store/lists/ListEncoding.h"
#include "store/StoreError.h"
#include "store/WholeFile.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype heldBack = 1 << 20;
}

CsvWriter::CsvWriter(WholeFile &file, const QByteArray &encoding, char separator)
    : m_file(file), m_encoding(encoding), m_separator(separator), m_encoder(encoding.constData()),
      m_decoder(encoding.constData())
{
    if (!m_encoder.isValid())
        throw StoreError(u"Кодировка %1 не поддерживается."_s.arg(QString::fromLatin1(encoding)));
    if (encoding == ListEncoding::utf8)
        m_out = "\xEF\xBB\xBF";
}

QByteArray CsvWriter::quoted(const QByteArray &field, char separator)
{
    // A space at either end also brings quotes, so that it is visibly part of the field.
    const bool needs = field.contains(separator) || field.contains('"') || field.contains('\n') ||
                       field.contains('\r') || (!field.isEmpty() && (field.front() == ' ' || field.back() == ' '));
    if (!needs)
        return field;
    QByteArray out = field;
    out.replace("\"", "\"\"");
    return '"' + out + '"';
}

void CsvWriter::record(const QStringList &fields)
{
    ++m_records;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray bytes = m_encoder(fields[i]);
        if (m_encoder.hasError() || QString(m_decoder(bytes)) != fields[i])
            throw StoreError(u"В строке %1 есть знаки, которых нет в кодировке %2: сохраните файл в UTF-8."_s.arg(
                m_records).arg(QString::fromLatin1(m_encoding)));
        if (i > 0)
            m_out.append(m_separator);
        // With ';' as separator, the fields a;b, empty and null are written as "a;b";""; and the
        // line end.
        m_out.append(fields[i].isEmpty() && !fields[i].isNull() ? QByteArray("\"\"") : quoted(bytes, m_separator));
    }
    m_out.append("\r\n");
    if (m_out.size() > heldBack)
        flush();
}

void CsvWriter::flush()
{
    m_file.write(m_out);
    m_out.clear();
}
