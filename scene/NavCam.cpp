/*
 * Steers a camera agent by writing a position, rotation and field of view into an animation of its
 * own, which a controller plays on the agent. SetAgent makes that controller, runs the property
 * callbacks that fill the settings, then applies the animation. Each frame UpdateAll leads through
 * Update to ComputePose, which resolves the target, drives the controller, finds the pose the mode
 * wants, eases towards it and publishes the result. In the tracking modes FindTrackTime first
 * searches the camera animation for its best time. Between frames mbResetPending asks for a fresh
 * pose and mbMoving keeps the easing going until it settles.
 */
#include "scene/NavCam.h"

#include "scene/AnimationNavCamServices.h"
#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/FrameClock.h"
#include "core/PoolTable.h"
#include "core/Symbol.h"
#include "engine/Application.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <cmath>
#include <cstring>

namespace {

// The cameras the default constructor made. They link themselves in and unlink in the destructor;
// a copied camera is not added.
NavCam::List sNavCams;

const Symbol kModeKey("NavCam - Mode");
const Symbol kHomePositionKey("NavCam - Home Position");
const Symbol kTriggerHorizontalKey("NavCam - Trigger Horizontal Percentage");
const Symbol kTriggerVerticalKey("NavCam - Trigger Vertical Percentage");
const Symbol kTargetAgentKey("NavCam - Target Agent");
const Symbol kTargetAgentNodeKey("NavCam - Target Agent Node");
const Symbol kTargetOffsetKey("NavCam - Target Offset");
const Symbol kOrbitOffsetKey("NavCam - Orbit Offset");
const Symbol kOrbitMinKey("NavCam - Orbit Min");
const Symbol kOrbitMaxKey("NavCam - Orbit Max");
const Symbol kAnimationKey("NavCam - Animation");
const Symbol kAnimationTimeKey("NavCam - Animation Time");
const Symbol kAnimationMinTimeKey("NavCam - Animation Min Time");
const Symbol kAnimationMaxTimeKey("NavCam - Animation Max Time");
const Symbol kDampenKey("NavCam - Dampen");
const Symbol kLockedKey("NavCam - Locked");
const Symbol kInterestingAgentsKey("NavCam - Interesting Agents");
const Symbol kResetOnActivateKey("NavCam - Reset on Activate");
const Symbol kOrbitRelativeKey("NavCam - Orbit Relative");
const Symbol kConversationAgentKey("NavCam - Dynamic Conversation Reference Agent");
const Symbol kConversationDistanceKey("NavCam - Dynamic Conversation Distance");
const Symbol kAlwaysActiveKey("NavCam - Always Active");

// Used twice: to name the value in the camera's own animation, and to find the matching one in a
// camera animation.
const Symbol kTransformValueName("absoluteNode");
const Symbol kFOVValueName("Field of View");

constexpr float kRadiansToDegrees = 57.29578f;
// An animated field of view moves this share of the way each frame after the eased step, and
// counts as settled within this many degrees of the camera's.
constexpr float kAnimatedFOVEase = 0.9f;
constexpr float kFOVSettledDegrees = 0.6f;
// The track search begins with this step in seconds and divides it by ten as long as the result
// stays above kFinestStep.
constexpr float kCoarseStep = 0.1f;
constexpr float kFinestStep = 1e-4f;
// Stands in for the depth of a point behind the camera. Squared it adds 1e12, so such a sample
// loses to a sample in front unless that one is about a million units off the axis.
constexpr float kBehindCamera = -1000000.0f;

AnimationNavCamServices& Services() { return AnimationNavCamServices::Get(); }

float ClampComponent(float value, float lower, float upper) {
    // The upper bound is applied last and wins when the bounds are crossed: 5 between 10 and 3
    // gives 3. A NaN fails both comparisons and comes back unchanged.
    const float raised = value < lower ? lower : value;
    return raised > upper ? upper : raised;
}

// Moves by the fraction k of the way from a to b.
Vector3 Approach(const Vector3& a, const Vector3& b, float k) { return a + (b - a) * k; }

// Vector3::Rotate(v, Conjugate(q)), inline: the track search does one per sample.
inline Vector3 RotateByInverse(const Vector3& v, const Quaternion& q) {
    // Negating the vector part inverts a unit quaternion, so q has to be normalised. For a quarter
    // turn about +y, q is (0, 0.707, 0, 0.707) and v = (1, 0, 0) gives t = (0, 0, 1.414); the sum
    // is (0, 0, 1), so a point on world +x lies straight ahead.
    const Vector3 axis{-q.x, -q.y, -q.z};
    const Vector3 t = Cross(axis, v) * 2.0f;
    return v + t * q.w + Cross(axis, t);
}

// The view volume in camera space (looking along +z): inward side-plane normals and the clips.
struct ViewVolume {
    // Each normal points into the volume and each plane passes through the camera, so a point is
    // inside a plane when its dot product with the normal is not negative.
    Vector3 mSides[4];
    float mNear = 0.0f;
    float mFar = 0.0f;

    ViewVolume(float hfov, float vfov, float nearClip, float farClip) : mNear(nearClip), mFar(farClip) {
        // The angles are in radians. Half of each is used because the planes lie on either side of
        // the view axis.
        const float ch = std::cos(hfov * 0.5f), sh = std::sin(hfov * 0.5f);
        const float cv = std::cos(vfov * 0.5f), sv = std::sin(vfov * 0.5f);
        mSides[0] = {-ch, 0.0f, sh}; // (-1, 0, 0) turned by +hfov/2 about +y
        mSides[1] = {ch, 0.0f, sh};  // (1, 0, 0) turned by -hfov/2 about +y
        mSides[2] = {0.0f, -cv, sv}; // (0, -1, 0) turned by +vfov/2 about -x
        mSides[3] = {0.0f, cv, sv};  // (0, 1, 0) turned by -vfov/2 about -x
    }

