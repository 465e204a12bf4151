#pragma once
#include "core/ServiceGroup.h"

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class Chore;
class ObjOwner;
class PlaybackController;
class PropertySet;
class String;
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

    // --- One chore agent played on an agent outside a chore instance (a camera's chore) ---
    // The agent instance of the loaded chore's agent named `choreAgentName` (else "default", else
    // the first) for the agent under the controller, hung on the owner under the empty name (an
    // earlier one there is deleted first). Answers its animation, which lives while the instance
    // does; null (nothing hung) when the chore has no agents.
    virtual Animation* CreateChoreAgentAnimation(const Handle<Chore>& chore, ObjOwner& owner, Agent* agent,
                                                 const String& choreAgentName, PlaybackController* controller) {
        return nullptr;
    }
    // Deletes the agent instance hung on the owner under the empty name, if any.
    virtual void DeleteChoreAgentInstance(ObjOwner& owner) {}
};
