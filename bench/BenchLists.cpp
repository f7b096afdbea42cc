// Lists in and out: an import against a bare INSERT loop, a batch check against bare index seeks and
// against itself with the numbers in international form, a backup against copying the file.

#include "store/engine/sqlite/SqliteEngine.h"
#include "bench/BareStatements.h"
#include "bench/BenchSupport.h"

#include "store/register/Backups.h"
#include "store/Database.h"
#include "store/lists/ListExport.h"
#include "store/lists/ListImport.h"
#include "store/PhoneRules.h"
#include "store/lists/PhoneListCheck.h"
#include "store/TextFold.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the generated list, its fields in the order in which writeCsv writes the columns and
// bareInsertSeconds binds them.
struct ListRow
{
    QString phones, status, name, address;
};

// The seed is fixed, so a given count yields the same rows on every run. bounded() leaves out its
// upper end, and the first phone comes out with seven digits.
QList<ListRow> generatedRows(qint64 count)
{
    QRandomGenerator random(23);
    QList<ListRow> rows;
    for (qint64 i = 0; i < count; ++i) {
        QString phones = QString::number(random.bounded(1000000, 9999999));
        // About one row in three gets a second phone after a comma, such as "1234567, 8-912
        // 3456789", so the import also meets cells with several numbers.
        if (random.bounded(3) == 0)
            phones += u", 8-9"_s + QString::number(random.bounded(10, 99)) + u' ' +
                      QString::number(random.bounded(1000000, 9999999));
        // The address carries the separator, a line break and quotes, so the file cannot be read
        // back by merely splitting at ';' and at line ends.
        rows.append({phones, random.bounded(2) ? u"Агенство"_s : u"Посредник"_s,
                     u"ООО «Имя %1»"_s.arg(random.bounded(1000000)),
                     u"ул. Новая, д. %1;\r\nофис \"%2\""_s.arg(random.bounded(200)).arg(random.bounded(500))});
    }
    return rows;
}

void writeCsv(const QString &path, const QList<ListRow> &rows)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The text starts with the UTF-8 byte order mark, then the header row. The last hex escape
    // ends where it should because the letter after it is not a hexadecimal digit.
    QByteArray out = "\xEF\xBB\xBFТелефоны;Статус;Имя/Название;Адрес\r\n";
    for (const ListRow &row : rows) {
        QByteArrayList cells;
        for (const QString &cell : {row.phones, row.status, row.name, row.address})
            cells.append(ListExport::quoted(cell.toUtf8(), ';'));
        out += cells.join(';') + "\r\n";
    }
    file.write(out);
}

// The same rows stored by one prepared INSERT, keys computed beforehand, in one transaction.
double bareInsertSeconds(Database &db, const QList<ListRow> &rows)
{
    // Built before the clock starts, so the bare loop is charged for its inserts only, while the
    // import's time includes reading the file.
    QList<QByteArrayList> values;
    for (const ListRow &row : rows)
        values.append({row.phones.toUtf8(), row.status.toUtf8(), row.name.toUtf8(), row.address.toUtf8(),
                       StripDigitSeparators(row.phones).toUtf8(), TextFold::sortKey(row.name).toUtf8(),
                       TextFold::sortKey(row.phones).toUtf8(), TextFold::sortKey(row.status).toUtf8()});
    sqlite3 *h = SqliteEngine::handle(db);
    // Timed once: the rows stay in the register, so a second run would insert into a larger one.
    return medianSeconds(1, [&] {
        runBareStatements(h,
                          "INSERT INTO Agenstvo (Teleph, Status, Name, Address, TelNoSpase, NameKey, TelephKey, "
                          "StatusKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          values, [](sqlite3_stmt *insert, const QByteArrayList &row) {
                              // SQLite numbers parameters from 1 and the list counts from 0, hence
                              // i + 1. The 8 has to match the columns, the question marks and the
                              // values collected for each row.
                              for (int i = 0; i < 8; ++i)
                                  bindText(insert, i + 1, row[i]);
                          });
    });
}

// Both into a register of the small one's rows, built alike: the import's and the bare loop's.
void importFigure(BenchContext &c)
{
    // A tenth of the large register, but at least 1,000 rows: 100,000 rows give 10,000, while
    // 5,000 give 1,000 and not 500.
    const qint64 count = std::max<qint64>(1000, c.large.rows() / 10);
    const QList<ListRow> rows = generatedRows(count);
    // The same row count and seed give both sides an equal start. They need a register each,
    // because whichever ran second would otherwise find the other's rows there.
    GeneratedRegister imported(c.small.rows(), 7);
    GeneratedRegister inserted(c.small.rows(), 7);
    const QString path = QDir(imported.path()).filePath(u"import.csv"_s);
    writeCsv(path, rows);
    // The encoding and the separator have to agree with what writeCsv wrote.
    ImportRequest request{path, {"UTF-8", ';', true}, {0, 1, 2, 3}, true, {}};
    const double import = medianSeconds(1, [&] { ImportList(imported.db(), request); });
    const double bare = bareInsertSeconds(inserted.db(), rows);
    printFigure("import_ratio", import / bare);
}

