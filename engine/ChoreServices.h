#pragma once
#include "core/ServiceGroup.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
template <class T>
class Handle;

// What the engine's frame and reset ask of chores and acting. Least behaviour: nothing plays.
// Main thread only.
class ChoreServices : public ServiceGroup<ChoreServices> {
public:
    static constexpr const char* kGroupName = "ChoreServices";
    static constexpr const char* kProvider = "chore";

    virtual void UpdateChoreInstances() {}
    virtual void ResetPaletteClassMonitors() {}

    // --- The agent's acting style ---
    // The module set-up of "module_style.prop".
    virtual void SetUpStyleModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // A value flagged as a style idle, applied under the controller: false when refused.
    virtual bool OnStyleValueApplied(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {
        return false;
    }
    // One of the agent's animation-manager controllers ended.
    virtual void OnStyleControllerEnded(Agent* agent, PlaybackController* controller) {}
};
