#pragma once

#include "store/history/RowHistory.h"

#include <QAbstractTableModel>

// The lines of a register row's history (RowHistory::versionsOf), newest first: how each came to be, its
// time and writer, and its values, those that differ from the version before marked.
class RowHistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        VersionColumn,
        StateColumn,
        TimeColumn,
        ByColumn,
        PhonesColumn,
        StatusColumn,
        NameColumn,
        AddressColumn,
        ColumnCount
    };

    explicit RowHistoryModel(QObject *parent = nullptr);

    static QStringList headers();
    // A stored text on one line of a cell: line ends and other control characters made visible.
    static QString cellText(const QString &value);
    static QString timeText(const QDateTime &at);
    static QString stateText(const HistoryVersion &line);

    void setLines(const QList<HistoryVersion> &lines);
    const QList<HistoryVersion> &lines() const { return m_lines; }
    // The row was in the register when its history was read, at this version.
    bool hasCurrent() const;
    qint64 currentVersion() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The full text of a cell; a marker line (deleted, brought back) shows no values.
    QString fullText(const HistoryVersion &line, int column) const;
    bool isChanged(const HistoryVersion &line, int column) const;

    QList<HistoryVersion> m_lines;
};
