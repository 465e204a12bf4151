/*
 * Watches an agent's foot nodes and plays a sound when a foot comes down. Property key callbacks
 * feed the settings, the sound list and the foot monitors; Update then measures the monitors each
 * frame and calls PlayStep once if at least one fired. mPlayOrder holds indices into mSounds and
 * mNextOrderIndex walks through them, so the order has to be rebuilt whenever the sound list
 * changes. The agent has to be set before the foot names arrive, because the nodes are looked up
 * through it.
 */
#include "walk/FootSteps.h"

#include "animation/PlaybackController.h"
#include "core/FrameClock.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "walk/PlatformSoundServices.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "walk/WalkAnimator.h"

namespace {

const Symbol kSoundFilesKey("Footsteps - Sound files");
const Symbol kVolumeKey("Footsteps - Volume Adjust");
const Symbol kMinHeightKey("Footsteps - Min Height");
const Symbol kMaxHeightKey("Footsteps - Max Height");
const Symbol kUseWalkAnimatorKey("Footsteps - Use Walk Animator");
const Symbol kPreloadKey("Footsteps - Preload");
const Symbol kFootNodesKey("Footsteps - Foot Nodes");

// Below this scaled step the game counts as paused; below this contribution the agent is not
// really walking.
constexpr float kPausedStep = 0.000001f;
constexpr float kWalkingContribution = 0.9f;

} // namespace

FootSteps::FootSteps() = default;

// The Periodic base is built afresh instead of copied. The position in the play order carries
// over, so the copy goes on with the same next sound.
FootSteps::FootSteps(const FootSteps& other)
    : Periodic(), mpAgent(other.mpAgent), mbUseWalkAnimator(other.mbUseWalkAnimator), mbPreload(other.mbPreload),
      mNextOrderIndex(other.mNextOrderIndex), mVolume(other.mVolume), mMinHeight(other.mMinHeight),
      mMaxHeight(other.mMaxHeight), mPlayOrder(other.mPlayOrder), mFootNodeNames(other.mFootNodeNames),
      mSounds(other.mSounds), mMonitors(other.mMonitors) {}

FootSteps::~FootSteps() {
    // The callbacks point at this object, so they are removed before its members go; otherwise a
    // later key change would call into a destroyed object.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    for (Handle<SoundData>& sound : mSounds) {
        // Only sounds that are already loaded are released; the others are passed over without
        // calling Get on them.
        if (sound.IsLoaded())
            PlatformSoundServices::Get().ReleaseSoundData(sound.Get());
    }
    mMonitors.ClearElements();
    mpAgent = nullptr;
}

void FootSteps::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    // An agent without a node, or one not derived from the template, is left without footsteps.
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    FootSteps* steps = new FootSteps();
    steps->AttachToAgent(agent);
    agent->GetNode()->AddObjData<FootSteps>(steps, Symbol());
}

void FootSteps::AttachToAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    BindKeyCallback<FootSteps, DCArray<Handle<SoundData>>&>(*set, kSoundFilesKey, this, &FootSteps::SetSoundFiles);
    BindKeyCallback<FootSteps, const float&>(*set, kVolumeKey, this, &FootSteps::SetVolume);
    BindKeyCallback(*set, kMinHeightKey, this, &FootSteps::SetMinHeight);
    BindKeyCallback(*set, kMaxHeightKey, this, &FootSteps::SetMaxHeight);
    BindKeyCallback(*set, kUseWalkAnimatorKey, this, &FootSteps::SetUseWalkAnimator);
    BindKeyCallback(*set, kPreloadKey, this, &FootSteps::SetPreload);
    BindKeyCallback<FootSteps, DCArray<String>&>(*set, kFootNodesKey, this, &FootSteps::SetFootNodes);
    // Pushes the current values through the setters just bound. The heights and the foot nodes may
    // arrive in either order: the height setters write to existing monitors, and SetFootNodes
    // copies the stored heights into new ones.
    set->CallAllCallbacks(this);
}

