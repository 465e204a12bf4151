#pragma once
#include "core/ServiceGroup.h"

// What the engine's frame and reset ask of chores and acting. Least behaviour: nothing plays.
// Main thread only.
class ChoreServices : public ServiceGroup<ChoreServices> {
public:
    static constexpr const char* kGroupName = "ChoreServices";
    static constexpr const char* kProvider = "chore";

    virtual void UpdateChoreInstances() {}
    virtual void ResetPaletteClassMonitors() {}
};
