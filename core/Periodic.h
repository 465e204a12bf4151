#pragma once
#include "core/ListNode.h"

// The base of objects that want one call per frame without the frame loop knowing their type
// (foot steps, lip sync, path movers, timed text, ...). Construction links the object at the front
// of PeriodicList, destruction unlinks it, so the newest object is updated first. Main thread only.
class Periodic : public ListNode<Periodic, 0> {
public:
    Periodic();
    virtual ~Periodic();

    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    // Once per frame from PeriodicList::UpdateAll. May destroy any periodic, itself included.
    virtual void Update() = 0;
};
