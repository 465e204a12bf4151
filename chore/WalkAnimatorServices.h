#pragma once
// What playing chores asks of the agent's walk animator (walk folder). Least behaviour: no walk
// animator, nothing to tell. Main thread only.
#include "core/ServiceGroup.h"

class Agent;

class WalkAnimatorServices : public ServiceGroup<WalkAnimatorServices> {
public:
    static constexpr const char* kGroupName = "WalkAnimatorServices";
    static constexpr const char* kProvider = "walk";

    // The agent's walk animator, when it has one, takes the agent's current position as its new
    // reference: its next update measures no movement.
    virtual void ResetMotionReference(Agent* agent) {}
    // The agent's walk animator, when it has one, counts the agent as not moving in its next update
    // (a chore places the agent this frame).
    virtual void SuspendForFrame(Agent* agent) {}
};
