#pragma once
#include "core/ServiceGroup.h"

// What the engine's frame asks of walking and movement. Least behaviour: nothing moves. Main
// thread only.
class WalkServices : public ServiceGroup<WalkServices> {
public:
    static constexpr const char* kGroupName = "WalkServices";
    static constexpr const char* kProvider = "walk";

    virtual void UpdateMovers(float frameStep) {}
    virtual void UpdateWalkAnimators(float frameStep) {}
};
