/*
 * Drives the register's list features end to end with Qt Test: reading separated text, importing,
 * exporting, checking phone numbers, and making and restoring backups. A test mostly builds its
 * own register fixture, writes an input file, runs the store call and compares the register's
 * rows, read back as plain string lists, with the expected ones. Helpers at the top turn rows,
 * history, records and copies into text, so that a failed comparison shows the difference. Two
 * progress classes act from inside a running job, one to cancel it and one to write from a second
 * connection. Failure tests also compare what was there before: rows, file hash, file list or the
 * old file's bytes.
 */
#include "store/lists/CsvReader.h"
#include "store/lists/ListEncoding.h"
#include "store/lists/ListExport.h"
#include "store/lists/ListImport.h"
#include "store/history/RowHistory.h"
#include "store/lists/PhoneListCheck.h"
#include "store/Progress.h"
#include "store/register/Backups.h"
#include "store/register/RowBatch.h"
#include "store/StoreError.h"
#include "support/FileHash.h"
#include "support/FileSizeLimit.h"
#include "support/RegisterFixture.h"
#include "support/SavedThroughView.h"
#include "support/StatementValues.h"

#include <cstring>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RegisterRow)

namespace {

using Rows = QList<QStringList>;

// Every register row as stored: phones, status, name, address, key, mark, in Num order.
// Every row a query gives, each value as text or "<null>".
Rows rowsOf(Database &db, const QString &sql, int columns)
{
    // A NULL turns into an empty string through toString(), so it is written as "<null>" here;
    // otherwise a missing address and an empty one would compare equal.
    QSqlQuery query = db.prepare(sql);
    db.execPrepared(query, {});
    Rows rows;
    while (query.next()) {
        QStringList row;
        // The loop asks for exactly `columns` values, so callers must pass the number of columns
        // in their SELECT list.
        for (int i = 0; i < columns; ++i)
            row.append(query.isNull(i) ? u"<null>"_s : query.value(i).toString());
        rows.append(row);
    }
    return rows;
}

// Tests index into these rows by position: 0 phones, 1 status, 2 name, 3 address, 4 key, 5 mark. A
// new column belongs at the end, with the count raised to match.
Rows registerRows(Database &db)
{
    return rowsOf(db, u"SELECT Teleph, Status, Name, Address, TelNoSpase, Sel FROM Agenstvo ORDER BY Num"_s, 6);
}

// Every entry of the history of the rows, oldest first.
Rows historyRows(Database &db)
{
    // Eleven columns, matching the count passed below. The change time and author are included, so
    // two equal results mean the history was copied and not written anew.
    return rowsOf(db, u"SELECT Id, Num, Version, Teleph, Status, Name, Address, ChangedAt, ChangedBy, Kind, OldNum "
                      "FROM AgenstvoHistory ORDER BY Id"_s, 11);
}

QStringList statuses(Database &db)
{
    // The order by id makes the expected lists fix the place of a new status as well as its
    // presence.
    return columnValues(db, u"SELECT Status FROM stat ORDER BY id"_s);
}

// Replaces whatever the path held, since WriteOnly truncates. The file is flushed and closed when
// the helper returns, so the caller can read it at once. A failed QVERIFY here marks the test
// failed but leaves only this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray encoded(const QString &text, const char *encoding)
{
    // Qt itself converts little more than the Unicode forms and Latin-1; the Cyrillic encodings
    // asked for by the tests come through ICU, so Qt must be built with it.
    QStringEncoder encoder(encoding);
    return encoder(text);
}

// Takes the preview's guesses for format and columns as they come, with duplicates skipped and no
// line flipped. PreviewList throws for a file it refuses, so a test of such a file must build its
// request by hand.
ImportRequest requestFor(const QString &path)
{
    const ListPreview preview = PreviewList(path);
    // The values are positional and follow the member order of ImportRequest; members after these,
    // such as the matching mode, keep their defaults.
    return {path, preview.format, preview.columns, false, {}};
}

// Stops the work once it has come `after` steps.
class StoppingProgress : public Progress
{
public:
    explicit StoppingProgress(qint64 after) : m_after(after) {}
    void begin(const QString &, qint64) override {}
    // False asks the work to stop. The unit of `done` is the worker's own: the import test passes
    // half the file's size in bytes as the limit.
    bool advance(qint64 done) override { return done < m_after; }

private:
    qint64 m_after;
};

// Another program's write to the register at each step of the work, refused at once or done: the codes.
class WritingProgress : public Progress
{
public:
    // A separate connection makes SQLite treat these writes as another program's. No busy timeout
    // is set on it, so a locked database answers SQLITE_BUSY at once instead of waiting for the
    // backup to end.
    explicit WritingProgress(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &m_other); }
    ~WritingProgress() override { sqlite3_close(m_other); }
    void begin(const QString &, qint64) override {}
    bool advance(qint64) override
    {
        // The result is recorded and not judged here, and the work is told to go on, so the test
        // can look at all the codes after the copy is done.
        codes.append(write());
        return true;
    }
    // Public because the backup test calls it once more after the copy, to show that the lock has
    // been released.
    int write()
    {
        return sqlite3_exec(m_other, "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('1', 'Частник', 'Другой')",
                            nullptr, nullptr, nullptr);
    }
    QList<int> codes;

private:
    sqlite3 *m_other = nullptr;
};

// One text a statement gives on its own connection to a database file, or the library's error.
QString answerOf(const QString &path, const char *sql)
{
    sqlite3 *handle = nullptr;
    // Read-only, so looking at a copy neither changes it nor creates a missing file.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    QString answer;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    else
        answer = QString::fromUtf8(sqlite3_errmsg(handle));
    // Both the column text and the error message belong to SQLite and may go with the statement or
    // the connection, so they are copied into `answer` before this point.
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
    return answer;
}

QStringList filesUnder(const QString &path)
{
    QStringList files;
    // Hidden files are included so that a leftover temporary file with a leading dot would be
    // noticed.
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order, and the lists taken before and after a failed write are
    // compared as they stand.
    files.sort();
    return files;
}

