#pragma once

#include <QString>

// Long work of the store (the first start of a big register, an import, a batch check) reports how far it
// has come and learns whether the operator asked to stop. Stopped work fails with WorkCancelled and leaves
// the register as it was.
class Progress
{
public:
    virtual ~Progress() = default;
    // Work of `total` steps begins, named in the operator's words.
    virtual void begin(const QString &what, qint64 total) = 0;
    // `done` of the steps are done; false when the operator asked to stop.
    virtual bool advance(qint64 done) = 0;
};