// ---- Keys -------------------------------------------------------------------------------------------

void FootSteps::SetSoundFiles(DCArray<Handle<SoundData>>& sounds) {
    mSounds.Assign(sounds);
    // Passing the current flag again prepares the new list if preloading is already on.
    SetPreload(mbPreload);
    RebuildPlayOrder();
}

void FootSteps::RebuildPlayOrder() {
    mPlayOrder.ClearElements();
    const int32_t count = mSounds.GetSize();
    // Reserves the shortfall in one go: capacity 4 and 10 sounds ask for 6 more.
    if (mPlayOrder.GetCapacity() < count)
        mPlayOrder.Grow(count - mPlayOrder.GetCapacity());
    for (int32_t i = 0; i < count; ++i)
        mPlayOrder.Add(i);
    mNextOrderIndex = 0;
}

void FootSteps::SetPreload(bool preload) {
    mbPreload = preload;
    if (!preload)
        return;
    for (Handle<SoundData>& sound : mSounds) {
        SoundData* data = sound.Get();
        if (!data)
            continue;
        // The load mode is set first so that it is in place when the data is prepared.
        PlatformSoundServices::Get().SetSoundDataLoadMode(data, 1);
        PlatformSoundServices::Get().PrepareSoundData(data);
    }
}

void FootSteps::SetMinHeight(float height) {
    mMinHeight = height;
    // Each monitor carries its own copy of the limit, so existing ones have to be updated along
    // with the member.
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMinHeight = height;
}

void FootSteps::SetMaxHeight(float height) {
    mMaxHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMaxHeight = height;
}

void FootSteps::SetFootNodes(DCArray<String>& names) {
    // The monitors are rebuilt from nothing, so the feet lose their up or down state. A name
    // without a node is skipped; monitor indices therefore need not match name indices.
    mMonitors.ClearElements();
    mFootNodeNames.Assign(names);
    Agent* agent = mpAgent.Get();
    if (!agent)
        return;
    for (const String& name : mFootNodeNames) {
        Ptr<Node> node = agent->FindNode(Symbol(name.c_str()));
        if (!node.Get())
            continue;
        FootStepMonitor* monitor = mMonitors.AddDefault();
        if (!monitor)
            return;
        monitor->mpNode = node;
        // A foot starts as down, so an agent standing on the ground makes no sound at first; the
        // foot has to rise above the upper height before it can fire.
        monitor->mbFootDown = true;
        monitor->mLocalPosition = MeasureFoot(node.Get());
        monitor->mMinHeight = mMinHeight;
        monitor->mMaxHeight = mMaxHeight;
    }
}

// ---- Per frame --------------------------------------------------------------------------------------

Vector3 FootSteps::MeasureFoot(Node* foot) const {
    Node* body = mpAgent.Get() ? mpAgent->GetNode() : nullptr;
    // Without a foot or a body the result is the zero vector, which reads as height 0.
    if (!foot || !body)
        return Vector3();
    const Vector3 footWorld = foot->GetGlobalTransform().mTrans;
    const Transform& frame = body->GetGlobalTransform();
    // The conjugate of a unit quaternion is its inverse, so this moves the offset into the agent's
    // own frame, and y becomes the height above its origin. With an unturned body at y = 2, a foot
    // at y = 2.06 measures 0.06.
    return Vector3::Rotate(footWorld - frame.mTrans, Conjugate(frame.mRot));
}