// Every record a reader gives, "line: field|field" (a null field as <null>) or "line! reason".
QStringList readRecords(CsvReader &reader)
{
    QStringList read;
    CsvReader::Record record;
    while (reader.next(record)) {
        QStringList fields;
        for (const QByteArray &field : record.fields) {
            // A new decoder for each field carries no state over from the last one.
            // ConvertInitialBom keeps a byte order mark as U+FEFF, so a mark the reader failed to
            // remove, or rightly left in a later line, shows in the text.
            QStringDecoder text(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            fields.append(field.isNull() ? u"<null>"_s : QString(text(field)));
        }
        // The field text goes in with the last arg(), so a percent sign in it is not taken for a
        // placeholder.
        read.append(record.refusal.isEmpty() ? u"%1: %2"_s.arg(record.line).arg(fields.join(u'|'))
                                             : u"%1! %2"_s.arg(record.line).arg(record.refusal));
    }
    return read;
}

// Rows a spreadsheet of a Russian office would save: quoted separators, doubled quotes, a line break
// inside quotes.
const QString spreadsheet = u"Телефоны;Статус;Имя/Название;Адрес\r\n"
                            "111-22-33;Агенство;\"ООО \"\"Дом\"\"\";\"ул. Ленина, 5;\r\nкв. 7\"\r\n"
                            "222 33 44, 555-66-77;Посредник;Ёлкин Пётр;\r\n"
                            "8(900)1234567;Частник;Щукина Юлия Эдуардовна;Чебоксары\r\n"_s;
// The rows as the register should hold them. The fifth value is the key derived from the phones:
// spaces and hyphens go, parentheses stay and a comma parts two entries, so "222 33 44, 555-66-77"
// gives "2223344,5556677". The empty address of the second row is stored as NULL, and no row is
// marked.
const Rows spreadsheetRows{
    {u"111-22-33"_s, u"Агенство"_s, u"ООО \"Дом\""_s, u"ул. Ленина, 5;\r\nкв. 7"_s, u"1112233"_s, u"<null>"_s},
    {u"222 33 44, 555-66-77"_s, u"Посредник"_s, u"Ёлкин Пётр"_s, u"<null>"_s, u"2223344,5556677"_s, u"<null>"_s},
    {u"8(900)1234567"_s, u"Частник"_s, u"Щукина Юлия Эдуардовна"_s, u"Чебоксары"_s, u"8(900)1234567"_s,
     u"<null>"_s}};

} // namespace

// Lists in and out of the register: import, export, checking a list of numbers, and backups.
class ListsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here. A slot ending in _data fills the table
    // for the slot of the same name, which then runs once for each row of it.
    void initTestCase();
    void importsSpreadsheetFiles_data();
    void importsSpreadsheetFiles();
    void exportThenImportGivesTheRowsBack_data();
    void exportThenImportGivesTheRowsBack();
    void reportsRefusedLinesAndDuplicates_data();
    void reportsRefusedLinesAndDuplicates();
    void cancelledImportLeavesTheFileAsItWas();
    void badInputIsRefusedClearly_data();
    void badInputIsRefusedClearly();
    void strayQuoteCostsOneLine_data();
    void strayQuoteCostsOneLine();
    void readsEveryShapeOfRecord_data();
    void readsEveryShapeOfRecord();
    void checksNumbersWithoutMarking();
    void checksNumbersInAnyForm_data();
    void checksNumbersInAnyForm();
    void importMeetsRegisterRowsInAnyForm_data();
    void importMeetsRegisterRowsInAnyForm();
    void readsAListOfNumbers_data();
    void readsAListOfNumbers();
    void writesTheCheckedListAsTheExportWrites_data();
    void writesTheCheckedListAsTheExportWrites();
    void backupAndRestoreCycle();
    void backupHoldsWritersOff();
    void failedBackupSaysSo();
    void damagedCopyIsRefused_data();
    void damagedCopyIsRefused();
    void failedWriteLeavesTheFileAsItWas_data();
    void failedWriteLeavesTheFileAsItWas();

private:
    // A member, so the directory outlives every test slot and is removed together with the test
    // object.
    QTemporaryDir m_config;
};

void ListsTest::initTestCase()
{
    // The setting of how many copies are kept lives in a configuration of the test's own.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void ListsTest::importsSpreadsheetFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("address"); // of the first row, which holds the separator in quotes
    // Every semicolon is replaced, also the one inside the quoted address, which is why the
    // expected address of the tab case has a tab before its line break.
    const QString tabbed = QString(spreadsheet).replace(u';', u'\t');
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF" + spreadsheet.toUtf8()) << QByteArray("UTF-8") << ';'
                                    << u"ул. Ленина, 5;\r\nкв. 7"_s;
    // The replacement reaches the line break inside quotes too. The reader keeps such a break as
    // it is written, so the expected address has a bare LF.
    QTest::newRow("utf-8, lf only") << QString(spreadsheet).replace(u"\r\n"_s, u"\n"_s).toUtf8() << QByteArray("UTF-8")
                                    << ';' << u"ул. Ленина, 5;\nкв. 7"_s;
    QTest::newRow("windows-1251") << encoded(spreadsheet, "windows-1251") << QByteArray("windows-1251") << ';'
                                  << u"ул. Ленина, 5;\r\nкв. 7"_s;
    QTest::newRow("koi8-r, tabs") << encoded(tabbed, "KOI8-R") << QByteArray("KOI8-R") << '\t'
                                  << u"ул. Ленина, 5\t\r\nкв. 7"_s;
    QTest::newRow("cp866") << encoded(spreadsheet, "IBM866") << QByteArray("IBM866") << ';' << u"ул. Ленина, 5;\r\nкв. 7"_s;
    // The phone cell with two numbers gets quotes before the semicolons become commas; without
    // them its own comma would split it and shift the later columns by one.
    QTest::newRow("utf-8, commas") << QString(spreadsheet)
                                          .replace(u";Посредник;"_s, u",Посредник,"_s)
                                          .replace(u"222 33 44, 555-66-77"_s, u"\"222 33 44, 555-66-77\""_s)
                                          .replace(u';', u',')
                                          .toUtf8()
                                   << QByteArray("UTF-8") << ',' << u"ул. Ленина, 5,\r\nкв. 7"_s;
}

// The encoding, separator and header are guessed, and the rows stored as the register window adds them,
// their new statuses joining the status list.
void ListsTest::importsSpreadsheetFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(char, separator);
    QFETCH(QString, address);
    RegisterFixture reg;
    const QString path = reg.path() + u"/list.csv"_s;
    writeFile(path, bytes);
    const ListPreview preview = PreviewList(path);
    QCOMPARE(preview.format.encoding, encoding);
    QCOMPARE(preview.format.separator, separator);
    QVERIFY(preview.format.header);
    // The preview keeps the header as record 0, so record 1 is the first row of data and field 2
    // its name. Going through value() makes a short preview fail the comparison instead of reading
    // past the end.
    QCOMPARE(preview.records.value(1).value(2), u"ООО \"Дом\""_s);
    const ImportReport report = ImportList(reg.db(), requestFor(path));
    QCOMPARE(report.added, 3);
    QCOMPARE(report.refused.size(), 0);
    Rows expected = spreadsheetRows;
    // Only the address differs between the cases: it holds the separator and the line ends of the
    // file, which vary.
    expected[0][3] = address;
    QCOMPARE(registerRows(reg.db()), expected);
    // "Частник" is the status the import adds, so it comes after the two others.
    QCOMPARE(statuses(reg.db()), (QStringList{u"Агенство"_s, u"Посредник"_s, u"Частник"_s}));
}

void ListsTest::exportThenImportGivesTheRowsBack_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("utf-8") << QByteArray(ListEncoding::utf8);
    QTest::newRow("windows-1251") << QByteArray(ListEncoding::windows1251);
}

