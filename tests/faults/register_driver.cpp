// A second program on a register directory, for the fault tests: runs one store operation on command,
// telling on stdout when it starts and when it is done, so a test can kill it, lock against it, or run
// it under another user.
#include "SingleSaves.h"

#include "store/Database.h"
#include "store/lists/ListImport.h"
#include "store/register/PhoneKeys.h"
#include "store/PhoneRules.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/Statement.h"
#include "store/StoreError.h"
#include "store/views/TableView.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sayResult(const char *what, bool ok)
{
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
}

void refreshKeys(Database &db)
{
    TableView table(db, u"Agenstvo"_s);
    table.open();
    say("started");
    RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
}

void search(Database &db, const QString &typed)
{
    TableView table(db, u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(db, FixedStatement::SelectionQuery);
    selection.open();
    say("started");
    MarkPhoneMatches(typed, table, selection);
}

// Writes every copy in the scratch table back over the register row it was taken from.
void writeBack(Database &db)
{
    TableView table(db, u"Agenstvo"_s);
    TableView scratch(db, u"TempSelect"_s);
    table.open();
    scratch.open();
    say("started");
    Database::Transaction transaction(db);
    for (scratch.first(); !scratch.eof(); scratch.next()) {
        if (!table.locateId(scratch.field(u"NumOld"_s)))
            throw StoreError(u"no row "_s + scratch.field(u"NumOld"_s));
        table.edit();
        table.setField(u"Teleph"_s, scratch.field(u"Teleph2"_s));
        table.setField(u"Status"_s, scratch.field(u"Status2"_s));
        table.setField(u"Name"_s, scratch.field(u"Name2"_s));
        table.setField(u"Address"_s, scratch.field(u"AddressMemo2"_s));
        table.setField(u"TelNoSpase"_s, scratch.field(u"TelNoSpase2"_s));
        table.post();
    }
    transaction.commit();
}

// Saves the register's rows one at a time through a view, each its own commit, as an operator edits them:
// the i-th writes SingleSaves' values over its row, or deletes it, the next row still there if
// that one is gone. Each is told before it begins ("begin I NUM") and once the store acknowledged it.
void saveRows(Database &db, qint64 count)
{
    TableView table(db, u"Agenstvo"_s);
    table.open();
    const qint64 rows = table.recordCount();
    say("started");
    for (qint64 i = 1; i <= count; ++i) {
        qint64 num = SingleSaves::rowOf(i, rows);
        while (!table.locateId(QString::number(num)))
            num = num % rows + 1;
        std::printf("begin %lld %lld\n", static_cast<long long>(i), static_cast<long long>(num));
        std::fflush(stdout);
        if (SingleSaves::deletes(i)) {
            table.remove();
        } else {
            table.edit();
            table.setField(u"Name"_s, SingleSaves::nameOf(i));
            table.setField(u"Address"_s, SingleSaves::addressOf(i));
            table.post();
        }
        std::printf("acknowledged %lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

// Imports a semicolon-separated UTF-8 file with a header, columns in the register's order, adding its
// likely duplicates too.
void importList(Database &db, const QString &path)
{
    const ImportRequest request{path, {"UTF-8", ';', true}, {0, 1, 2, 3}, true, {}};
    say("started");
    const ImportReport report = ImportList(db, request);
    std::printf("added %lld\n", static_cast<long long>(report.added));
}

// Holds a lock of the file for a while: the write lock, as another program saving would, or a read
// transaction, as another program reading would (the sqlite3 shell in the middle of a query).
int holdLock(const QString &directory, int milliseconds, bool reading)
{
    sqlite3 *db = nullptr;
    const QByteArray path = (directory + u'/' + QString::fromUtf16(Database::fileName)).toUtf8();
    const char *begin = reading ? "BEGIN; SELECT count(*) FROM Agenstvo" : "BEGIN IMMEDIATE";
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "lock: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    say("started");
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

template <typename Action>
bool raisesStoreError(Action action)
{
    try {
        action();
    } catch (const StoreError &error) {
        std::fprintf(stderr, "refused: %s\n", error.what());
        return true;
    }
    return false;
}

// Everything a user can do on a register they may not write: reading works, every write is refused
// with the store's error and leaves the views usable.
void readOnlyTour(Database &db, const QString &typed)
{
    say("started");
    sayResult("opened read-only", db.isReadOnly());
    TableView table(db, u"Agenstvo"_s);
    table.open();
    QueryView selection(db, FixedStatement::SelectionQuery);
    selection.open();
    const qint64 rows = table.recordCount();
    table.setIndexName(u"NamePos"_s);
    table.last();
    const QString lastName = table.field(u"Name"_s);
    table.first();
    sayResult("browse", rows > 0 && !lastName.isEmpty() && table.moveBy(2) == 2);

    // The search still finds the rows: the file cannot take the marks, so this session keeps them.
    table.setReadOnly(true);
    const QString key = TrimControl(StripDigitSeparators(typed)).toString();
    qint64 holders = 0;
    for (const ViewRow &row : table.rowsFrom({}, int(rows), true))
        holders += MatchPhoneList(TrimControl(row.values.value(table.fieldIndex(u"TelNoSpase"_s))), key) ? 1 : 0;
    const bool searched = !raisesStoreError([&] { MarkPhoneMatches(typed, table, selection); });
    sayResult("search marks the rows in memory", searched && holders > 0 && selection.recordCount() == holders);
    sayResult("clearing marks in memory", !raisesStoreError([&] {
                  Statement(db, FixedStatement::ClearMarks).run();
                  selection.close();
                  selection.open();
              }) && selection.isEmpty());
    sayResult("views usable after search", table.isOpen() && table.isReadOnly() && selection.isOpen() &&
                                               table.recordCount() == rows && !table.eof());
    table.setReadOnly(false);
    table.setIndexName(QString());
    table.first();
    sayResult("edit refused", raisesStoreError([&] {
                  table.edit();
                  table.setField(u"Name"_s, u"changed"_s);
                  table.post();
              }));
    table.cancel();
    sayResult("insert refused", raisesStoreError([&] {
                  table.append();
                  table.setField(u"Name"_s, u"new"_s);
                  table.post();
              }));
    table.cancel();
    sayResult("delete refused", raisesStoreError([&] { table.remove(); }));
    sayResult("key pass refused", raisesStoreError([&] {
                  RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
              }));
    sayResult("fixed statement refused", raisesStoreError([&] { Statement(db, FixedStatement::EmptyScratch).run(); }));
    sayResult("views usable after writes", table.isOpen() && table.recordCount() == rows &&
                                                table.locateId(u"1"_s) && table.field(u"Num"_s) == u"1"_s);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: register_driver DIR keys|search TEXT|writeback|saves COUNT|import FILE|hold MS|read MS|readonly TEXT\n",
                   stderr);
        return 2;
    }
    const QString directory = args[1];
    const QString command = args[2];
    const QString argument = args.value(3);
    try {
        if (command == u"hold"_s || command == u"read"_s)
            return holdLock(directory, argument.toInt(), command == u"read"_s);
        Database db(directory);
        if (command == u"keys"_s)
            refreshKeys(db);
        else if (command == u"search"_s)
            search(db, argument);
        else if (command == u"writeback"_s)
            writeBack(db);
        else if (command == u"saves"_s)
            saveRows(db, argument.toLongLong());
        else if (command == u"import"_s)
            importList(db, argument);
        else if (command == u"readonly"_s)
            readOnlyTour(db, argument);
        else
            return 2;
        // Asked to, the driver stays with the register open after its operation saved, until it is killed
        // there: a kill right after the commit, whatever the machine's speed.
        if (qEnvironmentVariableIsSet("AGV_DRIVER_WAIT_AFTER_SAVE")) {
            say("saved");
            for (;;)
                QThread::sleep(60);
        }
    } catch (const StoreError &error) {
        std::fprintf(stderr, "StoreError: %s\n", error.what());
        return 1;
    }
    say("done");
    return 0;
}