bool FootSteps::IsStepping() const {
    Agent* agent = mpAgent.Get();
    if (!agent)
        return false;
    const Scene* scene = agent->GetScene();
    const float sceneScale = scene ? scene->GetTimeScale() : 1.0f;
    // The scene's time scale multiplies the frame time, so a scale of 0 counts as paused at any
    // frame rate. An agent without a scene uses scale 1.
    if (FrameClock::GetFrameTime() * sceneScale < kPausedStep)
        return false;
    if (!mbUseWalkAnimator || !agent->GetNode())
        return true;
    WalkAnimator* animator = agent->GetNode()->GetObjData<WalkAnimator>(Symbol(), false);
    // Without an animator there is nothing to ask, so the heights alone decide. An animator
    // without a forward controller, by contrast, counts as not walking.
    if (!animator)
        return true;
    PlaybackController* forward = animator->GetForwardController();
    return forward && forward->GetEffectiveContribution() >= kWalkingContribution;
}

// Two limits keep a foot that hovers near the ground from firing repeatedly. With 0.05 and 0.075,
// the heights 0.08, 0.06, 0.04, 0.06, 0.04 lift the foot at 0.08 and fire at the first 0.04; the
// second 0.04 is silent because 0.06 did not lift it again.
bool FootSteps::UpdateMonitor(FootStepMonitor& monitor) {
    const Vector3 position = MeasureFoot(monitor.mpNode.Get());
    const float height = position.y;
    bool fired = false;
    if (!monitor.mbFootDown && height < monitor.mMinHeight) {
        monitor.mbFootDown = true;
        fired = true;
    } else if (monitor.mbFootDown && height > monitor.mMaxHeight) {
        monitor.mbFootDown = false;
    }
    monitor.mLocalPosition = position;
    return fired;
}

void FootSteps::Update() {
    // While the agent is not stepping, the monitors are not measured and keep their state until it
    // steps again.
    if (mMonitors.IsEmpty() || !IsStepping())
        return;
    bool fired = false;
    // UpdateMonitor stands left of the || so that every foot is measured; the other way round, the
    // first one to fire would skip the rest.
    for (FootStepMonitor& monitor : mMonitors)
        fired = UpdateMonitor(monitor) || fired;
    if (fired)
        PlayStep();
}

void FootSteps::PlayStep() {
    if (mPlayOrder.IsEmpty())
        return;
    // The first step played turns preloading on for good, unless the key sets it off again.
    if (!mbPreload)
        SetPreload(true);
    Handle<SoundData>* chosen = nullptr;
    // Bounds the search when no sound has its object. With three sounds and the next index at 2,
    // the four tries look at 2, then wrap to 0, 1 and 2.
    const int32_t tries = mPlayOrder.GetSize() + 1;
    for (int32_t attempt = 0; attempt < tries && !chosen; ++attempt) {
        if (mNextOrderIndex >= mPlayOrder.GetSize())
            RebuildPlayOrder();
        if (mPlayOrder.IsEmpty())
            return;
        // The index moves on even past a sound without an object, so the next step does not start
        // with it again.
        Handle<SoundData>& sound = mSounds[mPlayOrder[mNextOrderIndex++]];
        if (sound.HasObject())
            chosen = &sound;
    }
    if (!chosen)
        return;
    auto* controller = new PlaybackController();
    if (!controller)
        return;
    controller->SetLength(PlatformSoundServices::Get().GetSoundDataLength(chosen->Get()));
    controller->SetName(Symbol(chosen->GetObjectName().c_str()));
    PlatformSoundServices::Get().AddSoundToController(controller, *chosen);
    // The volume is taken when the step starts; a later key change affects only the steps after
    // it.
    controller->SetContribution(mVolume);
    controller->SetScene(mpAgent.Get() ? mpAgent->GetScene() : nullptr);
    controller->Play();
}

// ---- Descriptions -----------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<FootSteps>::Get() {
    // The static description is filled on the first call; later calls find it initialised and
    // return it as it is.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<FootSteps> builder(sDescription);
    static MemberDescription sAgent;
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(FootSteps, mpAgent), kMemberNotSerialized);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<FootSteps::FootStepMonitor>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members are added, so the description covers the type alone.
    TypeDescriptionBuilder<FootSteps::FootStepMonitor> builder(sDescription);
    return builder.Get();
}
