#pragma once
// What the animation manager asks of the agent's mover (walk folder). Least behaviour: there is no
// mover, so its values are dropped. Objects cross opaquely. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;

class WalkMoverServices : public ServiceGroup<WalkMoverServices> {
public:
    static constexpr const char* kGroupName = "WalkMoverServices";
    static constexpr const char* kProvider = "walk";

    // The agent's mover, made when absent, bound to the agent and, given one, holding the controller
    // until it ends. False when there is no mover to be had.
    virtual bool AttachMover(Agent* agent, PlaybackController* controller) { return false; }
    // A mover-transform value for the agent's mover (the mover keeps only those it can mix).
    virtual void AddMoverValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {}
    // Writes the agent's mover layers into its node now (the frame's step aside).
    virtual void UpdateMover(Agent* agent) {}
};
