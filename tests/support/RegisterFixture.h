#pragma once

#include "store/Database.h"
#include "store/TableView.h"

#include <QTemporaryDir>
#include <memory>

// A fresh register in its own temporary alias directory.
class RegisterFixture
{
public:
    RegisterFixture();

    QString path() const { return m_dir.path(); }
    Database &db() { return *m_db; }
    void reopen(); // closes and opens the database again, as a new run of the program would

    // Adds a register row as the register window stores it, with `key` in place of the phone key when
    // given; returns its Num.
    qint64 addRow(const QString &phones, const QString &status, const QString &name, const QString &address = {},
                  const QString &key = {});
    // One field of a register row read straight from the file, bypassing every view.
    QString stored(qint64 num, const QString &column);
    qint64 count(const QString &table);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};
