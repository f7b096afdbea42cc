/*
 * Streams the rows of a view into a CSV file, one record at a time, through a CsvWriter set on a
 * WholeFile. The whole-register export only opens a read-only view in name order and hands it to
 * writeView, so both exports share one path and one format. The file is committed last, after the
 * writer is flushed.
 */
#include "store/lists/ListExport.h"

#include "store/lists/CsvWriter.h"
#include "store/Progress.h"
#include "store/StoreError.h"
#include "store/views/DataView.h"
#include "store/views/TableView.h"
#include "store/views/ViewPages.h"
#include "store/WholeFile.h"

using namespace Qt::StringLiterals;

namespace ListExport {

QByteArray quoted(const QByteArray &field, char separator)
{
    return CsvWriter::quoted(field, separator);
}

qint64 writeView(const DataView &view, const QString &path, const QByteArray &encoding, Progress *progress)
{
    WholeFile file(path);
    CsvWriter csv(file, encoding, fieldSeparator);
    // Looked up once, in the order of the header below; a field the view lacks goes out as a null
    // text, keeping the columns aligned.
    const QList<int> positions{view.fieldIndex(u"Teleph"_s), view.fieldIndex(u"Status"_s),
                               view.fieldIndex(u"Name"_s), view.fieldIndex(u"Address"_s)};
    const qint64 total = progress ? view.recordCount() : 0;
    if (progress)
        progress->begin(u"Экспорт в файл…"_s, total);
    csv.record({u"Телефоны"_s, u"Статус"_s, u"Имя/Название"_s, u"Адрес"_s});
    ViewPages pages(view);
    qint64 rows = 0;
    while (const ViewRow *row = pages.next()) {
        QStringList fields;
        for (const int position : positions)
            fields.append(position >= 0 ? row->values.value(position) : QString());
        csv.record(fields);
        ++rows;
        // Stopping throws ahead of commit(), so no partial file is committed.
        if (progress && rows % 1024 == 0 && !progress->advance(rows))
            throw WorkCancelled();
    }
    csv.flush();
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
