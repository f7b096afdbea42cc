#pragma once

#include <functional>
#include <QString>

// What the store refuses `command` with: the message of the StoreError it throws, or, when it throws none,
// "nothing refused: " and `untold`, so that a check of the message fails saying what went untold.
QString refusalOf(const std::function<void()> &command, const char *untold);
