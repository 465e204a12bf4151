#pragma once
// What agents and scenes ask of walking (scene folder below walk): the module set-ups of the path
// agent, footsteps and walk animator, the walk animator's part in hiding and showing an agent, and
// the physics moves' stop when every scene closes. The scene folder owns and calls the group; the
// walk folder provides it. Least behaviour: no agent gets a walking module and there is nothing to
// stop. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class PropertySet;
template <class T>
class Handle;

class WalkAgentServices : public ServiceGroup<WalkAgentServices> {
public:
    static constexpr const char* kGroupName = "WalkAgentServices";
    static constexpr const char* kProvider = "walk";

    // The module set-ups: each makes its module only when the agent's set derives from the template.
    virtual void SetUpPathToModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void SetUpFootStepsModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void SetUpWalkAnimatorModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // Every scene is about to close: every physics move stops, telling no one.
    virtual void StopAllPhysicsMoves() {}
    // The agent's hidden state changed (after the agent's own work): its walk animator follows.
    virtual void OnAgentHiddenChanged(Agent* agent, bool hidden) {}
};
