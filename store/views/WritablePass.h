#pragma once

#include "store/StoreError.h"
#include "store/views/DataView.h"

// Makes a read-only view writable for one pass that saves rows through it, and read-only again when the
// pass is over, whatever fails on the way: a row the store refused is dropped, never saved on closing.
class WritablePass
{
public:
    explicit WritablePass(DataView &view) : m_view(view) { m_view.reopen(false); }
    ~WritablePass()
    {
        if (m_finished)
            return;
        try {
            if (m_view.isEditing())
                m_view.cancel();
            m_view.reopen(true);
        } catch (const StoreError &) {
        }
    }
    WritablePass(const WritablePass &) = delete;
    WritablePass &operator=(const WritablePass &) = delete;

    // The pass succeeded: the view goes back to read-only, and a failure to do so is raised.
    void finish()
    {
        m_finished = true;
        m_view.reopen(true);
    }

private:
    DataView &m_view;
    bool m_finished = false;
};
