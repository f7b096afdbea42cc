#pragma once

#include <QObject>
#include <QPointer>

class DataView;

// Feeds one view to the data-aware controls bound to it. Swapping the view (or re-binding a control to
// another source) is how a window changes what its controls show.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(DataView *view, QObject *parent = nullptr);

    DataView *view() const;
    void setView(DataView *view);

signals:
    void viewChanged(); // another view (or none) now feeds the controls
    void currentChanged();
    void stateChanged();
    void contentChanged();
    void commitRequested(); // the view is about to commit its pending edit: hand over what is typed

private:
    QPointer<DataView> m_view;
};
