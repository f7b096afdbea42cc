#pragma once

#include "store/FixedStatement.h"

#include <QHash>
#include <QObject>
#include <QVariant>

class Database;

// One fixed statement that changes the register, with its named parameters (only PARNUM exists).
class Statement : public QObject
{
    Q_OBJECT
public:
    Statement(Database &db, FixedStatement statement, QObject *parent = nullptr);

    FixedStatement statement() const { return m_statement; }
    void setParam(const QString &name, qint64 value); // StoreError for a name the statement lacks
    void run();                                       // StoreError on failure; returns when it is final

private:
    void clearMarks();

    Database &m_db;
    FixedStatement m_statement;
    QHash<QString, QVariant> m_params;
};
