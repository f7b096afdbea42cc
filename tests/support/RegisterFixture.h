#pragma once

#include "store/Database.h"
#include "store/register/RegisterRow.h"
#include "store/views/TableView.h"

#include <functional>
#include <memory>
#include <QTemporaryDir>

// A fresh register in its own temporary alias directory: the SQLite file there, or with AGV_TEST_ENGINE set
// to postgresql a fresh schema on the test server (ServerRegister).
class RegisterFixture
{
public:
    RegisterFixture();
    ~RegisterFixture();

    QString path() const { return m_dir.path(); }
    Database &db() { return *m_db; }
    void reopen(); // closes and opens the database again, as a new run of the program would

    // Adds a register row as the register window stores it, with `key` in place of the phone key when
    // given; returns its Num.
    qint64 addRow(const QString &phones, const QString &status, const QString &name, const QString &address = {},
                  const QString &key = {});
    // Adds the rows `row` makes of 0 to count - 1 in one transaction, each stored as addRow stores it;
    // returns their Nums in order.
    QList<qint64> addRows(int count, const std::function<RegisterRow(int)> &row);
    // One field of a register row read straight from the file, bypassing every view.
    QString stored(qint64 num, const QString &column);
    qint64 count(const QString &table);

    // The register is on the test server, where each session keeps its own search marks.
    bool onServer() const { return !m_schema.isEmpty(); }
    // A row's mark as this session sees it: the stored Sel where the rows keep the marks, else "1" for a
    // row the session's search marked and "0" for any other.
    QString mark(qint64 num);
    // What mark() reads for a row that no search marked and no clearing reached: null in the rows' Sel,
    // "0" for a session's marks.
    // Marks exactly these rows, as a search would.
    void setMarks(const QList<qint64> &nums);
    QString neverMarked() const { return onServer() ? QStringLiteral("0") : QStringLiteral("<null>"); }
    // A trigger that makes the store refuse a save: before `event` ("INSERT", "UPDATE", "UPDATE OF Sel")
    // on `table`, when `condition` (SQL both engines read, over NEW) holds, fails with `message`.
    void refuse(const QString &name, const QString &table, const QString &event, const QString &condition,
                const QString &message);
    // Runs SQL (statements separated by ';') as another program would, through a connection of its own
    // that has nothing of the store's: the sqlite3 library on the file, or a plain server session.
    void runAsAnotherProgram(const QString &sql);
    void dropRefusal(const QString &name, const QString &table);

private:
    QTemporaryDir m_dir;
    QString m_schema;
    std::unique_ptr<Database> m_db;
};