// Up to half of the list comes from rows of the register and the rest is made-up eight-digit
// numbers. Only the first number of a cell is used: "1234567, 8-912 3456789" gives "1234567".
void batchCheckFigure(BenchContext &c)
{
    Database &db = c.large.db();
    const qint64 count = std::max<qint64>(100, c.small.rows());
    QStringList numbers;
    {
        // SQLite's random() takes no seed here, so the rows picked differ from run to run, unlike
        // the filler and the shuffle below. The block ends the query before any timing begins.
        QSqlQuery query = db.prepare(u"SELECT Teleph FROM Agenstvo ORDER BY random() LIMIT ?"_s);
        db.execPrepared(query, {count / 2});
        while (query.next())
            numbers.append(query.value(0).toString().split(u',').first().split(u'.').first());
    }
    QRandomGenerator random(5);
    // Also makes up the difference when the register has fewer rows than half the list.
    while (numbers.size() < count)
        numbers.append(QString::number(random.bounded(10000000, 99999999)));
    std::shuffle(numbers.begin(), numbers.end(), random);
    // The lookup keys are made outside the timed part, so the bare side measures seeks alone;
    // CheckPhoneList gets the numbers as written.
    QList<QByteArray> entries;
    for (const QString &number : numbers)
        entries.append(LongestEntry(TrimControl(StripDigitSeparators(number)).toString()).toUtf8());

    const double check = medianSeconds(3, [&] { CheckPhoneList(db, numbers); });
    sqlite3 *h = SqliteEngine::handle(db);
    const double bare = medianSeconds(3, [&] {
        sqlite3_stmt *seek = nullptr;
        sqlite3_prepare_v2(h, "SELECT Num FROM TelEntry WHERE Entry = ?", -1, &seek, nullptr);
        for (const QByteArray &entry : entries) {
            bindText(seek, 1, entry);
            // The rows are fetched and dropped: a number held by several rows costs as many steps.
            while (sqlite3_step(seek) == SQLITE_ROW) {
            }
            // A statement that has been stepped refuses a new binding until it is reset.
            sqlite3_reset(seek);
        }
        sqlite3_finalize(seek);
    });
    printFigure("batch_check_ratio", check / bare);
}

// A list from elsewhere: half of it numbers of the register's rows, a mobile one as the network writes it
// ("+7 9…" where the row has "8-9…"), the rest mobile numbers the register lacks; checked also among the
// rows holding each number in international form, and by the typed rule only.
void batchCheckNormalisedFigure(BenchContext &c)
{
    Database &db = c.large.db();
    // The length is fixed whatever the register's size; with fewer than 5,000 rows there, the
    // filler makes up more than half.
    constexpr qint64 count = 10000;
    QStringList numbers;
    {
        QSqlQuery query = db.prepare(u"SELECT Teleph FROM Agenstvo ORDER BY random() LIMIT ?"_s);
        db.execPrepared(query, {count / 2});
        while (query.next()) {
            const QString number = query.value(0).toString().split(u',').first().split(u'.').first().trimmed();
            // "8-912 3456789" loses its first two characters and becomes "+7 912 3456789"; other
            // numbers stay as they are.
            numbers.append(number.startsWith(u"8-9"_s) ? u"+7 "_s + number.mid(2) : number);
        }
    }
    QRandomGenerator random(11);
    while (numbers.size() < count)
        numbers.append(u"+79"_s + QString::number(random.bounded(100000000, 999999999)));
    std::shuffle(numbers.begin(), numbers.end(), random);

    // Both checks get the same numbers on the same register, so the ratio shows what matching any
    // form adds to the typed key alone.
    const double anyForm = medianSeconds(3, [&] { CheckPhoneList(db, numbers, nullptr, NumberMatching::AnyForm); });
    const double typed = medianSeconds(3, [&] { CheckPhoneList(db, numbers, nullptr, NumberMatching::TypedKey); });
    printFigure("batch_check_normalised_ratio", anyForm / typed);
}

// Both copies are synced to disk before they count as made.
void backupFigure(BenchContext &c)
{
    Database &db = c.large.db();
    const QString folder = Backups::folder(db);
    // Removes the whole backup folder with all that is in it, so that no timed backup finds an
    // earlier one there.
    const auto clear = [&] { QDir(folder).removeRecursively(); };
    const double backup = medianSeconds(3, [&] { Backups::make(db, Backups::Reason::Daily); }, clear);
    const QString copy = QDir(c.large.path()).filePath(u"copied.sqlite"_s);
    // execute() waits for its command to end, so the time covers both the copying and the sync.
    const double cp = medianSeconds(3, [&] {
        QProcess::execute(u"cp"_s, {db.filePath(), copy});
        QProcess::execute(u"sync"_s, {copy});
    }, [&] { QFile::remove(copy); });
    printFigure("backup_ratio", backup / cp);
    if (qEnvironmentVariableIsSet("AGV_BENCH_DETAIL")) {
        // What the backup cost when SQLite's online backup API copied the file page by page.
        const double pages = medianSeconds(3, [&] {
            sqlite3 *target = nullptr;
            sqlite3_open(QFile::encodeName(copy).constData(), &target);
            // Without a rollback journal on the target, the time is that of copying pages and not
            // of journalling them.
            sqlite3_exec(target, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
            sqlite3_backup *step = sqlite3_backup_init(target, "main", SqliteEngine::handle(db), "main");
            // SQLITE_OK means that pages remain, so each step copies up to 4,096 more; SQLITE_DONE
            // ends the loop.
            while (sqlite3_backup_step(step, 4096) == SQLITE_OK) {
            }
            // The backup has to be finished first, as sqlite3_close refuses a connection that
            // still has one open.
            sqlite3_backup_finish(step);
            sqlite3_close(target);
            QProcess::execute(u"sync"_s, {copy});
        }, [&] { QFile::remove(copy); });
        std::printf("# backup %.3f s, cp and sync %.3f s; page by page through the backup API %.3f s (ratio %.3f)\n",
                    backup, cp, pages, pages / cp);
    }
    QFile::remove(copy);
    clear();
}

} // namespace

// The import fills registers of its own; the other three figures work on the shared large one.
static const bool registered = registerFigures(90, [](BenchContext &c) {
    importFigure(c);
    batchCheckFigure(c);
    batchCheckNormalisedFigure(c);
    backupFigure(c);
});