void ListsTest::exportThenImportGivesTheRowsBack()
{
    QFETCH(QByteArray, encoding);
    RegisterFixture from;
    from.addRow(u"111-22-33"_s, u"Агенство"_s, u"\"Кавычки\"; и ; точки с запятой"_s, u"строка 1\r\nстрока 2"_s);
    // Spaces at the edges of the phones and the name have to survive, so neither the writer nor
    // the reader may trim a cell.
    from.addRow(u" 222 "_s, u"Посредник"_s, u"  пробелы по краям  "_s);
    from.addRow(u"333,444.555"_s, u"Агенство"_s, u"Ёж, \"ёлка\""_s, u"\"\""_s);
    // An empty address apart from a missing one, as another program may store it.
    const qint64 empty = from.addRow(u"666"_s, u"Агенство"_s, u"Пустой адрес"_s);
    // An update of its own, because the test needs '' in the table and not NULL. It also gives the
    // row a second version in the history, which is checked below.
    from.runAsAnotherProgram(u"UPDATE Agenstvo SET Address = '' WHERE Num = %1"_s.arg(empty));
    const QString path = from.path() + u"/out.csv"_s;
    // The history of the rows stays behind: neither a deleted row nor a value a change replaced is written.
    const qint64 gone = from.addRow(u"777"_s, u"Агенство"_s, u"Удалённая строка"_s);
    from.db().exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {gone});
    // These two checks make sure that the history does hold a deleted row and a replaced version;
    // otherwise their absence from the file would prove nothing.
    QCOMPARE(RowHistory(from.db()).deletedRows().size(), 1);
    QCOMPARE(RowHistory(from.db()).versionsOf(empty).size(), 2);
    // Five rows were added and one deleted, so four are written.
    QCOMPARE(ListExport::writeRegister(from.db(), path, encoding), 4);
    {
        // The block closes the file before the import opens it.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QStringDecoder(encoding.constData()).decode(written.readAll());
        QVERIFY(!text.contains(u"Удалённая строка"_s));
        // Both versions of this row have the same name, so a count of 2 would mean the replaced
        // version was written as well.
        QCOMPARE(text.count(u"Пустой адрес"_s), 1);
    }

    RegisterFixture to;
    const ImportRequest request = requestFor(path);
    // The importer is not told the encoding; it has to recognise the one the export used.
    QCOMPARE(request.format.encoding, encoding);
    const ImportReport report = ImportList(to.db(), request);
    QCOMPARE(report.added, 4);
    // The export writes the order of names; the rows themselves come back as they were.
    Rows exported = registerRows(from.db());
    Rows imported = registerRows(to.db());
    // Sorting both sides takes the order out of the comparison, because the imported rows are
    // numbered in the order of the file.
    std::sort(exported.begin(), exported.end());
    std::sort(imported.begin(), imported.end());
    const auto emptyAddress = std::find_if(exported.cbegin(), exported.cend(), [](const QStringList &row) {
        return row[2] == u"Пустой адрес"_s;
    });
    // Confirms that the empty address was really there before the export. If it had been NULL on
    // both sides, the comparison below would pass without testing the difference.
    QVERIFY(emptyAddress != exported.cend() && emptyAddress->at(3).isEmpty()); // '', not "<null>"
    QCOMPARE(imported, exported);
}

void ListsTest::reportsRefusedLinesAndDuplicates_data()
{
    QTest::addColumn<bool>("addDuplicates");
    QTest::addColumn<QList<qint64>>("flipped");
    QTest::addColumn<qint64>("added");
    QTest::addColumn<qint64>("skipped");
    // Lines: 2 meets the register's row, 3 is new, 4 lacks a status, 5 meets line 3, 6 lacks phone and name.
    QTest::newRow("skip duplicates") << false << QList<qint64>{} << qint64(1) << qint64(4);
    QTest::newRow("add duplicates") << true << QList<qint64>{} << qint64(3) << qint64(2);
    QTest::newRow("skip all but line 5") << false << QList<qint64>{5} << qint64(2) << qint64(3);
}

void ListsTest::reportsRefusedLinesAndDuplicates()
{
    QFETCH(bool, addDuplicates);
    QFETCH(QList<qint64>, flipped);
    QFETCH(qint64, added);
    QFETCH(qint64, skipped);
    RegisterFixture reg;
    const qint64 existing = reg.addRow(u"495 111-22-33, 8-800"_s, u"Агенство"_s, u"Старый"_s);
    const QString path = reg.path() + u"/list.csv"_s;
    writeFile(path, u"Телефоны,Статус,Имя\n"
                    "8800,Посредник,Дубль реестра\n"
                    "777-77-77. 123,Посредник,Новый\n"
                    "999,,Без статуса\n"
                    "123,Агенство,Дубль строки 3\n"
                    " ,Агенство,\n"_s.toUtf8());
    ImportRequest request = requestFor(path);
    request.addDuplicates = addDuplicates;
    request.flipped = QSet<qint64>(flipped.begin(), flipped.end());

    // The scan runs first because it must leave the register alone: had it added anything, the
    // import after it would meet more duplicates.
    const ImportReport scan = ScanList(reg.db(), request);
    QCOMPARE(reg.count(u"Agenstvo"_s), 1);
    const ImportReport report = ImportList(reg.db(), request);
    // The scan has to foretell what the import does, so both reports are held to the same numbers.
    for (const ImportReport &r : {scan, report}) {
        QCOMPARE(r.records, 5);
        QCOMPARE(r.added, added);
        QCOMPARE(r.skipped, skipped);
        // Duplicates are listed whether they are added or not, so this stays 2 in all three cases.
        QCOMPARE(r.duplicates, 2);
        QCOMPARE(r.refused.size(), 2);
        QCOMPARE(r.refused[0].line, 4);
        QCOMPARE(r.refused[0].reason, u"нет статуса"_s);
        QCOMPARE(r.refused[1].line, 6);
        QCOMPARE(r.refused[1].reason, u"нет телефона, имени/названия"_s);
        QCOMPARE(r.duplicateRows.size(), 2);
        QCOMPARE(r.duplicateRows[0].line, 2);
        QCOMPARE(r.duplicateRows[0].existingNum, existing);
        QCOMPARE(r.duplicateRows[0].existing.name, u"Старый"_s);
        QCOMPARE(r.duplicateRows[1].line, 5);
        QCOMPARE(r.duplicateRows[1].earlierLine, 3);
        QCOMPARE(r.duplicateRows[1].existing.name, u"Новый"_s);
    }
    QCOMPARE(reg.count(u"Agenstvo"_s), 1 + added);
}

void ListsTest::cancelledImportLeavesTheFileAsItWas()
{
    RegisterFixture reg;
    reg.addRow(u"1"_s, u"Агенство"_s, u"Первый"_s);
    QByteArray bytes = "Телефоны;Статус;Имя/Название\n";
    // Enough lines for the import to report progress well before its end. All of them carry a new
    // status, so a status left behind after the cancelling would show as well.
    for (int i = 0; i < 20000; ++i)
        bytes += QByteArray::number(100000 + i) + ";Новый статус;Имя " + QByteArray::number(i) + "\n";
    const QString path = reg.path() + u"/list.csv"_s;
    writeFile(path, bytes);
    const QByteArray before = fileHash(reg.db().filePath());
    // Stops at half the file's size, when rows have been read but the import cannot have finished.
    StoppingProgress stop(bytes.size() / 2);
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, ImportList(reg.db(), requestFor(path), &stop));
    // The exception must not leave the transaction open, or the connection's next change would
    // join the cancelled work.
    QVERIFY(!reg.db().inTransaction());
    QCOMPARE(fileHash(reg.db().filePath()), before);
    // Reopening makes the counts below come from the file and not from what the old connection
    // still held.
    reg.reopen();
    QCOMPARE(reg.count(u"Agenstvo"_s), 1);
    QCOMPARE(statuses(reg.db()), (QStringList{u"Агенство"_s, u"Посредник"_s}));
}

