#pragma once
// The agent's mover: object data of the agent's node under the empty name that lets animations move
// the agent as a whole. Transform values played on the agent reach it through the animation manager
// and go into one of three mixers: "absoluteNode" into the absolute layer, or the overlay layer for
// values flagged kAnimValueTransientTarget; "relativeNode" into the relative layer, a velocity in the
// agent's own axes whose mixer skips entries under a paused root controller. Each update adds the
// relative motion of the step to the base transform, re-bases on the node when someone else moved
// it (dropping that motion), blends the absolute layer into the base, lays the overlay over a copy
// of it and writes the result into the node's local transform when it differs, so a node at rest
// is never invalidated.
//
// Every mover sits on one global list, walked by UpdateAll. A controller whose values were added is
// held until it ends; its end takes its values out of both layers. Main thread only.
#include "animation/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class Node;

class Mover : public ListNode<Mover, 0> {
public:
    enum MoverFlags : uint32_t {
        eHasCamera = 0x1,       // the agent's node had camera data when bound
        eHasWalkAnimator = 0x2, // the agent had a walk animator with a forward animation (never cleared)
        eDisabled = 0x4,        // updates write nothing
    };

    // Unbound, identity transforms, no layers; appended to the global list.
    Mover();
    // The flags, agent and transforms; no layers and no controllers. Joins the list.
    Mover(const Mover& other);
    Mover& operator=(const Mover&) = delete;
    // Takes every controller's values out, lets the layers go and leaves the list.
    ~Mover();

    // The mover of the agent's node, made when absent and asked to; null without a node.
    static Mover* GetForAgent(Agent* agent, bool create);

    void SetAgent(Agent* agent);
    // Holds the controller and hears of its end (once per controller).
    void AddController(PlaybackController* controller);
    // An "absoluteNode" Transform value goes to the absolute layer, or with kAnimValueTransientTarget
    // to the overlay layer; a "relativeNode" Transform value to the relative layer; any other value
    // is ignored.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Takes the controller's values out of both layers and lets the controller go.
    void RemoveController(PlaybackController* controller);

    // The frame's step: nothing when disabled. A step of 0 (an immediate update outside the frame,
    // the navigation camera's) only re-bases, blends the absolute layers and writes, so relative
    // motion is never applied twice in a frame. Otherwise the step is scaled by the global time
    // scale (which the frame step already holds once) and the scene's; a scaled step of 0 does
    // nothing at all.
    void Update(float step);
    static void UpdateAll(float step);
    static LinkedList<Mover, 0>& GetList();

    int32_t GetControllerCount() const { return int32_t(mControllers.size()); }
    AnimationMixerBase* GetAbsoluteLayer() const { return mpAbsolute.Get(); }
    AnimationMixerBase* GetOverlayLayer() const { return mpOverlay.Get(); }
    AnimationMixerBase* GetRelativeLayer() const { return mpRelative.Get(); }
    const Transform& GetLastWritten() const { return mLastWritten; }

    uint32_t mFlags = 0;
    Ptr<Agent> mpAgent;

private:
    void ApplyRelative(float step, const Quaternion& localRot);
    void ApplyLayers(Node* node);

    Transform mLastWritten;
    Transform mBase;
    Ptr<AnimationMixerBase> mpAbsolute;
    Ptr<AnimationMixerBase> mpOverlay;
    Ptr<AnimationMixerBase> mpRelative;
    Set<Ptr<PlaybackController>> mControllers;
};

QV_TYPE_NAME(Mover, "Mover");
QV_DECLARE_TYPE_DESCRIPTION(Mover);