    bool Contains(const Vector3& c) const {
        // Points exactly on a clip plane or a side plane count as inside. With a horizontal view
        // of 90 degrees, (3, 0, 4) passes the first side with 0.707 * (4 - 3), while (5, 0, 4)
        // fails it with 0.707 * (4 - 5).
        if (c.z - mNear < 0.0f || -c.z + mFar < 0.0f)
            return false;
        for (const Vector3& n : mSides) {
            if (Dot(n, c) < 0.0f)
                return false;
        }
        return true;
    }
};

// One track search: samples the camera animation and keeps the best times.
struct TrackSearch {
    // The search keeps its state across passes: a finer pass can only improve on the best time
    // found so far, never lose it.
    AnimationNavCamServices& mServices;
    PlaybackController* mpController;
    AnimationValueInterfaceBase* mpValue;
    const Transform* mpParent; // the camera agent's parent node's world transform, or null
    ViewVolume mVolume;
    Vector3 mTarget;
    // Squared distances; the bests start at the square of the no-sample value.
    double mBestAny = double(NavCam::kNoTrackTime) * NavCam::kNoTrackTime;
    // Still holding the no-sample value after a pass means that nothing was accepted;
    // FindTrackTime tests the inside time for exactly that.
    float mBestAnyTime = NavCam::kNoTrackTime;
    double mBestInside = double(NavCam::kNoTrackTime) * NavCam::kNoTrackTime;
    float mBestInsideTime = NavCam::kNoTrackTime;

    void Sample(float t) {
        Transform sample;
        mServices.SampleTransformAt(mpController, mpValue, t, sample);
        Quaternion rot = sample.mRot;
        Vector3 pos = sample.mTrans;
        if (mpParent) {
            // The sample is relative to the parent node, so it is put into world space before the
            // target, a world point, is compared with it.
            pos = mpParent->mTrans + Vector3::Rotate(pos, mpParent->mRot);
            rot = mpParent->mRot * rot;
        }
        const Vector3 c = RotateByInverse(mTarget - pos, rot);
        // Squared, in double: the order is the distances' order, and the penalty for a point behind
        // the camera would otherwise swamp the off-axis part, so that every such sample would tie.
        const double z = c.z > 0.0f ? 0.0 : double(kBehindCamera);
        // Depth in front of the camera costs nothing; only the distance from the view axis counts.
        // A target at (3, 4, 10) in camera space scores 25, and one at (3, 4, -10) scores 25 +
        // 1e12.
        const double e = double(c.x) * c.x + double(c.y) * c.y + z * z;
        // The strict comparison lets the first sampled time win a tie, and a NaN score is never
        // taken.
        if (e < mBestAny) {
            mBestAny = e;
            mBestAnyTime = t;
        }
        // Kept apart from the overall best, because a sample that has the target in view is
        // preferred even when another one scores lower.
        if (e < mBestInside && mVolume.Contains(c)) {
            mBestInside = e;
            mBestInsideTime = t;
        }
    }

    // Samples from `from` while t < `to`. A pass also ends once the step no longer moves t (a huge
    // window would otherwise never end).
    void Pass(float from, float to, float step) {
        for (float t = from; t < to;) {
            Sample(t);
            const float next = t + step;
            // At large t a small step is lost in float rounding and t + step equals t. The negated
            // test also stops on NaN.
            if (!(next > t))
                break;
            t = next;
        }
    }
};

} // namespace

// ---- Life ---------------------------------------------------------------------------------------------

NavCam::List& NavCam::GetList() { return sNavCams; }

void* NavCam::operator new(size_t size) noexcept {
    // A member added to the class changes its size, and the pool's constant has to change with it
    // or the build stops here.
    static_assert(sizeof(NavCam) == size_t(kPoolElementSizeNavCam), "pool element size");
    // The operator is noexcept, so a null block makes the new expression yield null without
    // running the constructor.
    return PoolTable::Get(ePoolNavCam).Alloc(size, "NavCam");
}

void NavCam::operator delete(void* block) noexcept {
    // A camera deleted after the pool table has gone must not touch it, so its block is left
    // alone.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolNavCam).Free(block);
}

NavCam::NavCam() {
    // Comes first because the values made here are written to by SetAgent and by the animation
    // calls.
    MakeOwnAnimation();
    sNavCams.PushBack(this);
    mbInList = true;
}

NavCam::NavCam(const NavCam& other)
    : WeakPointerID(other), ListNode<NavCam, 0>(other), ObjOwner(other), mMode(other.mMode), mHomePos(other.mHomePos),
      mTargetAgentName(other.mTargetAgentName), mTargetNodeName(other.mTargetNodeName),
      mTargetOffset(other.mTargetOffset), mInterestingAgents(other.mInterestingAgents),
      mbAlwaysActive(other.mbAlwaysActive), mbResetOnActivate(other.mbResetOnActivate),
      mAnimationTime(other.mAnimationTime), mAnimationMinTime(other.mAnimationMinTime),
      mAnimationMaxTime(other.mAnimationMaxTime), mHorizontalTriggerPercentage(other.mHorizontalTriggerPercentage),
      mVerticalTriggerPercentage(other.mVerticalTriggerPercentage), mDampenValue(other.mDampenValue),
      mbLocked(other.mbLocked), mMinMoveAmount(other.mMinMoveAmount), mMinRotateAmount(other.mMinRotateAmount),
      mOrbitPos(other.mOrbitPos), mOrbitMax(other.mOrbitMax), mOrbitMin(other.mOrbitMin),
      mbOrbitRelative(other.mbOrbitRelative), mDynamicConversationAgentName(other.mDynamicConversationAgentName),
      mDynamicConversationDistance(other.mDynamicConversationDistance), mOrbitFlags(other.mOrbitFlags),
      mPendingOrbitPos(other.mPendingOrbitPos) {
    // The copy takes the settings but gets its own animation and values, so two cameras never
    // publish into the same ones. It is not bound to an agent by this constructor.
    MakeOwnAnimation();
}