void ListsTest::badInputIsRefusedClearly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");  // the whole file refused with this, or...
    QTest::addColumn<qint64>("added");     // ...these rows added
    QTest::addColumn<QString>("refusal");  // and this reason given for line 3
    const QByteArray head = "Телефоны;Статус;Имя\n1;Агенство;Первый\n";
    QTest::newRow("empty file") << QByteArray() << u"пуст"_s << qint64(0) << QString();
    // The length is given because the zero bytes would otherwise end the array early. The literal
    // is split after \x7f since the E that follows would be read as another hex digit.
    QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0", 11) + QByteArray(5000, '\x90')
                            << u"не является текстовым"_s << qint64(0) << QString();
    QTest::newRow("unbalanced quote") << head + "2;Агенство;\"Без конца\n3;Агенство;Третий\n" << QString() << qint64(2)
                                      << u"кавычка в поле 3 не закрыта до конца файла"_s;
    // 10 << 20 is 10,485,760 bytes against a field limit of 1,048,576. The row after it must still
    // be read, so the reader skips to the end of the line without giving up the file.
    QTest::newRow("10 MB field") << head + "2;Агенство;" + QByteArray(10 << 20, 'x') + "\n4;Агенство;Четвёртый\n"
                                 << QString() << qint64(2) << u"поле длиннее 1048576 байт"_s;
    // 100,000 separators make 100,001 fields where 256 are allowed. The refusal concerns this line
    // alone.
    QTest::newRow("100,000 separators") << head + QByteArray(100000, ';') + "\n4;Агенство;Четвёртый\n" << QString()
                                        << qint64(2) << u"в строке больше 256 полей"_s;
    QTest::newRow("mixed encodings") << head + encoded(u"2;Агенство;Второй\n"_s, "windows-1251") +
                                            "4;Агенство;Четвёртый\n"
                                     << QString() << qint64(2) << u"текст не в кодировке UTF-8"_s;
}

// Nothing is half imported: a file refused whole changes nothing, a bad line is listed and the others added.
void ListsTest::badInputIsRefusedClearly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(qint64, added);
    QFETCH(QString, refusal);
    RegisterFixture reg;
    const QString path = reg.path() + u"/list.csv"_s;
    writeFile(path, bytes);
    if (!message.isEmpty()) {
        try {
            PreviewList(path);
            QFAIL("the file was read");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
        // Built by hand because PreviewList has just thrown for this file. The columns are phones
        // 0, status 1, name 2 and no address. The import must refuse the file by itself, whether
        // or not a preview came first.
        ImportRequest request{path, {}, {0, 1, 2, -1}, false, {}};
        QVERIFY_THROWS_EXCEPTION(StoreError, ImportList(reg.db(), request));
        QCOMPARE(reg.count(u"Agenstvo"_s), 0);
        return;
    }
    ImportRequest request = requestFor(path);
    // Fixed and not left to the guess, so that the line in another encoding is judged as UTF-8 and
    // refused with the expected reason.
    request.format.encoding = ListEncoding::utf8;
    const ImportReport report = ImportList(reg.db(), request);
    QCOMPARE(report.added, added);
    QCOMPARE(reg.count(u"Agenstvo"_s), added);
    QCOMPARE(report.refused.size(), 1);
    QCOMPARE(report.refused[0].line, 3);
    QCOMPARE(report.refused[0].reason, refusal);
}

void ListsTest::strayQuoteCostsOneLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("pipe"); // read from a device that cannot seek
    QTest::addColumn<QStringList>("records"); // "line: field|field" or "line! reason"
    QTest::newRow("meets a later quoted field, CR LF")
        << QByteArray("1;а\r\n2;\"Без конца\r\n3;б\r\n4;\"в\r\nг\"\r\n6;д\r\n") << false
        << QStringList{u"1: 1|а"_s, u"2! кавычка в поле 2 не закрыта: следующая кавычка, в строке 4, открывает другое поле"_s,
                       u"3: 3|б"_s, u"4: 4|в\r\nг"_s, u"6: 6|д"_s};
    QTest::newRow("after a field of two lines")
        << QByteArray("1;\"а\nб\";\"Без конца\n3;в\n") << false
        << QStringList{u"1! кавычка в строке 2 (поле 3) не закрыта до конца файла"_s, u"3: 3|в"_s};
    QTest::newRow("on the last line") << QByteArray("1;а\n2;\"Без конца") << false
                                      << QStringList{u"1: 1|а"_s, u"2! кавычка в поле 2 не закрыта до конца файла"_s};
    QTest::newRow("from a pipe") << QByteArray("1;а\n2;\"Без конца\n3;б\n") << true
                                 << QStringList{u"1: 1|а"_s, u"2! кавычка в поле 2 не закрыта до конца файла"_s};

    QByteArray longFile = "1;\"Без конца\n";
    QStringList longRecords{u"1! кавычка в поле 2 не закрыта и в следующих 1000 строках"_s};
    for (int line = 2; line <= 1200; ++line) {
        longFile += QByteArray::number(line) + ";x\n";
        longRecords.append(u"%1: %1|x"_s.arg(line));
    }
    longFile += "1201;\"closes here\"\n";
    longRecords.append(u"1201: 1201|closes here"_s);
    QTest::newRow("past the line limit") << longFile << false << longRecords;

    // A CR LF inside quotes split between two chunks of reading is one line end.
    QByteArray split = "1;\"" + QByteArray((1 << 16) - 4, 'x') + "\r\ny\"\n3;z\n";
    QTest::newRow("CR LF across chunks") << split << false
                                         << QStringList{u"1: 1|%1\r\ny"_s.arg(QString((1 << 16) - 4, u'x')), u"3: 3|z"_s};
}

