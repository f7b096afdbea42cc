#pragma once

#include "store/views/DataView.h"

#include <QList>
#include <QPointer>
#include <initializer_list>

// Holds the controls bound to some views still while a pass moves or re-opens them, so they do not
// redraw on every row; they catch up once when the hold ends, also when the pass fails.
class ControlsHold
{
public:
    explicit ControlsHold(std::initializer_list<DataView *> views)
    {
        for (DataView *view : views) {
            view->disableControls();
            m_views.append(view);
        }
    }
    ~ControlsHold()
    {
        for (const QPointer<DataView> &view : std::as_const(m_views)) {
            if (view)
                view->enableControls();
        }
    }
    ControlsHold(const ControlsHold &) = delete;
    ControlsHold &operator=(const ControlsHold &) = delete;

private:
    QList<QPointer<DataView>> m_views;
};
