#pragma once
// A playing chore. Chore::CreateInstance hangs a ChoreInst on the chore's controller (object data
// under the empty name), binds each chore agent by name (after remapping) to an agent of the world
// and makes one ChoreAgentInst per bound agent. Each enabled resource of a chore agent gets a child
// controller of the chore's controller; its "time", "contribution" and "additive" control tracks
// drive that controller every frame (UpdateAll), and the played object hands its values to the agent
// instance (AddAnimatedValue), which mixes them per name, type and kind in its own mixers and binds
// those to the agent through the agent's animation manager.
//
// Lifetimes: an instance holds its chore locked and its controller counted until the controller
// ends; the end takes the instance off the live list, and the instance dies with the controller's
// object data (or by DeleteInstance). An agent instance counts the chore controller and its
// resource controllers until the end, which ends the resources. Main thread only.
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPtr.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstddef>
#include <cstdint>

class Agent;
class Chore;
class ChoreAgent;
class ChoreAgentInst;
class ChoreInst;
class ChoreResource;
class MemberDescription;
class Skeleton;
class SkeletonInstance;

// The record every eMetaOpAddToChoreInst receives.
struct ChoreSetUpContext {
    ChoreAgentInst* mpAgentInst = nullptr;       // the instance the values go to
    ChoreAgentInst* mpNestedAgentInst = nullptr; // a nested chore's agent instance passing values on
    ChoreResource* mpResource = nullptr;
    PlaybackController* mpController = nullptr;              // the resource's controller
    AnimationValueInterfaceBase* mpTimeTrack = nullptr;      // the control "time" track, or null
    AnimationValueInterfaceBase* mpPlacementTrack = nullptr; // "absoluteNode" of kind 7, or null
};

// A resource controller driven by one control track (a block of the shared 32-byte pool).
struct ChoreSyncValue : ListNode<ChoreSyncValue, 0> {
    ChoreSyncValue(PlaybackController* controller, AnimationValueInterfaceBase* track)
        : mpController(controller), mpTrack(track) {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpTrack; // owned by the chore's control animation
};

// A weight made by the resource-group filter, kept while the agent instance lives (a block of the
// shared 32-byte pool). One weight points at mWeight; a per-bone one at its own zero-padded array.
struct ChoreGroupWeight : ListNode<ChoreGroupWeight, 0> {
    ChoreGroupWeight() = default;
    ChoreGroupWeight(const ChoreGroupWeight&) = delete;
    ChoreGroupWeight& operator=(const ChoreGroupWeight&) = delete;
    ~ChoreGroupWeight();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Per-bone weights: count raised to a multiple of 4, the tail 0. False when out of memory.
    bool AllocateBones(int32_t count);

    float* mpWeights = &mWeight;
    float mWeight = 0.0f;
};

// A resource controller of an agent instance (a block of the shared 32-byte pool). It ends with
// the chore's controller and follows its activity, through the agent instance's callbacks, which
// handle the resources first.
struct ChoreResourceRecord : ListNode<ChoreResourceRecord, 0> {
    explicit ChoreResourceRecord(PlaybackController* controller) : mpController(controller) {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    Ptr<PlaybackController> mpController;
};

class ChoreAgentInst : public ListNode<ChoreAgentInst, 0> {
public:
    ChoreAgentInst();
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    // Drops the controller, the tracks, the group weights, the skeleton lock and the mixers.
    ~ChoreAgentInst();

    // Stores both; a scene's agent gets a camera layer named after the chore; a skeleton's agent
    // lends its skeleton to the group filter.
    void SetAgent(ChoreAgent* choreAgent, Agent* agent);
    // Moves the end and activation callbacks to the new controller (null: none) and applies the
    // tracks at its driving time. The end ends every resource controller first; an activation
    // change sets each one's activity to the controller's.
    void SetController(PlaybackController* controller);
    // Each track evaluated at t: time → SetTimePercent, contribution → SetContribution, additive →
    // SetAdditiveMix(1 - v).
    void ApplySyncValues(float time);
    // Binds one value of a played object to the agent through the mixers; false when it is skipped
    // (a control track, a filtered value, a type without a mixer), and the caller keeps it.
    bool AddAnimatedValue(const ChoreSetUpContext& context, AnimationValueInterfaceBase* value);

    void OnControllerEnd(PlaybackController* controller);
    void OnActivationChanged(PlaybackController* controller);

    // The resource set-up under the chore controller: one child controller per enabled resource.
    void SetUpResources(PlaybackController* choreController);