NavCam::~NavCam() {
    mpTarget.Reset();
    // The order matters: the camera animation and its chore instance go before the pair they came
    // from. SetAgent(nullptr) then releases the controller, and only after that does the camera
    // give up its own animation, which the controller was playing.
    ClearAnimation();
    Services().ReleasePair(mpNavCamAnim);
    mpNavCamAnim = nullptr;
    SetAgent(nullptr);
    if (mbInList) {
        sNavCams.Remove(this);
        mbInList = false;
    }
    if (mpOwnAnimation)
        Services().ModifyAnimationRefCount(mpOwnAnimation, -1);
    mpOwnAnimation = nullptr;
    mpTransformValue = mpFOVValue = nullptr;
}

void NavCam::MakeOwnAnimation() {
    AnimationNavCamServices& services = Services();
    // The camera holds one count on this animation until the destructor gives it back. The two
    // values belong to the animation and are never deleted separately.
    mpOwnAnimation = services.CreateAnimation();
    mpTransformValue = services.AddConstantTransformValue(mpOwnAnimation, kTransformValueName, 4);
    // Contributes only while a camera animation carries a field of view.
    mpFOVValue = services.AddContributionFloatValue(mpOwnAnimation, kFOVValueName, 5, 0.0f);
}

void NavCam::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    // The agent must derive from both the navigation camera template and the camera template;
    // otherwise nothing is made.
    if (!AgentDerivesFromTemplate(agent, moduleTemplate) ||
        !AgentDerivesFromTemplate(agent, GetAgentModuleTemplate(eModuleCamera)))
        return;
    Node* root = agent->GetNode();
    if (!root)
        return;
    Services().EnsureAgentAnimation(*root, agent);
    NavCam* camera = root->AddObjData<NavCam>(new NavCam(), Symbol());
    // Binding comes after the object is on the node, so the callbacks that SetAgent runs find a
    // camera that is already in place.
    if (camera)
        camera->SetAgent(agent);
}

