/*
 * Relays the signals of one replaceable view, so listeners stay connected to this object while the
 * view behind it changes.
 */
#include "widgets/DataSource.h"

#include "store/views/DataView.h"
#include "widgets/Retarget.h"

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::DataSource(DataView *view, QObject *parent) : QObject(parent)
{
    setView(view);
}

DataView *DataSource::view() const
{
    return m_view;
}

void DataSource::setView(DataView *view)
{
    if (!retarget(m_view, view, this))
        return;
    if (view) {
        connect(view, &DataView::currentChanged, this, &DataSource::currentChanged);
        connect(view, &DataView::stateChanged, this, &DataSource::stateChanged);
        connect(view, &DataView::contentChanged, this, &DataSource::contentChanged);
        connect(view, &DataView::commitRequested, this, &DataSource::commitRequested);
        // When destroyed arrives, only the QObject part of the view is left, so listeners must get
        // null from view() before viewChanged makes them read again.
        connect(view, &QObject::destroyed, this, [this] {
            m_view = nullptr;
            emit viewChanged();
        });
    }
    emit viewChanged();
}
