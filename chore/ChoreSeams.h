#pragma once
// What playing chores asks of the folders above it: the mesh's vertex-animation groups (render),
// the agent's movie player (platform), the walk animator's motion reference (walk) and the wrap of
// a blocked agent transform. The chore folder owns and calls these groups; the folders above fill
// them. Least behaviour: there is no such thing, so nothing happens (a group-filtered mesh value is
// not bound; the plain agent transform binds unwrapped). Building an agent's mesh instances goes
// through the animation folder's mesh group. Objects cross opaquely. Main thread only.
#include "core/Map.h"
#include "core/ServiceGroup.h"
#include "core/String.h"
#include "core/Symbol.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;

class ChoreMeshServices : public ServiceGroup<ChoreMeshServices> {
public:
    static constexpr const char* kGroupName = "ChoreMeshServices";
    static constexpr const char* kProvider = "render";

    // When the agent has a mesh render object whose mesh has a vertex animation of that name: true,
    // and sum = over the groups (name, weight w), the animation's membership weight for the group's
    // Symbol (when it has one) × w. False otherwise (the value is then not bound).
    virtual bool SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name, const Map<String, float>& groups,
                                                float& sum) {
        return false;
    }
};

class ChoreMovieServices : public ServiceGroup<ChoreMovieServices> {
public:
    static constexpr const char* kGroupName = "ChoreMovieServices";
    static constexpr const char* kProvider = "platform";

    // The agent's movie player, when it has one, is driven by the controller from now on (counted
    // there). False when the agent has none.
    virtual bool SetMovieController(Agent* agent, PlaybackController* controller) { return false; }
};

class ChoreWalkServices : public ServiceGroup<ChoreWalkServices> {
public:
    static constexpr const char* kGroupName = "ChoreWalkServices";
    static constexpr const char* kProvider = "walk";

    // The agent's walk animator, when it has one, takes the agent's current position as its new
    // reference: its next update measures no movement.
    virtual void ResetMotionReference(Agent* agent) {}
    // The agent's walk animator, when it has one, counts the agent as not moving in its next update
    // (a chore places the agent this frame).
    virtual void SuspendForFrame(Agent* agent) {}
};

class ChoreBlockingServices : public ServiceGroup<ChoreBlockingServices> {
public:
    static constexpr const char* kGroupName = "ChoreBlockingServices";
    static constexpr const char* kProvider = "animation";

    // A new value (flag 0x4000: its mixer entry deletes it) that places the agent transform by the
    // placement track evaluated at the chore controller's time; null when there is no such wrap, and
    // the value binds as it is.
    virtual AnimationValueInterfaceBase* WrapBlockingValue(AnimationValueInterfaceBase* value,
                                                           AnimationValueInterfaceBase* placement,
                                                           PlaybackController* resourceController,
                                                           PlaybackController* choreController) {
        return nullptr;
    }
};

class ChoreDialogServices : public ServiceGroup<ChoreDialogServices> {
public:
    static constexpr const char* kGroupName = "ChoreDialogServices";
    static constexpr const char* kProvider = "dialog";

    // The id of the dialog instance running now (acting requests are filed under it); -1 for none.
    virtual int32_t GetCurrentDialogID() { return -1; }
};