void NavCam::SetAgent(Agent* agent) {
    AnimationNavCamServices& services = Services();
    // A new agent brings its own bounds, so both must arrive again before an orbit offset is
    // clamped.
    mOrbitFlags = 0;
    if (mpController) {
        services.ReleaseController(mpController);
        mpController = nullptr;
    }
    // The controller's end took the camera's values off the old agent.
    if (Agent* old = mpAgent.Get()) {
        if (PropertySet* set = old->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = agent;
    mpRootNode = nullptr;
    mpCamera = nullptr;
    if (!agent || !agent->GetNode())
        return;
    Node* root = agent->GetNode();
    mpRootNode = root;
    mpCamera = root->GetObjData<Camera>(Symbol(), false);

    const String name = agent->GetName() + " - Internal NavCam controller";
    // Made before the key callbacks run, since several of them, such as SetAnimationTime and
    // SetAnimation, pass it on.
    mpController = services.CreateController(Symbol(name.c_str()));
    // Starts from where the node already is, so applying the animation does not make the camera
    // jump before the first pose is computed.
    services.SetTransformValue(mpTransformValue, root->GetGlobalTransform());
    if (mpAnimFOVValue && mpCamera)
        services.SetFloatValue(mpFOVValue, mpCamera->GetHFOV());

    if (PropertySet* set = agent->GetProps()) {
        RegisterKeyCallbacks(*set);
        // Runs each bound setter once with the values the set already holds; registering alone
        // waits for a change.
        set->CallAllCallbacks(this);
    }
    // A key callback may have rebound or dropped the agent.
    if (mpAgent.Get() != agent)
        return;
    services.EnsureAgentAnimation(*root, agent);
    // Applied last, when the settings are in and the published values hold a sensible start.
    services.ApplyAnimation(*root, mpController, mpOwnAnimation);
}

void NavCam::RegisterKeyCallbacks(PropertySet& set) {
    // Each binding ties one key to one setter, with this camera as the owner; SetAgent uses that
    // owner to remove them all at once. The type given must match the setter's parameter.
    BindKeyCallback<NavCam, EnumMode>(set, kModeKey, this, &NavCam::SetMode);
    BindKeyCallback<NavCam, const Vector3&>(set, kHomePositionKey, this, &NavCam::SetHomePos);
    BindKeyCallback<NavCam, float>(set, kTriggerHorizontalKey, this, &NavCam::SetHorizontalTriggerPercentage);
    BindKeyCallback<NavCam, float>(set, kTriggerVerticalKey, this, &NavCam::SetVerticalTriggerPercentage);
    BindKeyCallback<NavCam, const String&>(set, kTargetAgentKey, this, &NavCam::SetTargetAgentName);
    BindKeyCallback<NavCam, const String&>(set, kTargetAgentNodeKey, this, &NavCam::SetTargetNodeName);
    BindKeyCallback<NavCam, const Vector3&>(set, kTargetOffsetKey, this, &NavCam::SetTargetOffset);
    BindKeyCallback<NavCam, const AnimOrChore&>(set, kAnimationKey, this, &NavCam::SetAnimation);
    BindKeyCallback<NavCam, float>(set, kAnimationTimeKey, this, &NavCam::SetAnimationTime);
    BindKeyCallback<NavCam, float>(set, kAnimationMinTimeKey, this, &NavCam::SetAnimationMinTime);
    BindKeyCallback<NavCam, float>(set, kAnimationMaxTimeKey, this, &NavCam::SetAnimationMaxTime);
    BindKeyCallback<NavCam, float>(set, kDampenKey, this, &NavCam::SetDampen);
    BindKeyCallback<NavCam, bool>(set, kLockedKey, this, &NavCam::SetLocked);
    BindKeyCallback<NavCam, DCArray<String>&>(set, kInterestingAgentsKey, this, &NavCam::SetInterestingAgents);
    BindKeyCallback<NavCam, bool>(set, kResetOnActivateKey, this, &NavCam::SetResetOnActivate);
    BindKeyCallback<NavCam, bool>(set, kOrbitRelativeKey, this, &NavCam::SetOrbitRelative);
    BindKeyCallback<NavCam, String>(set, kConversationAgentKey, this, &NavCam::SetDynamicConversationAgentName);
    BindKeyCallback<NavCam, float>(set, kConversationDistanceKey, this, &NavCam::SetDynamicConversationDistance);
    BindKeyCallback<NavCam, const bool&>(set, kAlwaysActiveKey, this, &NavCam::SetAlwaysActive);
    // The offset comes after its bounds, so that values already present clamp at once.
    BindKeyCallback<NavCam, Polar&>(set, kOrbitOffsetKey, this, &NavCam::SetOrbitOffset);
    BindKeyCallback<NavCam, Polar&>(set, kOrbitMinKey, this, &NavCam::SetOrbitMin);
    BindKeyCallback<NavCam, Polar&>(set, kOrbitMaxKey, this, &NavCam::SetOrbitMax);
}

// ---- Key callbacks ------------------------------------------------------------------------------------

void NavCam::SetTargetAgentName(const String& name) {
    mTargetAgentName = name;
    // The name is only stored here. The lookup waits for the next pose, so the agent may be
    // created after the property is set.
    mbTargetResolved = false;
}

void NavCam::SetTargetNodeName(const String& name) {
    mTargetNodeName = name;
    mbTargetResolved = false;
}

Polar NavCam::ClampOrbit(const Polar& offset) const {
    // Each component is limited on its own: a radius of 12 with bounds 2 and 10 becomes 10,
    // whatever the two angles are.
    return {ClampComponent(offset.mR, mOrbitMin.mR, mOrbitMax.mR),
            ClampComponent(offset.mTheta, mOrbitMin.mTheta, mOrbitMax.mTheta),
            ClampComponent(offset.mPhi, mOrbitMin.mPhi, mOrbitMax.mPhi)};
}

void NavCam::SetOrbitOffset(Polar& offset) {
    // Until both bounds are known there is nothing valid to clamp against, so the offset waits in
    // mPendingOrbitPos and Update takes it up once the second bound has arrived.
    if ((mOrbitFlags & (kOrbitMinSet | kOrbitMaxSet)) != (kOrbitMinSet | kOrbitMaxSet)) {
        mPendingOrbitPos = offset;
        return;
    }
    mOrbitPos = ClampOrbit(offset);
    // Tells Update that the offset is dealt with, so a stale pending one does not overwrite it.
    mOrbitFlags |= kOrbitClamped;
}

void NavCam::SetOrbitMin(Polar& bound) {
    mOrbitMin = bound;
    // Setting a bound does not touch mOrbitPos; an offset already clamped keeps its value until
    // the next one comes in.
    mOrbitFlags |= kOrbitMinSet;
}

void NavCam::SetOrbitMax(Polar& bound) {
    mOrbitMax = bound;
    mOrbitFlags |= kOrbitMaxSet;
}

void NavCam::SetAnimationTime(float time) {
    const float length = Services().GetControllerLength(mpController);
    // The time is held between 0 and the controller's length: with a length of 2.5, a time of 3
    // becomes 2.5 and -1 becomes 0. The minimum and maximum times are applied later, in
    // DriveController.
    float t = time < 0.0f ? 0.0f : time;
    if (t >= length)
        t = length;
    mAnimationTime = t;
    Services().SetControllerTime(mpController, t);
}

void NavCam::SetInterestingAgents(DCArray<String>& names) { mInterestingAgents = names; }

// The old chore agent instance goes before the old pair's lock, the new pair is locked before its
// animation is taken.
void NavCam::SetAnimation(const AnimOrChore& pair) {
    AnimationNavCamServices& services = Services();
    ClearAnimation();
    services.ReleasePair(mpNavCamAnim);
    mpNavCamAnim = services.HoldPair(pair);
    if (!mpNavCamAnim)
        return;
    Agent* agent = mpAgent.Get();
    Animation* animation =
        services.TakeAnimation(*mpNavCamAnim, *this, agent, agent ? agent->GetName() : String(), mpController);
    // Not counted: no count is added here, so ClearAnimation must not take one off.
    if (animation)
        AdoptAnimation(animation, false);
}

void NavCam::SetCameraAnimation(Animation* animation) {
    ClearAnimation();
    if (!animation)
        return;
    // This path adds a count of its own, and passing true makes ClearAnimation give it back.
    Services().ModifyAnimationRefCount(animation, 1);
    AdoptAnimation(animation, true);
}

void NavCam::ClearAnimation() {
    AnimationNavCamServices& services = Services();
    // The flag decides whether a count is owed. Both it and the pointer are reset below, so a
    // second call takes nothing off.
    if (mpAnimation && mbAnimationCounted)
        services.ModifyAnimationRefCount(mpAnimation, -1);
    mpAnimation = nullptr;
    mbAnimationCounted = false;
    // These point into the animation just let go and would dangle if they were kept.
    mpAnimTransformValue = mpAnimFOVValue = nullptr;
    services.DeleteChoreInstance(*this);
    // Without a camera animation the camera publishes no field of view, so its value stops
    // contributing.
    services.SetValueContribution(mpFOVValue, 0.0f);
}

void NavCam::AdoptAnimation(Animation* animation, bool counted) {
    AnimationNavCamServices& services = Services();
    mpAnimation = animation;
    mbAnimationCounted = counted;
    // The controller's length follows the animation, because SetAnimationTime clamps to it.
    services.SetControllerLength(mpController, services.GetAnimationLength(animation));
    mpAnimTransformValue = services.FindTransformValue(animation, kTransformValueName);
    mpAnimFOVValue = services.FindFloatValue(animation, kFOVValueName);
    // The animation stays adopted after this report. EvaluateAnimationTransform then returns
    // false, so it moves nothing.
    if (!mpAnimTransformValue)
        ConsoleReport(kConsoleLevelError, nullptr, "NavCam \"%s\": the camera animation has no \"absoluteNode\" value",
                      mpAgent.Get() ? mpAgent.Get()->GetName().c_str() : "");
    if (mpAnimFOVValue) {
        // Filled from the camera before the contribution is turned on, so that a stale value never
        // shows.
        services.SetFloatValue(mpFOVValue, mpCamera ? mpCamera->GetHFOV() : 0.0f);
        services.SetValueContribution(mpFOVValue, 1.0f);
    }
    // Forces the next pose to be computed even if the target is well inside the triggers.
    mbMoving = true;
}

// ---- The frame ----------------------------------------------------------------------------------------

void NavCam::UpdateAll() {
    for (NavCam* camera = sNavCams.GetFirst(); camera;) {
        // Held, so that a camera destroyed by its own update (a key callback) is stepped over safely.
        NavCam* next = sNavCams.GetNext(camera);
        camera->Update();
        camera = next;
    }
}

void NavCam::Update() {
    if (!mpRootNode || !mpAgent.Get())
        return;
    // Keeps the node alive through the update, which can run property callbacks.
    Ptr<Node> hold(mpRootNode);
    Camera* camera = GetCamera();
    if (!camera)
        return;
    if (!mbAlwaysActive && camera->GetAgent() != mpRootNode->GetAgent()) {
        Services().StopController(mpController);
        // While inactive the camera keeps a reset waiting, so its first active frame jumps to the
        // wanted pose instead of easing from an old one.
        if (mbResetOnActivate)
            mbResetPending = true;
        return;
    }
    // True only while both bounds are set and no offset has been clamped yet, so the pending
    // offset is taken over once.
    if ((mOrbitFlags & (kOrbitMinSet | kOrbitMaxSet | kOrbitClamped)) == (kOrbitMinSet | kOrbitMaxSet)) {
        mOrbitPos = ClampOrbit(mPendingOrbitPos);
        mOrbitFlags |= kOrbitClamped;
    }
    ComputePose();
    // A reset lasts for one active update, even when ComputePose returned early.
    mbResetPending = false;
}

void NavCam::Settle(bool snap) {
    if (!GetCamera())
        return;
    // The flag is left set after the pose, so the next Update computes once more and then clears
    // it. It gives a jump only when mbResetOnActivate is set; otherwise it just forces a pose,
    // which still eases.
    mbResetPending = snap;
    if (snap)
        ComputePose();
}

void NavCam::ResetAll() {
    for (NavCam* camera = sNavCams.GetFirst(); camera; camera = sNavCams.GetNext(camera))
        camera->mbResetPending = true;
    Application::RaiseRenderDelay(1);
}

Camera* NavCam::GetCamera() {
    // The agent's own camera has priority; the target's camera serves only when the node has none.
    if (mpRootNode) {
        if (Camera* own = mpRootNode->GetObjData<Camera>(Symbol(), false))
            return own;
    }
    Agent* target = mpTarget.Get();
    return target ? target->GetCamera() : nullptr;
}

Vector3 NavCam::ComputeTargetPoint(Agent* target) {
    if (!target || !target->GetNode())
        return Vector3();
    Node* targetRoot = target->GetNode();
    // The target's pose first catches up with its animation.
    Services().UpdateAgentPose(*targetRoot, AnimationNavCamServices::kPoseSkeleton);
    Ptr<Node> node;
    if (!mTargetNodeName.empty())
        node = target->FindNode(Symbol(mTargetNodeName.c_str()));
    if (!node)
        node = targetRoot;
    const Transform& world = node->GetGlobalTransform();
    // The offset is turned by the node's rotation, so it keeps its place relative to the target:
    // one unit ahead stays ahead when the target turns.
    return world.mTrans + Vector3::Rotate(mTargetOffset, world.mRot);
}

bool NavCam::EvaluateAnimationTransform(Transform& out) {
    if (!mpAnimation || !mpAnimTransformValue)
        return false;
    AnimationNavCamServices& services = Services();
    NavCamTransformSample sample;
    services.ComputeTransform(mpAnimTransformValue, mpController, 1.0f, services.GetControllerDrivingTime(mpController),
                              sample);
    // The additive part is applied within the frame of the main value: its rotation comes second
    // and its translation is turned by the main rotation first.
    out.mRot = sample.mValue.mRot * sample.mAdditive.mRot;
    out.mTrans = sample.mValue.mTrans + Vector3::Rotate(sample.mAdditive.mTrans, sample.mValue.mRot);
    return true;
}

float NavCam::EvaluateAnimationFOV(float cameraFOV) {
    AnimationNavCamServices& services = Services();
    if (!mpAnimFOVValue || !services.IsControllerActive(mpController))
        return cameraFOV;
    NavCamFloatSample sample;
    services.ComputeFloat(mpAnimFOVValue, mpController, 1.0f, services.GetControllerDrivingTime(mpController), sample);
    // Blends from the camera's angle to the animated one by both contributions. With a camera at
    // 60, a value of 40, contributions of 0.5 and 1 and no additive part, the result is 60 - 20 *
    // 0.5 = 50.
    return sample.mAdditive + cameraFOV +
           (sample.mValue - cameraFOV) * services.GetControllerContribution(mpController) * sample.mContribution;
}

Quaternion NavCam::LookAtRotation(Node* root, const Vector3& position, const Vector3& target) {
    // The node itself serves as the scratch pad: it is moved, turned and read, then put back. The
    // transform is copied first because the calls below change it.
    const Transform before = root->GetGlobalTransform();
    root->SetWorldPosition(position);
    root->LookAt(target);
    const Quaternion rotation = root->GetGlobalTransform().mRot;
    root->SetWorldRotation(before.mRot);
    root->SetWorldPosition(before.mTrans);
    return rotation;
}

void NavCam::ComputePose() {
    AnimationNavCamServices& services = Services();
    // Checked before everything else, so a locked camera keeps its last published pose and its
    // controller is left as it is.
    if (mbLocked)
        return;
    if (mMode.mVal == EnumMode::eNone) {
        services.StopController(mpController);
        return;
    }
    Agent* agent = mpAgent.Get();
    if (!agent || !mpRootNode)
        return;
    ResolveTarget(*agent);
    Scene* scene = agent->GetScene();
    // A paused scene publishes nothing. The negated test also stops on a NaN time scale.
    if (!scene || !(scene->GetTimeScale() > 0.0f))
        return;
    Node* root = mpRootNode;
    Ptr<Node> hold(root);
    Camera* camera = GetCamera();
    if (!camera)
        return;
    if (!mbAlwaysActive) {
        // Unless always active, only the camera the scene is currently using gets a pose.
        Scene* cameraScene = camera->GetScene();
        if (!cameraScene || cameraScene->GetCamera() != camera)
            return;
    }
    Agent* target = mpTarget.Get();
    // A jump needs both flags. A pending reset alone only gets past the trigger test below.
    const bool ease = !(mbResetOnActivate && mbResetPending);
    const Vector3 targetPoint = ComputeTargetPoint(target);
    // Measured with the camera as it stands now, before this frame moves it.
    const bool triggered = IsTargetOutsideTriggers(*camera, targetPoint) || mbResetPending;
    const int32_t mode = mMode.mVal;
    bool timed = false;
    if (!DriveController(mode, agent->GetProps(), targetPoint, timed))
        return;
    // A target within the triggers leaves a settled camera at rest. Timed playback, a pending
    // reset or unfinished easing still get through.
    if (!timed && !triggered && !mbMoving)
        return;

    float fov = EvaluateAnimationFOV(mpCamera ? mpCamera->GetHFOV() : camera->GetHFOV());
    // The starting position for modes that supply none: the home position if it is longer than
    // 0.01, else where the node is now.
    Vector3 position = LengthSquared(mHomePos) > 1e-4f ? mHomePos : root->GetGlobalTransform().mTrans;
    Transform animated;
    const bool evaluated = DesiredPosition(mode, target, targetPoint, animated, position);

    // The share of the remaining way covered this frame: at 0.02 seconds, a time scale of 1 and a
    // dampen value of 5 it is 0.1. From 1 on it is capped, so the camera arrives without
    // overshooting; at 0 or below easing is off and the pose is taken whole.
    const float kRaw = FrameClock::GetAverageFrameTime() * scene->GetTimeScale() * mDampenValue;
    const bool easing = ease && kRaw > 0.0f;
    const float k = kRaw < 1.0f ? kRaw : 1.0f;

    bool positionSettled = true;
    if (easing) {
        const Vector3 eased = Approach(root->mLocalXform.mTrans, position, k);
        // Compares what is left after the step. With 2 units to go and k = 0.1, 1.8 remain and the
        // camera goes on moving until that falls under the minimum.
        positionSettled = Length(position - eased) < mMinMoveAmount;
        position = eased;
    }
    // Comes after the position was eased, because the look-at has to aim from where the camera
    // will really be this frame.
    Quaternion rotation = DesiredRotation(mode, target, targetPoint, animated, evaluated, position);
    bool rotationMoving = false;
    if (easing) {
        Quaternion eased;
        Quaternion::Slerp(eased, root->mLocalXform.mRot, rotation, k);
        // Rounding can push the product slightly past 1, where acos returns NaN.
        const float cosine = ClampComponent(Dot(rotation, eased), -1.0f, 1.0f);
        const float angle = 2.0f * std::acos(cosine) * kRadiansToDegrees;
        // q and -q are the same rotation, so a cosine near -1 gives an angle near 360 degrees and
        // must count as settled too.
        rotationMoving = angle >= mMinRotateAmount && angle <= 360.0f - mMinRotateAmount;
        rotation = eased;
    }
    mPublishedTransform = Transform{rotation, position};
    services.SetTransformValue(mpTransformValue, mPublishedTransform);

    bool fovSettled = true;
    mPublishedFOV = EaseFOV(fov, camera->GetHFOV(), easing, k, fovSettled);
    services.SetFloatValue(mpFOVValue, mPublishedFOV);

    mbMoving = rotationMoving || !(positionSettled && fovSettled);
    // On a reset the new pose is put on the agent at once instead of waiting for its next pose
    // update.
    if (mbResetPending)
        services.UpdateAgentPose(*root, -1);
}

void NavCam::ResolveTarget(Agent& agent) {
    if (mbTargetResolved)
        return;
    mpTarget.Reset();
    if (!mTargetAgentName.empty()) {
        mpTarget = Agent::FindAgent(Symbol(mTargetAgentName.c_str()));
        if (!mpTarget.Get())
            ConsoleReport(kConsoleLevelError, nullptr, "NavCam \"%s\": no agent \"%s\" to target",
                          agent.GetName().c_str(), mTargetAgentName.c_str());
    }
    // Set even when no agent was found, so the search and its report do not repeat every frame.
    // Setting either target name again allows another try.
    mbTargetResolved = true;
    if (mbResetOnActivate)
        mbResetPending = true;
}

bool NavCam::IsTargetOutsideTriggers(Camera& camera, const Vector3& targetPoint) {
    const Vector3 screen = camera.WorldToScreen(targetPoint);
    const float h = mHorizontalTriggerPercentage, v = mVerticalTriggerPercentage;
    // Each percentage is a margin on both sides: with 0.2 the target triggers left of 0.2 or right
    // of 0.8. Exactly on a margin still counts as inside.
    return screen.x < h || screen.x > 1.0f - h || screen.y < v || screen.y > 1.0f - v;
}

bool NavCam::DriveController(int32_t mode, PropertySet* props, const Vector3& targetPoint, bool& timed) {
    // Returning false means no pose this frame. `timed` is true only for playback by time, which
    // has to publish even when the target does not move.
    AnimationNavCamServices& services = Services();
    timed = false;
    switch (mode) {
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
        services.PlayController(mpController);
        // The found time replaces mAnimationTime and is written back to the property, so the set
        // shows the time in use.
        mAnimationTime = FindTrackTime(targetPoint);
        services.SetControllerTime(mpController, mAnimationTime);
        if (props)
            props->SetKeyValue(kAnimationTimeKey, mAnimationTime);
        return true;
    case EnumMode::eAnimation_Time:
        if (!mpAnimation)
            return false;
        // Clamped on each frame, so a change of the minimum or maximum takes effect without the
        // time being set again.
        mAnimationTime = ClampComponent(mAnimationTime, mAnimationMinTime, mAnimationMaxTime);
        services.PlayController(mpController);
        services.SetControllerTime(mpController, mAnimationTime);
        if (props)
            props->SetKeyValue(kAnimationTimeKey, mAnimationTime);
        timed = true;
        return true;
    default:
        services.PlayController(mpController);
        return true;
    }
}

Quaternion NavCam::DesiredRotation(int32_t mode, Agent* target, const Vector3& targetPoint, const Transform& animated,
                                   bool evaluated, Vector3& position) {
    Quaternion rotation;
    switch (mode) {
    case EnumMode::eLookAt:
        Services().PlayController(mpController);
        rotation = LookAtRotation(mpRootNode, position, targetPoint);
        break;
    case EnumMode::eOrbit:
        if (target) {
            // The orbit position itself is never eased; only the rotation is.
            Transform unused;
            // Overwrites the eased position passed in, so the look-at below starts from the true
            // orbit point.
            DesiredPosition(mode, target, targetPoint, unused, position);
            rotation = LookAtRotation(mpRootNode, position, targetPoint);
        }
        break;
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Time:
        // Without an evaluated animation the transform holds no usable rotation.
        if (evaluated)
            rotation = animated.mRot;
        break;
    case EnumMode::eScenePosition: {
        Handle<PropertySet> sceneProps = mpAgent.Get()->GetSceneProperties();
        if (PropertySet* set = sceneProps.Get())
            set->GetKeyValue(Agent::kStartRotationKey, rotation, true);
        break;
    }
    default:
        break;
    }
    return rotation;
}

float NavCam::EaseFOV(float fov, float cameraFOV, bool easing, float k, bool& settled) const {
    settled = true;
    if (!easing)
        return fov;
    // The first easing, by the frame's share. With the camera at 60, 50 wanted and k = 0.5 this
    // gives 55; an animated angle then becomes 60 - 5 * 0.9 = 55.5, and 4.5 degrees from the
    // camera is not yet settled.
    fov = cameraFOV + (fov - cameraFOV) * k;
    if (mpAnimFOVValue) {
        // An animated field of view eases a second time, and settles within a margin.
        fov = cameraFOV + (fov - cameraFOV) * kAnimatedFOVEase;
        settled = std::fabs(cameraFOV - fov) < kFOVSettledDegrees;
    }
    return fov;
}

bool NavCam::DesiredPosition(int32_t mode, Agent* target, const Vector3& targetPoint, Transform& animated,
                             Vector3& position) {
    Node* root = mpRootNode;
    switch (mode) {
    case EnumMode::eLookAt:
        // The camera stays where it is in this mode: easing towards its own position moves
        // nothing, and only the rotation changes.
        position = root->mLocalXform.mTrans;
        return false;
    case EnumMode::eOrbit:
        if (target && target->GetNode()) {
            const Vector3 offset = Polar::ToVector3(mOrbitPos);
            const Transform& world = target->GetNode()->GetGlobalTransform();
            // Relative, the offset turns with the target; otherwise it is added along the world
            // axes, and the camera keeps its side when the target turns.
            position = mbOrbitRelative ? TransformPoint(world, mTargetOffset + offset) : world.mTrans + offset;
        }
        return false;
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
        // On failure the position passed in stands. The result is true only when `animated` has
        // been filled, which the rotation step relies on.
        if (!target || !EvaluateAnimationTransform(animated))
            return false;
        position = animated.mTrans;
        return true;
    case EnumMode::eAnimation_Time:
        if (!EvaluateAnimationTransform(animated))
            return false;
        position = animated.mTrans;
        return true;
    case EnumMode::eScenePosition: {
        Handle<PropertySet> sceneProps = mpAgent.Get()->GetSceneProperties();
        if (PropertySet* set = sceneProps.Get())
            set->GetKeyValue(Agent::kStartPositionKey, position, true);
        return false;
    }
    case EnumMode::eDynamicConversationCamera:
        if (Agent* reference = Agent::FindAgent(Symbol(mDynamicConversationAgentName.c_str()))) {
            const Vector3 d = reference->GetWorldPosition() - targetPoint;
            const float squared = LengthSquared(d);
            // A reference practically on the target point would divide by zero; a length of 1
            // leaves the camera at about the target point instead.
            const float length = squared - 1e-20f >= 0.0f ? std::sqrt(squared) : 1.0f;
            // Places the camera on the line from the target to the reference: with the two 4 apart
            // and a distance of 2 the factor is 0.5, half way between them.
            position = targetPoint + d * (mDynamicConversationDistance / length);
        }
        return false;
    default:
        return false;
    }
}

// ---- Tracking -----------------------------------------------------------------------------------------

float NavCam::FindTrackTime(const Vector3& target) {
    AnimationNavCamServices& services = Services();
    // Without a target or a usable animation the time is 0, and the minimum and maximum are not
    // applied.
    if (!mpTarget.Get() || !mpAnimation || !mpAnimTransformValue)
        return 0.0f;
    Camera* camera = GetCamera();
    if (!camera)
        return 0.0f;
    Agent* cameraAgent = camera->GetAgent();
    Node* parent = cameraAgent && cameraAgent->GetNode() ? cameraAgent->GetNode()->GetParent() : nullptr;
    Transform parentWorld;
    if (parent)
        parentWorld = parent->GetGlobalTransform();
    float hfov = 0.0f, vfov = 0.0f;
    camera->GetFieldOfView(hfov, vfov);

    TrackSearch search{services,
                       mpController,
                       mpAnimTransformValue,
                       parent ? &parentWorld : nullptr,
                       ViewVolume(hfov, vfov, camera->mNearClip, camera->mFarClip),
                       target};
    // NaN, zero and negative lengths take no sample.
    float step = kCoarseStep;
    // The first pass covers the whole animation coarsely, so that the finer ones start near the
    // best place overall.
    search.Pass(0.0f, services.GetAnimationLength(mpAnimation), step);
    // The fallback when no sample had the target in view: the time whose view axis passes closest
    // to it.
    float answer = search.mBestAnyTime;
    if (search.mBestInsideTime != kNoTrackTime) {
        // Each round searches one old step to either side with a tenth of it: a best at 2.3 is
        // searched from 2.2 to 2.4 by 0.01, then 0.01 to either side of the new best by 0.001.
        for (float next = step * 0.1f; next > kFinestStep; next = step * 0.1f) {
            // Copied before the pass, which may change the search's best while the window is still
            // being walked.
            const float best = search.mBestInsideTime;
            search.Pass(best - step, best + step, next);
            step = next;
        }
        answer = search.mBestInsideTime;
    }
    // The limits apply to the answer, not to the search, so a better time beyond them ends on the
    // nearer limit.
    return ClampComponent(answer, mAnimationMinTime, mAnimationMaxTime);
}

// ---- Descriptions -------------------------------------------------------------------------------------

namespace {

// Pairs each mode's text with its value for the enum's description; a new mode needs a row here to
// have a name.
constexpr EnumName kModes[] = {
    {"eNone", NavCam::EnumMode::eNone},
    {"eLookAt", NavCam::EnumMode::eLookAt},
    {"eOrbit", NavCam::EnumMode::eOrbit},
    {"eAnimation_Track", NavCam::EnumMode::eAnimation_Track},
    {"eAnimation_Time", NavCam::EnumMode::eAnimation_Time},
    {"eAnimation_Pos_ProceduralLookAt", NavCam::EnumMode::eAnimation_Pos_ProceduralLookAt},
    {"eScenePosition", NavCam::EnumMode::eScenePosition},
    {"eDynamicConversationCamera", NavCam::EnumMode::eDynamicConversationCamera},
};

} // namespace

TypeDescription* TypeDescriptionGetter<NavCam::EnumMode>::Get() {
    static TypeDescription sDescription;
    // Filled on the first call and returned as it is afterwards.
    return sDescription.IsInitialized() ? &sDescription : DescribeEnum<NavCam::EnumMode>(sDescription, kModes);
}

// "mhNavCamAnim" names the animation folder's pair type through its registered-type getter. The
// camera holds the pair by pointer (the type is incomplete here), so the member is neither
// serialised nor checksummed: no walk may read a pair at its offset.
TypeDescription* TypeDescriptionGetter<NavCam>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<NavCam> builder(sDescription);
    // Static like the description they are added to, so they last as long as it does.
    static MemberDescription sAgent, sMode, sHome, sTarget, sOffset, sMoving, sAnim, sTime, sHorizontal, sVertical,
        sDampen, sOrbit, sOrbitMax, sOrbitMin, sMinMove, sMinRotate, sRelative;
    // Listed for its name and offset only: the agent binding is made by SetAgent and is not part
    // of the serialised data.
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(NavCam, mpAgent), kMemberNotSerialized);
    QV_META_MEMBER(builder, sMode, NavCam, mMode);
    QV_META_MEMBER(builder, sHome, NavCam, mHomePos);
    QV_META_MEMBER(builder, sTarget, NavCam, mpTarget);
    QV_META_MEMBER(builder, sOffset, NavCam, mTargetOffset);
    QV_META_MEMBER(builder, sMoving, NavCam, mbMoving);
    builder.AddMember<AnimOrChore>(sAnim, "mhNavCamAnim", QV_META_OFFSETOF(NavCam, mpNavCamAnim),
                                   kMemberNotSerialized | kMemberNoStateChecksum);
    QV_META_MEMBER(builder, sTime, NavCam, mAnimationTime);
    QV_META_MEMBER(builder, sHorizontal, NavCam, mHorizontalTriggerPercentage);
    QV_META_MEMBER(builder, sVertical, NavCam, mVerticalTriggerPercentage);
    QV_META_MEMBER(builder, sDampen, NavCam, mDampenValue);
    QV_META_MEMBER(builder, sOrbit, NavCam, mOrbitPos);
    QV_META_MEMBER(builder, sOrbitMax, NavCam, mOrbitMax);
    QV_META_MEMBER(builder, sOrbitMin, NavCam, mOrbitMin);
    QV_META_MEMBER(builder, sMinMove, NavCam, mMinMoveAmount);
    QV_META_MEMBER(builder, sMinRotate, NavCam, mMinRotateAmount);
    QV_META_MEMBER(builder, sRelative, NavCam, mbOrbitRelative);
    return builder.Get();
}
