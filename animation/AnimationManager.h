#pragma once
// The animation manager of an agent: object data of its root node that plays animations on the
// agent. Each applied animation is bound with its controller and a mask of value kinds; every update
// computes the values of the animations whose controllers are active and puts them on the agent:
// agent-transform values (kind 4) become the agent's world transform, float property-key values
// (kind 5) are mixed into the key of the value's name by their contribution. Managers and the agent
// meet through a sink, since the agent's folder comes after this one. Every manager is on one
// global list. Main thread only.
#include "core/ListNode.h"
#include "scene/NavCamAnimationServices.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>
#include <vector>

class Animation;
class PlaybackController;
class PropertySet;


class AnimationManager : public ListNode<AnimationManager, 0> {
public:
    // Update flags.
    static constexpr int32_t kUpdateSkeleton = 1;
    static constexpr int32_t kUpdateMesh = 4;
    static constexpr int32_t kUpdateControllers = 8;

    AnimationManager();
    // Lets its animations and controllers go.
    ~AnimationManager();
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;

    void SetAgentSink(const AnimationAgentSink& sink) { mSink = sink; }
    const AnimationAgentSink& GetAgentSink() const { return mSink; }

    // Binds the animation under the controller for the value kinds of the mask (bit k for kind k);
    // both are held (counted) until RemoveAnimation or the manager's end. Binding the same pair again
    // only replaces the mask.
    void ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t kindMask);
    // Unbinds every binding of the animation.
    void RemoveAnimation(Animation* animation);
    int32_t GetAnimationCount() const { return int32_t(mBindings.size()); }

    // Puts the values of the bindings whose controllers are active on the agent, in binding order.
    // Flags 0 do nothing; any other flag word brings the whole pose up to date.
    void Update(int32_t flags);
    static void UpdateAll(int32_t flags);
    static LinkedList<AnimationManager, 0>& GetList();

private:
    struct Binding {
        PlaybackController* mpController;
        Ptr<Animation> mpAnimation;
        uint32_t mKindMask;
    };

    void ApplyBinding(const Binding& binding);

    AnimationAgentSink mSink;
    std::vector<Binding> mBindings;
};

QV_TYPE_NAME(AnimationManager, "AnimationManager");
QV_DECLARE_TYPE_DESCRIPTION(AnimationManager);
