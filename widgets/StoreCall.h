#pragma once

#include "store/StoreError.h"

#include <QString>
#include <utility>

// Runs a call into the store from a control's own event handler, where no window guard stands between
// it and the event loop: a StoreError goes to `report` instead of escaping. True when nothing failed.
template <typename Call, typename Report>
bool callStore(Call &&call, Report &&report)
{
    try {
        std::forward<Call>(call)();
        return true;
    } catch (const StoreError &error) {
        std::forward<Report>(report)(error.message());
        return false;
    }
}
