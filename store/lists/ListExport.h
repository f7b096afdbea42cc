#pragma once

#include <QByteArray>
#include <QString>

class Database;
class DataView;
class Progress;

// Export of register rows to a CSV file the import reads back as it was written and spreadsheets open:
// the header Телефоны;Статус;Имя/Название;Адрес, ';' between fields (what spreadsheets of a Russian
// locale expect), CR LF between records, quotes where a field needs them (RFC 4180); an empty text is
// written "" and a missing one (null) as nothing, as the import reads them back.
namespace ListExport {
inline constexpr char fieldSeparator = ';';
// Encodings offered: "UTF-8" (written with a BOM, as spreadsheets want it) and "windows-1251".

// The rows of a view of Agenstvo (Teleph, Status, Name, Address), in its order and under its filter. The file
// is written whole or not at all; StoreError names the first row whose text the encoding cannot hold.
// Returns the rows written.
qint64 writeView(const DataView &view, const QString &path, const QByteArray &encoding, Progress *progress = nullptr);
// The whole register in the order of names.
qint64 writeRegister(Database &db, const QString &path, const QByteArray &encoding, Progress *progress = nullptr);
// One field as the export writes it.
QByteArray quoted(const QByteArray &field, char separator);
} // namespace ListExport
