#pragma once

#include "store/history/RowHistory.h"

#include <QAbstractTableModel>

// The register rows deleted and not brought back (RowHistory::deletedRows), newest first, with when and by
// whom each was deleted and its values then.
class DeletedRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, ByColumn, PhonesColumn, StatusColumn, NameColumn, AddressColumn, ColumnCount };

    explicit DeletedRowsModel(QObject *parent = nullptr);

    static QStringList headers();
    void setRows(const QList<DeletedRow> &rows);
    // The row of a line; none (entry 0) past the list.
    DeletedRow rowAt(int line) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString fullText(int line, int column) const;

    QList<DeletedRow> m_rows;
};
