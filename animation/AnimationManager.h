#pragma once
// The animation manager of an agent: object data of the agent's node under the empty name that
// binds played animations to the agent. ApplyAnimation hands each value of an animation to the
// target its value kind names: the skeleton instance (posed, not yet fed), the mover and the mesh
// (through the target seams), or a property key, which the manager mixes itself with one mixer per
// key and writes once per frame into the agent's runtime set, or into its transient set for values
// flagged kAnimValueTransientTarget. When a controller ends, its values leave every target; a
// transient key that nothing drives any more is removed, a runtime key keeps its last value.
//
// Every manager sits on one global list, walked by UpdateAll. Main thread only.
#include "animation/PlaybackController.h"
#include "core/IntrusiveSetHook.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>
#include <vector>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class ComputedValueBase;
class PropertySet;
class RenderObject_Mesh;

class AnimationManager : public ListNode<AnimationManager, 0> {
public:
    // Targets of ApplyAnimation and parts refreshed by Update; no other bit is looked at.
    enum AnimTarget : uint32_t {
        eAnimTargetSkeleton = 0x1,   // kinds 3 and 8; Update poses the skeleton
        eAnimTargetMover = 0x2,      // kind 4
        eAnimTargetMesh = 0x4,       // kinds 0x10 to 0x1F and 0x40 to 0x60
        eAnimTargetProperties = 0x8, // kind 5
    };
    static constexpr uint32_t kAllTargets = ~0u;

    // One animated property key: its name and the mixer of its value type (owned). A record stays
    // until the manager dies; between controllers its mixer is empty.
    struct TagPropertyValueTree;
    struct AnimatedPropertyValue : IntrusiveSetHook<TagPropertyValueTree, true> {
        AnimatedPropertyValue(const Symbol& name, AnimationMixerBase* mixer);
        ~AnimatedPropertyValue();
        AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
        AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;

        Symbol mName;
        Ptr<AnimationMixerBase> mpMixer;
        // The computed value the mixer is evaluated into, kept from frame to frame (owned) and made
        // again when the key's type changes.
        ComputedValueBase* mpComputed = nullptr;
        TypeDescription* mpComputedType = nullptr;
        bool mbWarned = false; // one warning per key for a value that cannot be written
    };
    // Keys in the order of their hashes as unsigned numbers, each once.
    struct PropertyValueKey {
        using type = uint64_t;
        uint64_t operator()(const AnimatedPropertyValue& value) const { return value.mName.mCrc64; }
    };
    class PropertyValueTree; // AnimationManager.cpp

    // Empty, without agent, appended to the global list.
    AnimationManager();
    // Copies the agent, the animation-set prefixes and the controllers (counted again); joins the
    // list with no animated keys and no end callbacks of its own.
    AnimationManager(const AnimationManager& other);
    AnimationManager& operator=(const AnimationManager&) = delete;
    // Stops and kills its controllers (their end callbacks take the values out of every target),
    // then frees the keys' mixers and leaves the list.
    ~AnimationManager();

    // The manager of the agent's node, made when absent and asked to; its agent is set to this one.
    // Null for a null agent or one without a node.
    static AnimationManager* GetForAgent(Agent* agent, bool create);

    // Plays the animation on the agent under the controller for the targets of the flags; values
    // flagged kAnimValueStyleIdle go to the agent's style whatever the flags. The controller is held
    // until it ends; its end takes the values out again. The animation is not counted here: its
    // holder (the cache through the controller's lock, or the caller) keeps it while it plays. Null
    // arguments or no agent: nothing.
    void ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t flags);
    // The animation and, for each prefix of the animation set, the resource named by the prefix and
    // the part of the animation's resource name from its first '_' on, when it loads; each found
    // one is locked by the controller. Names pass the resource name rule and reach only the cache.
    void CollectAnimationSet(PlaybackController* controller, Animation* animation, std::vector<Animation*>& animations);

    // Brings the parts of the flags up to date: the skeleton's pose (not for a hidden agent), the
    // mesh's animated values, the animated property keys.
    void Update(uint32_t flags);
    static void UpdateAll(uint32_t flags);

    // The first held controller (by identity) with that name, counted for the caller; null when none.
    Ptr<PlaybackController> FindController(const Symbol& name) const;
    // The end callback: takes the controller's values out of every target and lets it go.
    void OnControllerEnd(PlaybackController* controller);

    int32_t GetControllerCount() const { return int32_t(mpControllers.size()); }
    // The record of a key, or null (transient: the tree of the transient set).
    const AnimatedPropertyValue* FindPropertyValue(const Symbol& key, bool transient) const;
    int32_t GetPropertyValueCount(bool transient) const;

    static LinkedList<AnimationManager, 0>& GetList();

    Ptr<Agent> mpAgent;
    Set<String> mAnimationSet;
    Set<Ptr<PlaybackController>> mpControllers;

private:
    void AddPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value, RenderObject_Mesh* mesh);
    void WarnMissingSet(const char* what);
    void ApplyPropertyValues(PropertySet* target, PropertySet* lookup, PropertyValueTree& tree);
    static void ApplyKey(PropertySet* target, AnimatedPropertyValue& record, TypeDescription* type, const void* result);
    void ReleaseControllers();
    static void DestroyTree(PropertyValueTree& tree);

    // Built with the manager where the tree is known (AnimationManager.cpp).
    IntrusiveSetRoom<PropertyValueTree, 3> mRuntimePropertyValues;
    IntrusiveSetRoom<PropertyValueTree, 3> mTransientPropertyValues;
    bool mbWarnedMissingSet = false; // one warning per manager for an agent without its sets
};

QV_TYPE_NAME(AnimationManager, "AnimationManager");
QV_DECLARE_TYPE_DESCRIPTION(AnimationManager);
