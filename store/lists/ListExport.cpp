#include "store/lists/ListExport.h"

#include "store/lists/ListEncoding.h"
#include "store/Progress.h"
#include "store/StoreError.h"
#include "store/views/DataView.h"
#include "store/views/TableView.h"
#include "store/views/ViewPages.h"
#include "store/WholeFile.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace ListExport {

QByteArray quoted(const QByteArray &field, char separator)
{
    const bool needs = field.contains(separator) || field.contains('"') || field.contains('\n') ||
                       field.contains('\r') || (!field.isEmpty() && (field.front() == ' ' || field.back() == ' '));
    if (!needs)
        return field;
    QByteArray out = field;
    out.replace("\"", "\"\"");
    return '"' + out + '"';
}

namespace {

// Encodes text and refuses what the encoding cannot hold, by decoding it back.
class Encoder
{
public:
    explicit Encoder(const QByteArray &encoding) : m_encoder(encoding.constData()), m_decoder(encoding.constData())
    {
        if (!m_encoder.isValid())
            throw StoreError(u"Кодировка %1 не поддерживается."_s.arg(QString::fromLatin1(encoding)));
    }
    bool operator()(const QString &text, QByteArray &bytes)
    {
        bytes = m_encoder(text);
        return !m_encoder.hasError() && QString(m_decoder(bytes)) == text;
    }

private:
    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
};

} // namespace

qint64 writeView(const DataView &view, const QString &path, const QByteArray &encoding, Progress *progress)
{
    WholeFile file(path);
    Encoder encode(encoding);
    const QList<int> positions{view.fieldIndex(u"Teleph"_s), view.fieldIndex(u"Status"_s),
                               view.fieldIndex(u"Name"_s), view.fieldIndex(u"Address"_s)};
    const qint64 total = progress ? view.recordCount() : 0;
    if (progress)
        progress->begin(u"Экспорт в файл…"_s, total);
    QByteArray out;
    if (encoding == ListEncoding::utf8)
        out = "\xEF\xBB\xBF";
    const auto record = [&](const QStringList &fields, qint64 row) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QByteArray bytes;
            if (!encode(fields[i], bytes))
                throw StoreError(u"В строке %1 есть знаки, которых нет в кодировке %2: сохраните файл в UTF-8."_s.arg(
                    row).arg(QString::fromLatin1(encoding)));
            if (i > 0)
                out.append(fieldSeparator);
            // An empty text is written "" and a missing one as nothing, so that the import tells them apart.
            out.append(fields[i].isEmpty() && !fields[i].isNull() ? QByteArray("\"\"")
                                                                  : quoted(bytes, fieldSeparator));
        }
        out.append("\r\n");
    };
    record({u"Телефоны"_s, u"Статус"_s, u"Имя/Название"_s, u"Адрес"_s}, 1);
    ViewPages pages(view);
    qint64 rows = 0;
    while (const ViewRow *row = pages.next()) {
        QStringList fields;
        for (const int position : positions)
            fields.append(position >= 0 ? row->values.value(position) : QString());
        record(fields, rows + 2);
        ++rows;
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
        if (progress && rows % 1024 == 0 && !progress->advance(rows))
            throw WorkCancelled();
    }
    file.write(out);
    file.commit();
    return rows;
}

qint64 writeRegister(Database &db, const QString &path, const QByteArray &encoding, Progress *progress)
{
    TableView view(db, u"Agenstvo"_s);
    view.setIndexName(u"NamePos"_s);
    view.setReadOnly(true);
    view.open();
    return writeView(view, path, encoding, progress);
}

} // namespace ListExport