    // The owner's chore, or for an instance made alone (Chore::CreateAgentInstance) its own.
    Chore* GetChore() const;
    ChoreAgent* GetChoreAgent() const { return mpChoreAgent.Get(); }
    Agent* GetAgent() const { return mpAgent.Get(); }
    ChoreInst* GetOwner() const { return mpOwner; }
    PlaybackController* GetController() const { return mpController.Get(); }
    Animation& GetMixers() { return mMixers; }
    // Every look-at mixed into the value of that name (either list of its mixer) limits its turn to
    // that constraint entry (-1: to all of them). Answers how many look-ats were told.
    int32_t ForceLookAtConstraint(const Symbol& valueName, int32_t constraint);
    Skeleton* GetSkeleton() const;
    int32_t GetTimeTrackCount() const { return mTimeTracks.GetCount(); }
    int32_t GetContributionTrackCount() const { return mContributionTracks.GetCount(); }
    int32_t GetAdditiveTrackCount() const { return mAdditiveTracks.GetCount(); }
    int32_t GetGroupWeightCount() const { return mGroupWeights.GetCount(); }
    // The resource controllers, in set-up order (none after the end).
    int32_t GetResourceControllerCount() const { return mResources.GetCount(); }
    PlaybackController* GetResourceController(int32_t index) const;

private:
    friend class Chore;
    friend class ChoreInst;

    // The group filter: true to bind, with the weight pointer (null: the shared 1.0 table).
    bool FilterByGroups(const ChoreSetUpContext& context, AnimationValueInterfaceBase* value, const float*& weight);
    void AttachOnActivation(bool active);
    void FreeTracks();
    void EndResources();

    Animation mMixers;
    ChoreInst* mpOwner = nullptr;
    Ptr<ChoreAgent> mpChoreAgent;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    // The agent's skeleton instance, which keeps its skeleton locked while it lives.
    WeakPtr<SkeletonInstance> mpSkeletonInstance;
    LinkedList<ChoreSyncValue, 0> mTimeTracks;
    LinkedList<ChoreSyncValue, 0> mContributionTracks;
    LinkedList<ChoreSyncValue, 0> mAdditiveTracks;
    LinkedList<ChoreGroupWeight, 0> mGroupWeights;
    LinkedList<ChoreResourceRecord, 0> mResources;
    int32_t mCameraLayerOwner = 0; // non-zero while a camera layer of this instance exists
    String mCameraLayerName;
    // An instance made alone keeps its chore locked while it lives.
    HandleLock<Chore> mhOwnChore;
};

class ChoreInst : public ListNode<ChoreInst, 0> {
public:
    // Appended to the live list.
    ChoreInst();
    ChoreInst(const ChoreInst&) = delete;
    ChoreInst& operator=(const ChoreInst&) = delete;
    // Kills a controller it still holds (and purges), deletes the agent instances, leaves the live
    // list, unlocks the chore.
    ~ChoreInst();

    // Takes the instance off its controller's object data, then deletes it.
    static void DeleteInstance(ChoreInst* instance);
    // The instance hung on the controller, or null.
    static ChoreInst* FindForController(PlaybackController* controller);

    // Unlocks the old chore, locks the new one.
    void SetChore(HandleObjectInfo* record);
    void SetController(PlaybackController* controller);
    void BindAgents(const Map<String, String>& remap);
    ChoreAgentInst* AddAgentInst(ChoreAgent* choreAgent, Agent* agent);

    // The first agent instance of that agent (null: the first without one), or null.
    ChoreAgentInst* FindAgentInst(Agent* agent) const;
    ChoreAgentInst* FindAgentInstByAgentName(const String& name) const;
    // The agent a chore agent was bound to, or the given name when it was not bound.
    String GetBoundAgentName(const String& choreAgentName) const;

    void OnControllerEnd(PlaybackController* controller);

    Chore* GetChore() const;
    PlaybackController* GetController() const { return mpController.Get(); }
    const LinkedList<ChoreAgentInst, 0>& GetAgentInsts() const { return mAgentInsts; }
    bool IsLive() const { return mbLive; }

    // Every frame: the tracks of each agent instance of every live instance whose controller is
    // active in its hierarchy.
    static void UpdateAll();
    static LinkedList<ChoreInst, 0>& GetList();

    // eMetaOpAddToChoreInst of Chore: the chore played as a resource of another chore.
    static int32_t MetaAddToChoreInst(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData);

    // Makes the instance on the controller (steps shared with a nested chore): object data, chore
    // lock, controller. Null when the chore has no resource record.
    static ChoreInst* Create(Chore* chore, PlaybackController* controller);

private:
    void LeaveLiveList();

    HandleLock<Chore> mhChore;
    Ptr<PlaybackController> mpController;
    PlaybackController* mpHost = nullptr; // whose object data holds this (it deletes this on dying)
    Map<String, String> mBoundAgentNames;
    LinkedList<ChoreAgentInst, 0> mAgentInsts;
    bool mbLive = false;
};

QV_TYPE_NAME(ChoreInst, "ChoreInst");
QV_DECLARE_TYPE_DESCRIPTION(ChoreInst);
QV_TYPE_NAME(ChoreAgentInst, "ChoreAgentInst");
QV_DECLARE_TYPE_DESCRIPTION(ChoreAgentInst);

// eMetaOpAddToChoreInst of Animation: the animation's values on a chore agent instance (node transforms of
// one animation gathered into one skeleton-pose value).
int32_t AnimationSetUpForChoreAgent(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