// One stray quote refuses its own record only: reading goes on at the line after the quote's.
void ListsTest::strayQuoteCostsOneLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, pipe);
    QFETCH(QStringList, records);
    QBuffer plain(&bytes);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QFile piped;
    int ends[2] = {-1, -1};
    if (pipe) {
        // The leading :: is needed because the local bool hides the function. The size check keeps
        // the write below within what a pipe holds, as nobody reads the other end yet and a larger
        // write could block for good.
        QVERIFY(::pipe(ends) == 0 && bytes.size() < 4096);
        // The write end is closed right after this, and the reader depends on it: a pipe reports
        // its end only when no writer is left, so an open end would make the last read wait
        // forever.
        QCOMPARE(::write(ends[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(ends[1]);
        // AutoCloseHandle hands the read end over to QFile, which closes it.
        QVERIFY(piped.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QVERIFY(piped.isSequential());
    }
    CsvReader reader(pipe ? static_cast<QIODevice &>(piped) : plain, ';');
    QCOMPARE(readRecords(reader), records);
    // Refused records are part of normal reading; failed() has to stay false for them.
    QVERIFY(!reader.failed());
}

void ListsTest::readsEveryShapeOfRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QStringList>("records"); // as readRecords gives them
    QTest::newRow("nothing") << QByteArray() << ';' << QStringList{};
    // A blank line is a record of one null field and is not dropped, which also keeps the line
    // numbers right.
    QTest::newRow("a blank line") << QByteArray("a\n\nb\n") << ';' << QStringList{u"1: a"_s, u"2: <null>"_s, u"3: b"_s};
    // A separator at the end of a line opens one more field, so "a;;b;" has four and a lone ";"
    // has two.
    QTest::newRow("empty fields are null") << QByteArray("a;;b;\n;\n") << ';'
                                           << QStringList{u"1: a|<null>|b|<null>"_s, u"2: <null>|<null>"_s};
    QTest::newRow("\"\" is empty, not null") << QByteArray("\"\";;\"\"\n") << ';' << QStringList{u"1: |<null>|"_s};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\";\"\"\"\"\n") << ';'
                                    << QStringList{u"1: say \"hi\"|\""_s};
    QTest::newRow("separator and line ends in quotes")
        << QByteArray("\"a;b\r\nc\rd\ne\";f\r\ng\r\n") << ';' << QStringList{u"1: a;b\r\nc\rd\ne|f"_s, u"5: g"_s};
    QTest::newRow("CR, CR LF and LF end lines") << QByteArray("a\rb\r\nc\nd\n\re") << ';'
                                                << QStringList{u"1: a"_s, u"2: b"_s, u"3: c"_s, u"4: d"_s,
                                                               u"5: <null>"_s, u"6: e"_s};
    // Text after a closing quote is joined to the field: "ab" and cd give abcd. In the second
    // field the doubled quote gives one quote and the third closes it.
    QTest::newRow("text after the closing quote") << QByteArray("\"ab\"cd;\"e\"\"\"\n") << ';'
                                                  << QStringList{u"1: abcd|e\""_s};
    // A quote opens a quoted field only as the field's first character; anywhere else it is plain
    // text.
    QTest::newRow("a quote inside plain text") << QByteArray("ab\"c;d\"\n") << ';' << QStringList{u"1: ab\"c|d\""_s};
    QTest::newRow("quoted field before a line end") << QByteArray("\"a\"\r\n\"b\"\r\"c\"\n") << ';'
                                                    << QStringList{u"1: a"_s, u"2: b"_s, u"3: c"_s};
    // The mark is dropped at the start of the file and kept as a character elsewhere. The literals
    // are split because the letters a and c would continue the \xBF escape.
    QTest::newRow("BOM at the start only") << QByteArray("\xEF\xBB\xBF" "a;b\n\xEF\xBB\xBF" "c\n") << ';'
                                           << QStringList{u"1: a|b"_s, u"2: \uFEFFc"_s};
    QTest::newRow("last line without a line end") << QByteArray("a;b\nc;d") << ';' << QStringList{u"1: a|b"_s, u"2: c|d"_s};
    QTest::newRow("ends in a separator") << QByteArray("a;") << ';' << QStringList{u"1: a|<null>"_s};
    QTest::newRow("ends in a closing quote") << QByteArray("a;\"b\"") << ';' << QStringList{u"1: a|b"_s};
    QTest::newRow("ends in CR") << QByteArray("a\r") << ';' << QStringList{u"1: a"_s};
    // With a tab as separator the semicolon is ordinary text.
    QTest::newRow("tabs") << QByteArray("a\t\"b\tc\"\t;\n") << '\t' << QStringList{u"1: a|b\tc|;"_s};
    // Fields of many chunks of reading, at the limit of a field's length and one byte past it.
    const QByteArray full(CsvReader::fieldLimit, 'x');
    const QString tooLong = u"1! поле длиннее %1 байт"_s.arg(CsvReader::fieldLimit);
    QTest::newRow("plain, at the limit") << full + ";a\nb\n" << ';' << QStringList{u"1: %1|a"_s.arg(QString::fromLatin1(full)), u"2: b"_s};
    QTest::newRow("plain, past the limit") << full + "x;a\nb\n" << ';' << QStringList{tooLong, u"2: b"_s};
    QTest::newRow("quoted, at the limit") << "a;\"" + full + "\"\nb\n" << ';'
                                          << QStringList{u"1: a|%1"_s.arg(QString::fromLatin1(full)), u"2: b"_s};
    // The doubled quote after the x's counts as the one byte it stands for, which brings the field
    // to the limit plus one; the third quote closes it.
    QTest::newRow("quoted, past the limit") << "\"" + full + "\"\"\";a\nb\n" << ';' << QStringList{tooLong, u"2: b"_s};
}

// Each state of reading a field gives what spreadsheets mean by it.
void ListsTest::readsEveryShapeOfRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, separator);
    QFETCH(QStringList, records);
    QBuffer in(&bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    CsvReader reader(in, separator);
    QCOMPARE(readRecords(reader), records);
    QVERIFY(!reader.failed());
    // Every byte counts, line ends, byte order mark and refused fields included, so a finished
    // file always gives its full size.
    QCOMPARE(reader.bytesRead(), bytes.size());
}

// Each number is found as "Найти" finds it (a whole entry of the key) and nothing is marked.
void ListsTest::checksNumbersWithoutMarking()
{
    RegisterFixture reg;
    const qint64 a = reg.addRow(u"111-22-33, 444-55-66"_s, u"Агенство"_s, u"Первый"_s);
    const qint64 b = reg.addRow(u"444 55 66.777"_s, u"Посредник"_s, u"Второй"_s);
    // Begins with 1112233 but is a longer number. A search by part of the key would find it for
    // "111-22-33", and the expected lists show that it must not be found.
    reg.addRow(u"11122334"_s, u"Посредник"_s, u"Длиннее"_s);
    // The key is given here and not derived from the phones "x": 2,000 nines, a comma and 555. The
    // short last entry must be found even behind so long a first one.
    const qint64 unsplit = reg.addRow(u"x"_s, u"Посредник"_s, u"Ключ без указателя"_s, {},
                                      QString(2000, u'9') + u",555"_s);
    // Gives every row a known mark, so a mark set by the check would show when the rows are
    // compared at the end.
    reg.db().exec(u"UPDATE Agenstvo SET Sel = '0'"_s);
    const Rows before = registerRows(reg.db());

    // Line ends and commas part the numbers, edge spaces are trimmed and empty pieces dropped,
    // while the spaces inside "111 22 33" stay as typed.
    const QStringList numbers = SplitNumberList(u"111-22-33\n 4445566 , 000\r\n\n555,777\n111 22 33"_s);
    QCOMPARE(numbers, (QStringList{u"111-22-33"_s, u"4445566"_s, u"000"_s, u"555"_s, u"777"_s, u"111 22 33"_s}));
    const QList<CheckedNumber> checked = CheckPhoneList(reg.db(), numbers);
    const auto nums = [](const CheckedNumber &number) {
        QList<qint64> list;
        for (const CheckedRow &row : number.rows)
            list.append(row.num);
        return list;
    };
    // One result for each number, in the order given, also for "000", which is found nowhere, and
    // for the first number repeated in another form.
    QCOMPARE(checked.size(), 6);
    QCOMPARE(nums(checked[0]), QList<qint64>{a});
    QCOMPARE(nums(checked[1]), (QList<qint64>{a, b}));
    QCOMPARE(nums(checked[2]), QList<qint64>{});
    QCOMPARE(nums(checked[3]), QList<qint64>{unsplit});
    QCOMPARE(nums(checked[4]), QList<qint64>{b});
    QCOMPARE(nums(checked[5]), QList<qint64>{a});
    QCOMPARE(checked[1].rows[1].name, u"Второй"_s);
    // The key the number was searched by: its typed form without the spaces.
    QCOMPARE(checked[5].typedKey, u"1112233"_s);
    QCOMPARE(registerRows(reg.db()), before);
}

