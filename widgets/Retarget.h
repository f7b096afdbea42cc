#pragma once

#include <QObject>
#include <QPointer>

// Points bound at target, dropping what receiver had connected to the one before. False when bound
// already pointed at target: there is nothing to connect or show anew.
template <typename Target>
bool retarget(QPointer<Target> &bound, Target *target, const QObject *receiver)
{
    if (bound == target)
        return false;
    if (bound)
        QObject::disconnect(bound.data(), nullptr, receiver, nullptr);
    bound = target;
    return true;
}
