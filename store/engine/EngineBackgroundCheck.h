#pragma once

#include <QStringList>
#include <functional>

// The check of an engine whose opening may trust the database without reading all of it (a file last
// found sound), and read it all afterwards.
class EngineBackgroundCheck
{
public:
    virtual ~EngineBackgroundCheck() = default;

    // Reads the whole database now, without holding the session up, and calls `done` on this thread with
    // what it found wrong (nothing: sound). False, and nothing happens, when the opening read it all.
    virtual bool checkInBackground(std::function<void(const QStringList &)> done) = 0;
};