void ListsTest::checksNumbersInAnyForm_data()
{
    QTest::addColumn<NumberMatching>("matching");
    QTest::addColumn<bool>("otherPlanNoted"); // the register's entries were read with another plan
    QTest::addColumn<QList<QList<qint64>>>("found"); // per number, by the Nums of addRow's order from 1
    const QList<qint64> mobile{1, 2, 4};
    // By the typed rule "+79161234567" meets only row 2 and "89161234567" only row 1, as their
    // keys differ by the leading +7 or 8. In any form both are one number, which row 4 holds as
    // well. The last number is in no row.
    QTest::newRow("typed rule only") << NumberMatching::TypedKey << false
                                     << QList<QList<qint64>>{{2}, {1}, {1}, {}};
    QTest::newRow("any form") << NumberMatching::AnyForm << false << QList<QList<qint64>>{mobile, mobile, {1}, {}};
    QTest::newRow("any form, entries of another plan")
        << NumberMatching::AnyForm << true << QList<QList<qint64>>{mobile, mobile, {1}, {}};
}

// A number of the list is found by the typed rule and, with AnyForm, also in the rows holding it in
// international form: filled ones, ones another program wrote and not filled yet, each row once.
void ListsTest::checksNumbersInAnyForm()
{
    QFETCH(NumberMatching, matching);
    QFETCH(bool, otherPlanNoted);
    QFETCH(QList<QList<qint64>>, found);
    RegisterFixture reg;
    // Pins the first Num to 1, because the expected lists name the rows by their Num.
    QCOMPARE(reg.addRow(u"8-916-123-45-67, 222-33-44"_s, u"Агенство"_s, u"Дефисы"_s), 1);
    reg.addRow(u"+79161234567"_s, u"Посредник"_s, u"Как звонит"_s);
    reg.addRow(u"8-916-123-45-68"_s, u"Посредник"_s, u"Другой"_s);
    // Written past the store, as another program would do it, so the check has to find the row by
    // its phones as they stand.
    reg.runAsAnotherProgram(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('8 (916) 1234567', 'Частник', 'Извне')"_s);
    // Makes the entries look as if they had been worked out under another numbering plan. The
    // expected rows are the same as without this, so the check may not rely on entries noted that
    // way.
    if (otherPlanNoted)
        reg.runAsAnotherProgram(u"UPDATE TelNormalPlan SET Plan = 'RU 812'"_s);

    const QList<CheckedNumber> checked = CheckPhoneList(
        reg.db(), {u"+79161234567"_s, u"89161234567"_s, u"222 33 44"_s, u"+79160000000"_s}, nullptr, matching);
    QCOMPARE(checked.size(), found.size());
    for (qsizetype i = 0; i < checked.size(); ++i) {
        QList<qint64> nums;
        for (const CheckedRow &row : checked[i].rows)
            nums.append(row.num);
        QCOMPARE(nums, found[i]);
    }
    if (matching == NumberMatching::AnyForm) {
        // The third row is the one from outside, shown with its phones as stored and not as
        // normalised for the search.
        QCOMPARE(checked[0].rows[2].phones, u"8 (916) 1234567"_s);
        QCOMPARE(checked[0].rows[2].name, u"Извне"_s);
    }
}

void ListsTest::importMeetsRegisterRowsInAnyForm_data()
{
    QTest::addColumn<NumberMatching>("matching");
    QTest::addColumn<QList<qint64>>("duplicateLines");
    QTest::addColumn<QStringList>("metNames"); // the register rows the duplicates meet
    QTest::newRow("typed rule only") << NumberMatching::TypedKey << QList<qint64>{} << QStringList{};
    QTest::newRow("any form") << NumberMatching::AnyForm << QList<qint64>{2, 3}
                              << QStringList{u"Дефисы"_s, u"Извне"_s};
}

// With AnyForm a row of the file also meets a register row holding one of its numbers in international
// form, also one another program wrote; rows the import itself adds are met by the typed rule only.
void ListsTest::importMeetsRegisterRowsInAnyForm()
{
    QFETCH(NumberMatching, matching);
    QFETCH(QList<qint64>, duplicateLines);
    QFETCH(QStringList, metNames);
    RegisterFixture reg;
    reg.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Дефисы"_s);
    reg.runAsAnotherProgram(u"INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('8 (495) 765-43-21', 'Частник', 'Извне')"_s);
    const QStringList file{u"Телефоны;Статус;Имя"_s, u"+7 916 123-45-67;Посредник;Звонит"_s,
                           u"000, +7 (495) 7654321;Агенство;Второй"_s, u"+7 903 111 22 33;Агенство;Новый"_s,
                           u"8-903-111-22-33;Агенство;Новый снова"_s};
    const QString path = reg.path() + u"/list.csv"_s;
    writeFile(path, file.join(u'\n').toUtf8());
    ImportRequest request = requestFor(path);
    request.matching = matching;

    const ImportReport scan = ScanList(reg.db(), request);
    const ImportReport report = ImportList(reg.db(), request);
    for (const ImportReport &r : {scan, report}) {
        QList<qint64> lines;
        QStringList names;
        for (const ListDuplicate &duplicate : r.duplicateRows) {
            lines.append(duplicate.line);
            names.append(duplicate.existing.name);
            // A positive Num shows that the duplicate was met in the register and not on an
            // earlier line of the file.
            QVERIFY(duplicate.existingNum > 0);
        }
        QCOMPARE(lines, duplicateLines);
        QCOMPARE(names, metNames);
        QCOMPARE(r.added, 4 - duplicateLines.size());
    }
    QCOMPARE(reg.count(u"Agenstvo"_s), 2 + report.added);
}

void ListsTest::readsAListOfNumbers_data()
{
    QTest::addColumn<QByteArray>("bytes"); // of the file; null: no file
    QTest::addColumn<qint64>("size");      // the file made that long, sparse, when not 0
    QTest::addColumn<QString>("text");     // as read, or...
    QTest::addColumn<QString>("refusal");  // ...why not
    const QString list = u"111 22 33\r\nпусто 000, Ёж\r\n"_s;
    QTest::newRow("windows-1251") << encoded(list, "windows-1251") << qint64(0) << list << QString();
    // The mark only tells the encoding and must not turn up in the text, which is expected to
    // equal the list alone.
    QTest::newRow("utf-8 with bom") << "\xEF\xBB\xBF" + list.toUtf8() << qint64(0) << list << QString();
    const QString longer = list + u"8 900 123-45-67 Щукина Юлия Эдуардовна, агентство недвижимости Дом\r\n"_s;
    QTest::newRow("koi8-r") << encoded(longer, "KOI8-R") << qint64(0) << longer << QString();
    // Empty but not null, so the file is written with no bytes and reads as an empty list. The
    // null array of the next case means that no file is made.
    QTest::newRow("empty") << QByteArray("") << qint64(0) << QString() << QString();
    QTest::newRow("no file") << QByteArray() << qint64(0) << QString() << u"не открывается"_s;
    QTest::newRow("binary") << QByteArray("111\0\x01", 5) << qint64(0) << QString() << u"не является текстовым"_s;
    // One byte past 64 MB. Extending the file by resize avoids building that much data in memory.
    QTest::newRow("over 64 MB") << QByteArray("111\n") << qint64(64 << 20) + 1 << QString()
                                << u"слишком велик для списка номеров"_s;
}

// "Загрузить из файла…" reads a list in whichever encoding it was saved, and refuses what is no list.
void ListsTest::readsAListOfNumbers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"номера.txt"_s);
    if (!bytes.isNull())
        writeFile(path, bytes);
    if (size)
        QVERIFY(QFile::resize(path, size));
    try {
        QCOMPARE(ReadNumberList(path), text);
        // Reached only when nothing was thrown, which is right just for the cases without a
        // refusal.
        QVERIFY2(refusal.isEmpty(), "the file was read");
    } catch (const StoreError &error) {
        // The message has to name the file first and then give the reason, and a refusal where
        // none was expected fails here with its text.
        QVERIFY2(!refusal.isEmpty() && error.message().startsWith(u"Файл %1 "_s.arg(path)) &&
                     error.message().contains(refusal),
                 qPrintable(error.message()));
    }
}

