/*
 * Checks whether a server database holds a usable register and measures it. fullCheck() opens a
 * short-lived connection and hands a query on it to checkServerRegister(), which fills one
 * FullCheck in order: tables and fields, then indexes, then row count and size. A failed statement
 * ends the run as Unreadable and a missing table or field as NotRegister, while an invalid index
 * is noted and the run goes on.
 */
#include "store/engine/server/PostgresEngine.h"

#include "store/Database.h"
#include "store/engine/server/PostgresEngineDetail.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace serverengine;

namespace {

// The checks of a register on the server, reading only, on a connection of the check's own.
void checkServerRegister(QSqlQuery &query, FullCheck &check, int lockTimeoutMs)
{
    const auto failed = [&] {
        check.verdict = FullCheck::Verdict::Unreadable;
        check.problems.append(describeQuery(query, lockTimeoutMs));
    };
    if (!query.exec(u"SET default_transaction_read_only = on"_s)) {
        failed();
        return;
    }
    for (const QString &table : {u"Agenstvo"_s, u"stat"_s}) {
        // to_regclass() gives NULL for an unknown table instead of an error, so a missing table
        // shows up below as an empty column list.
        if (!query.prepare(u"SELECT lower(attname) FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                           "AND NOT attisdropped"_s)) {
            failed();
            return;
        }
        query.bindValue(0, table.toLower());
        if (!query.exec()) {
            failed();
            return;
        }
        QStringList columns;
        while (query.next())
            columns.append(query.value(0).toString());
        if (columns.isEmpty()) {
            check.verdict = FullCheck::Verdict::NotRegister;
            check.problems.append(u"В базе данных нет таблицы %1: это не база данных агентства."_s.arg(table));
            return;
        }
        // Missing fields are gathered over both tables before the run stops, so one check names
        // them all; a missing table stops it at once.
        for (const QString &field : Schema::find(table)->fields) {
            if (!columns.contains(field.toLower())) {
                check.verdict = FullCheck::Verdict::NotRegister;
                check.problems.append(u"В таблице %1 нет поля %2."_s.arg(table, field));
            }
        }
    }
    if (!check.problems.isEmpty())
        return;
    // An index whose build was interrupted is left invalid: the server no longer keeps it.
    if (!query.exec(u"SELECT indexrelid::regclass::text FROM pg_index WHERE indrelid IN "
                    "(to_regclass('agenstvo'), to_regclass('stat')) AND NOT (indisvalid AND indisready)"_s)) {
        failed();
        return;
    }
    // No verdict is set here: the last line derives it from the list, so one invalid index gives
    // Damaged with the rows and bytes still filled in.
    while (query.next())
        check.problems.append(u"Индекс %1 на сервере недействителен: его нужно построить заново (REINDEX)."_s.arg(
            query.value(0).toString()));
    if (!query.exec(u"SELECT (SELECT count(*) FROM Agenstvo), pg_total_relation_size('agenstvo') + "
                    "pg_total_relation_size('stat')"_s) ||
        !query.next()) {
        failed();
        return;
    }
    check.rows = query.value(0).toLongLong();
    check.bytes = query.value(1).toLongLong();
    check.verdict = check.problems.isEmpty() ? FullCheck::Verdict::Sound : FullCheck::Verdict::Damaged;
}

} // namespace

FullCheck PostgresEngine::fullCheck() const
{
    FullCheck check;
    check.onServer = true;
    check.location = m_location;
    // A fresh name for each run, since addDatabase() replaces a connection already registered
    // under the same name.
    const QString name = u"check-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(driverName(), name);
        setUp(connection, m_connectionString);
        if (!connection.open()) {
            check.verdict = FullCheck::Verdict::Unreadable;
            check.problems.append(refusalOf(connection.lastError()));
        } else {
            const QString reached = locationOf(connection);
            if (!reached.isEmpty())
                check.location = reached;
            QSqlQuery query(connection);
            checkServerRegister(query, check, m_options.busyTimeoutMs);
            // Lets go of the query's result before its connection is closed.
            query = QSqlQuery();
        }
        connection.close();
    }
    // Must stay outside the block above: Qt wants no QSqlDatabase or QSqlQuery still using the
    // connection when it is removed.
    QSqlDatabase::removeDatabase(name);
    return check;
}
