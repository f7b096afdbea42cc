#pragma once

#include "widgets/Guard.h"

#include <utility>

// Runs a call into the store from a control's own event handler, where no window guard stands between
// it and the event loop: any exception goes to `report` with the text the guard would show, instead of
// escaping. True when nothing failed.
template <typename Call, typename Report> bool callStore(Call &&call, Report &&report)
{
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        std::forward<Report>(report)(caughtFailureMessage());
        return false;
    }
}