void ListsTest::writesTheCheckedListAsTheExportWrites_data()
{
    QTest::addColumn<QList<QStringList>>("lines");
    QTest::addColumn<QByteArray>("written"); // after the BOM
    QTest::newRow("plain") << QList<QStringList>{{u"Номер"_s, u"Телефоны"_s}, {u"111"_s, u"111-22-33"_s}}
                           << u"Номер;Телефоны\r\n111;111-22-33\r\n"_s.toUtf8();
    // Quotes go around a cell with a separator, a quote, an LF, a lone CR, or a space at either
    // edge. A space inside a cell needs none, and quotes within a cell are doubled.
    QTest::newRow("quoted where needed")
        << QList<QStringList>{{u"a;b"_s, u"\"Дом\""_s, u"x\ny"_s, u"x\ry"_s, u" край"_s, u"край "_s, u"сред ина"_s}}
        << u"\"a;b\";\"\"\"Дом\"\"\";\"x\ny\";\"x\ry\";\" край\";\"край \";сред ина\r\n"_s.toUtf8();
    // A number found nowhere has its other cells missing; an empty text is written as nothing too.
    QTest::newRow("empty and missing cells") << QList<QStringList>{{u"000"_s, u"не найден"_s, {}, {}},
                                                                   {u"1"_s, u""_s, QString(), u"x"_s}}
                                             << QByteArray("000;\xD0\xBD\xD0\xB5 \xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD;;\r\n1;;;x\r\n");
    // Nothing but the byte order mark is written for an empty list.
    QTest::newRow("no lines") << QList<QStringList>{} << QByteArray();
}

// The check's result is written as the export writes its rows: UTF-8 with a BOM, ';', CR LF, RFC 4180 quotes.
void ListsTest::writesTheCheckedListAsTheExportWrites()
{
    QFETCH(QList<QStringList>, lines);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"проверка.csv"_s);
    WriteCheckedList(path, lines);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), "\xEF\xBB\xBF" + written);
}

// A restored register equals the copied one row by row, the state before it kept as a copy of its own,
// and only the last copies are kept.
void ListsTest::backupAndRestoreCycle()
{
    RegisterFixture reg;
    // The index starts at 0 and Num at 1, so row 7 holds "Имя 6", the name looked for in the
    // history below.
    reg.addRows(50, [](int i) {
        return RegisterRow{u"8-900-%1"_s.arg(i), u"Агенство"_s, u"Имя %1"_s.arg(i), u"адрес\n%1"_s.arg(i)};
    });
    QVERIFY(saveThroughView(reg.db(), 7, u"Name"_s, u"Имя после правки"_s));
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Num = 50"_s);
    const Rows copied = registerRows(reg.db());
    const Rows history = historyRows(reg.db());
    // One entry for the edited name and one for the deleted row.
    QCOMPARE(history.size(), 2);
    const QString copy = Backups::make(reg.db(), Backups::Reason::BeforeDelete);
    QVERIFY2(QFileInfo::exists(copy), qPrintable(copy));
    QCOMPARE(Backups::makeDailyIfDue(reg.db()), QString()); // a copy was made today

    // Moves the register well away from the copy: of the 49 rows the 24 with an even Num go and
    // one is added, leaving 26. The status of the new row is new too.
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Num % 2 = 0"_s);
    reg.addRow(u"123"_s, u"Новый"_s, u"После копии"_s);
    const Rows changed = registerRows(reg.db());
    Backups::restore(reg.db(), copy);
    // Compared twice, on the connection that did the restoring and again after reopening, so
    // neither a stale cache nor an unwritten file can pass.
    QCOMPARE(registerRows(reg.db()), copied);
    reg.reopen();
    QCOMPARE(registerRows(reg.db()), copied);
    // The history is part of the copy: what happened after it is gone from the history too.
    QCOMPARE(historyRows(reg.db()), history);
    // Versions come newest first, so entry 1 is the row before its edit, and value 2 is the name.
    QCOMPARE(RowHistory(reg.db()).versionsOf(7).value(1).values.value(2), u"Имя 6"_s);
    QCOMPARE(RowHistory(reg.db()).deletedRows().size(), 1);
    QCOMPARE(CheckPhoneList(reg.db(), {u"8900-10"_s}).value(0).rows.size(), 1); // the entry index came back too

    const QList<Backups::Copy> copies = Backups::list(reg.db());
    // Newest first: the copy that restore() made of the changed register, then the one made by
    // hand.
    QCOMPARE(copies.size(), 2);
    QCOMPARE(copies[0].reason, Backups::Reason::BeforeRestore);
    QCOMPARE(copies[0].rows, changed.size());
    QCOMPARE(copies[1].path, copy);
    QCOMPARE(copies[1].rows, copied.size());

    // Two copies exist and four more are made. With three kept, the first copy is among those
    // removed.
    Backups::setKeepCount(3);
    for (int i = 0; i < 4; ++i)
        Backups::make(reg.db(), Backups::Reason::BeforeImport);
    QCOMPARE(Backups::list(reg.db()).size(), 3);
    QVERIFY(!QFileInfo::exists(copy));
    // The setting outlasts this test, so it is raised again for the tests that follow.
    Backups::setKeepCount(10);
}

// The copy is of one state: another program's write while it is made is refused, and goes through after.
void ListsTest::backupHoldsWritersOff()
{
    RegisterFixture reg;
    // With the register on a server there is no database file to copy or to open on a second
    // connection.
    if (reg.onServer())
        QSKIP("a server's register has no backup files");
    reg.addRows(20, [](int i) { return RegisterRow{u"8-900-%1"_s.arg(i), u"Агенство"_s, u"Имя %1"_s.arg(i), {}}; });
    WritingProgress other(reg.db().filePath());
    const QString copy = Backups::make(reg.db(), Backups::Reason::Daily, &other);
    // Without this check an empty list of codes would equal the empty list expected below, and the
    // test would pass with no write ever tried.
    QVERIFY(!other.codes.isEmpty());
    QCOMPARE(other.codes, QList<int>(other.codes.size(), SQLITE_BUSY));
    QCOMPARE(answerOf(copy, "PRAGMA integrity_check"), u"ok"_s);
    QCOMPARE(answerOf(copy, "SELECT count(*) FROM Agenstvo"), u"20"_s);
    // The same write now succeeds, so the refusals came from the backup's lock and not from the
    // statement.
    QCOMPARE(other.write(), SQLITE_OK);
    QCOMPARE(reg.count(u"Agenstvo"_s), 21);
}

