#pragma once
// The path mover: walks one agent along a WalkPath found over the walk boxes. It is an animation
// with one value of its own, a constant "absoluteNode" Transform of the mover kind, played on the
// agent by a looping path-mover controller so that the agent's Mover writes it into the node; and a
// periodic object that, once per frame, advances a distance along the path at the forward
// animation's own ground speed (sampled on a looping clock of its own, with the walk animator's
// forward controller pinned), turns toward the direction of travel at the walk animator's turn rate
// and stores position and facing in that value. The node takes it in the next frame's mover step.
//
// Object data of the agent's node under the empty name, made by the path-agent script rows. The
// walk animator and path-agent data of the agent are followed weakly: gone, they are skipped. A
// walk ends when the distance reaches the path's length or the length limit (checked at the start
// of an update), when a new walk starts, or on SetPath(null); every end adds the distance walked to
// the agent's "Distance Traveled" key, and an end through a null path kills the path-mover
// controller, which wakes scripts waiting on it. Nothing is allocated per frame. Main thread only.
#include "animation/Animation.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPtr.h"
#include "meta/TypeName.h"
#include "walk/WalkAnimator.h"

#include <cstdint>

class Agent;
class PathTo;
class PlaybackController;
class WalkBoxes;
class WalkPath;

class PathMover : public Animation, public Periodic, public WalkAnimator::ForwardListener {
public:
    static constexpr float kDefaultMaxDistance = 100000.0f;
    static constexpr float kDefaultTurnRate = 12.5f;

    PathMover();
    // The settings, the agent and a copy of the path, with a mover value of its own; no
    // controllers and no forward animation (the copy is idle until it walks).
    PathMover(const PathMover& other);
    PathMover& operator=(const PathMover&) = delete;
    // Leaves the walk animator's listeners, ends the walk (as SetPath(null)), lets the controllers go.
    ~PathMover() override;

    TypeDescription* GetTypeDescription() override;

    // The agent node's path mover, made when absent and asked to; null without a node.
    static PathMover* GetForAgent(Agent* agent, bool create);
    // The walk boxes the agent walks on: its "Walk Animator - Walk Boxes" key when that leads to a
    // loaded object, else its scene's; an empty handle when neither does.
    static Handle<WalkBoxes> FindWalkBoxes(Agent* agent);

    // Binds the agent (nothing when it is bound already): its animation manager, walk animator (as
    // a listener) and path-agent data.
    void SetAgent(Agent* agent);
    // Starts a walk from the node's world position to the target (the nearest reachable point when
    // the target cannot be reached). The path-mover controller, counted for the caller, or null:
    // no walk boxes, pathing disabled, no path or a path of length 0 (a level-2 console line). The
    // walk under way is ended first in every case.
    Ptr<PlaybackController> WalkTo(const Vector3& target);
    // Owned from here; null ends the walk.
    void SetPath(WalkPath* path);
    // The frame's step.
    void Update() override;
    // The path-mover controller exists and is active in its hierarchy.
    bool IsPathing() const;
    void OnForwardAnimationChanged(Animation* animation) override;

    WalkPath* GetPath() const { return mpPath; }
    // The path's length minus the distance walked; 0 without a path.
    float GetDistanceRemaining() const;
    PlaybackController* GetController() const { return mpController.Get(); }
    PlaybackController* GetForwardVelocityController() const { return mpForwardVelocityController.Get(); }
    const Transform& GetMoverTransform() const;
    Agent* GetAgent() const { return mpAgent.Get(); }

    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = kDefaultMaxDistance;

private:
    void UpdateTransformValue();
    void SampleSpeed(float step);
    // "Enable Pathing" and "Max Path Length" as the agent's set holds them now (key changes reach
    // the path-agent data only when the set delivers them).
    void ReadPathKeys(PathTo& pathTo);

    WeakPtr<WalkAnimator> mpWalkAnimator;
    WeakPtr<PathTo> mpPathTo;
    Animation* mpForwardAnimation = nullptr; // compared only; the walk animator keeps it
    Quaternion mTargetFacing;
    SingleValue<Transform>* mpMoverValue = nullptr; // owned through the value list
    Ptr<PlaybackController> mpForwardVelocityController;
    AnimationValueInterfaceBase* mpForwardMotionValue = nullptr;
    float mPathLength = 0.0f; // of mpPath, taken when it is set
};

QV_TYPE_NAME(PathMover, "PathMover");
QV_DECLARE_TYPE_DESCRIPTION(PathMover);
