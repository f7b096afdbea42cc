#pragma once

#include <QList>
#include <QStringList>
#include <QVariantList>

class Database;

// What a statement reads, as texts, in the order it gives the rows: the values of its first column, or
// every row whole.
QStringList columnValues(Database &db, const QString &sql, const QVariantList &params = {});
QList<QStringList> rowValues(Database &db, const QString &sql);