void ListsTest::failedBackupSaysSo()
{
    RegisterFixture reg;
    // A plain file takes the folder's place, so the folder cannot be made and no copy can be
    // written into it.
    writeFile(Backups::folder(reg.db()), "not a folder");
    try {
        Backups::make(reg.db(), Backups::Reason::BeforeClear);
        QFAIL("a copy was made");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().startsWith(u"Не удалось сделать резервную копию"_s), qPrintable(error.message()));
    }
}

void ListsTest::damagedCopyIsRefused_data()
{
    QTest::addColumn<bool>("database"); // the copy is still a database, some of its pages overwritten
    QTest::newRow("pages overwritten") << true;
    QTest::newRow("not a database") << false;
}

// A copy that fails the full check replaces nothing, and no copy of the register is made for it.
void ListsTest::damagedCopyIsRefused()
{
    QFETCH(bool, database);
    RegisterFixture reg;
    if (reg.onServer())
        QSKIP("a server's register has no backup files");
    {
        // The block ends the batch before the copy is made, so the copy holds all 2,000 rows.
        RowBatch batch(reg.db());
        for (int i = 0; i < 2000; ++i)
            batch.add({u"8-900-%1"_s.arg(i), u"Агенство"_s, u"Имя %1"_s.arg(i), u"адрес %1"_s.arg(i)});
        batch.commit();
    }
    const QString copy = Backups::make(reg.db(), Backups::Reason::BeforeDelete);
    // Makes the register differ from the copy, 1,000 rows against 2,000, so a restore that went
    // through after all would show.
    reg.db().exec(u"DELETE FROM Agenstvo WHERE Num > 1000"_s);
    const Rows current = registerRows(reg.db());
    if (database) {
        // The table's own pages: count(*) reads an index and still answers, the quick check does not pass.
        const qint64 pageSize = answerOf(copy, "PRAGMA page_size").toLongLong();
        const qint64 root =
            answerOf(copy, "SELECT rootpage FROM sqlite_schema WHERE name = 'Agenstvo'").toLongLong();
        QFile file(copy);
        // Page 1 starts with the database header and has to stay whole. The check also stops the
        // test if answerOf() returned an error, which converts to 0.
        QVERIFY(root > 1 && file.open(QIODevice::ReadWrite));
        for (qint64 page = root; page < root + 4; ++page) {
            // Pages are numbered from 1, so page 5 of 4,096 bytes starts at 16,384. Its first 8
            // bytes are left as they were and the rest is overwritten.
            QVERIFY(file.seek((page - 1) * pageSize + 8));
            file.write(QByteArray(pageSize - 8, '\x5a'));
        }
        // Closing writes the damage out before the file is opened again through SQLite.
        file.close();
        // The list still reports 2,000 rows for the damaged copy, so a row count is no sign of a
        // whole copy; restore() has to run its own check.
        QCOMPARE(Backups::list(reg.db()).value(0).rows, 2000);
        QVERIFY(answerOf(copy, "PRAGMA quick_check") != u"ok"_s);
    } else {
        writeFile(copy, QByteArray(8192, 'x'));
        // A copy that cannot be read as a database stays in the list, with -1 for its rows.
        QCOMPARE(Backups::list(reg.db()).value(0).rows, -1);
    }
    try {
        Backups::restore(reg.db(), copy);
        QFAIL("the copy was restored");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(copy) &&
                     error.message().contains(database ? u"повреждена"_s : u"не является копией"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(registerRows(reg.db()), current);
    QCOMPARE(answerOf(reg.db().filePath(), "PRAGMA integrity_check"), u"ok"_s);
    // Just the damaged copy: restore() checks it before making a copy of the present state, so a
    // refused restore adds none.
    QCOMPARE(Backups::list(reg.db()).size(), 1);
}

void ListsTest::failedWriteLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("limit"); // the bytes a file may hold
    // A limit of 0 fails the first byte written; the larger limits let a file begin and then fail
    // in the middle, when a partly written file exists and has to be cleared away.
    QTest::newRow("export, nothing written") << u"export"_s << 0;
    QTest::newRow("export, cut short") << u"export"_s << 40;
    QTest::newRow("checked numbers") << u"check"_s << 0;
    QTest::newRow("backup, nothing written") << u"backup"_s << 0;
    QTest::newRow("backup, cut short") << u"backup"_s << 8192;
}

// A file written on a full disk is refused with the system's reason, and the one that was there stays.
void ListsTest::failedWriteLeavesTheFileAsItWas()
{
    QFETCH(QString, what);
    QFETCH(int, limit);
    RegisterFixture reg;
    if (what == u"backup"_s && reg.onServer())
        QSKIP("a server's register has no backup files");
    reg.addRows(3, [](int i) {
        return RegisterRow{u"111-22-3%1"_s.arg(i), u"Агенство"_s, u"Имя %1"_s.arg(i), u"Адрес"_s};
    });
    const QString path = reg.path() + u"/old.csv"_s;
    writeFile(path, "an older good file");
    // The folder is there beforehand, so what fails in the backup cases is the writing of the
    // copy.
    QVERIFY(QDir().mkpath(Backups::folder(reg.db())));
    const QStringList before = filesUnder(reg.path());
    QString message;
    {
        // Stands in for a full disk by limiting how large a file may grow. It applies until the
        // block ends, so the message is carried out of the block and the checks below run without
        // the limit.
        const FileSizeLimit full{rlim_t(limit)};
        try {
            if (what == u"export"_s)
                ListExport::writeRegister(reg.db(), path, ListEncoding::utf8);
            else if (what == u"check"_s)
                WriteCheckedList(path, {{u"Номер"_s, u"Найдено"_s}, {u"111-22-30"_s, u"1"_s}});
            else
                Backups::make(reg.db(), Backups::Reason::BeforeImport);
        } catch (const StoreError &error) {
            message = error.message();
        }
    }
    // An empty message means that nothing was thrown.
    QVERIFY2(!message.isEmpty(), "the write was reported as done");
    if (what == u"backup"_s)
        QVERIFY2(message.startsWith(u"Не удалось сделать резервную копию"_s), qPrintable(message));
    else
        QVERIFY2(message.startsWith(u"Файл %1 не записывается: %2"_s.arg(
                     path, QString::fromLocal8Bit(std::strerror(EFBIG)))),
                 qPrintable(message));
    // The same files as before: neither a temporary file nor a partly written copy may remain.
    QCOMPARE(filesUnder(reg.path()), before);
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The old content is still there, so a new file may take the old one's place only once it has
    // been written in full.
    QCOMPARE(old.readAll(), QByteArray("an older good file"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included after
// it because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(ListsTest)
#include "tst_lists.moc"
