#pragma once

#include "store/register/SharedNumbers.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

class Database;
class Progress;

// The lines of the shared numbers' table, one a row holding a number: the number, then the row's phones,
// status and name, read from the register in blocks as a view asks for them.
class SharedNumbersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, PhonesColumn, StatusColumn, NameColumn, ColumnCount };

    SharedNumbersModel(const Database &db, QObject *parent = nullptr);

    static QStringList headers();
    void setNumbers(const QList<SharedNumber> &numbers);
    qint64 numAt(int line) const;
    // Reads the fields of every line's row not read yet; WorkCancelled when `progress` stops it.
    void readAll(Progress *progress);
    // A line's cells; a row removed since shows only its number.
    QStringList cells(int line) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // Reading the rows' fields for a view failed, with the store's message; the lines show no fields then.
    void readFailed(const QString &message);

private:
    struct Line
    {
        QString number;
        qint64 num = 0;
    };

    void read(const QList<qint64> &nums) const;
    // Reads the rows of the lines about `line` not read yet.
    void readAround(int line) const;

    const Database &m_db;
    QList<Line> m_lines;
    mutable QHash<qint64, SharedRow> m_rows; // a row removed since: its Num only
    mutable bool m_failed = false;
};
