/*
 * Walks an agent by moving a Transform value along a path while a looping controller plays that
 * value on the agent. WalkTo finds the path, sets up the controller and hands the path to SetPath,
 * which both starts and ends walks. Update then checks for the end, samples the forward
 * animation's speed, advances mDistanceAlongPath and lets UpdateTransformValue turn that distance
 * into position and facing. SetAgent comes first, since WalkTo gives up without a node and the
 * speed depends on the walk animator found there.
 */
#include "walk/PathMover.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MemberDescription.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "walk/PathTo.h"
#include "walk/WalkBoxes.h"
#include "walk/WalkPath.h"

#include <cmath>

namespace {

const Symbol kWalkBoxesKey("Walk Animator - Walk Boxes");
const Symbol kRelativeNode("relativeNode");
constexpr int32_t kMoverTransformKind = 4;
// How far ahead on the path the direction of travel is taken.
constexpr float kFacingLookAhead = 0.01f;

Symbol NameAfterAgent(Agent* agent, const char* suffix) {
    String name = agent ? agent->GetName() : String();
    name += suffix;
    return Symbol(name.c_str());
}

// base blended toward the value by the controller's effective contribution times the value's own,
// with the additive part on top; the base alone while the controller is inactive.
Transform EvaluateForwardMotion(AnimationValueInterfaceBase* value, const Transform& base,
                                PlaybackController* controller) {
    if (!controller->IsActiveInHierarchy())
        return base;
    ComputedValue<Transform> out;
    value->ComputeValue(&out, controller, GetAnimationMixerUnitWeights(), controller->GetDrivingTime());
    // A controller at 0.5 and a value at 0.8 give w = 0.4, so over an identity base a z of 1.5
    // comes out as 0.6.
    const float w = controller->GetEffectiveContribution() * out.mContribution;
    Transform result;
    result.mTrans = base.mTrans + (out.mValue.mTrans - base.mTrans) * w;
    QuaternionSlerp(base.mRot, out.mValue.mRot, result.mRot, w);
    result.mTrans = result.mTrans + Vector3::Rotate(out.mAdditiveValue.mTrans, result.mRot);
    result.mRot = result.mRot * out.mAdditiveValue.mRot;
    return result;
}

} // namespace

PathMover::PathMover() {
    mpMoverValue = new SingleValue<Transform>(Animation::GetAbsoluteNodeName());
    mpMoverValue->SetValueKind(kMoverTransformKind);
    AddValue(mpMoverValue);
}

PathMover::PathMover(const PathMover& other)
    : Animation(), Periodic(), WalkAnimator::ForwardListener(other), mpAgent(other.mpAgent), mbRun(other.mbRun),
      mScale(other.mScale), mSpeed(other.mSpeed), mDistanceAlongPath(other.mDistanceAlongPath),
      mMaxDistanceToTravel(other.mMaxDistanceToTravel), mpWalkAnimator(other.mpWalkAnimator), mpPathTo(other.mpPathTo),
      mTargetFacing(other.mTargetFacing), mPathLength(other.mPathLength) {
    mName = other.mName;
    mLength = other.mLength;
    mpMoverValue = new SingleValue<Transform>(*other.mpMoverValue);
    AddValue(mpMoverValue);
    // A deep copy, because each mover deletes the path it holds.
    if (other.mpPath)
        mpPath = new WalkPath(*other.mpPath);
}

PathMover::~PathMover() {
    if (WalkAnimator* walkAnimator = mpWalkAnimator.Get())
        walkAnimator->RemoveForwardListener(this);
    // Ends the walk while the agent, the path-agent data and the controller can still be reached;
    // SetPath needs them to count the distance and kill the controller.
    SetPath(nullptr);
    mpForwardVelocityController = nullptr;
    mpForwardMotionValue = nullptr;
    mpController = nullptr;
    mpForwardAnimation = nullptr;
    mpAgent = nullptr;
}

PathMover* PathMover::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<PathMover>(Symbol(), create) : nullptr;
}

Handle<WalkBoxes> PathMover::FindWalkBoxes(Agent* agent) {
    if (!agent)
        return Handle<WalkBoxes>();
    Handle<WalkBoxes> handle;
    PropertySet* set = agent->GetProps();
    if (set && set->GetKeyValue(kWalkBoxesKey, handle, true) && handle.Get())
        return handle;
    Scene* scene = agent->GetScene();
    if (scene && scene->mhWalkBoxes.Get())
        return scene->mhWalkBoxes;
    return Handle<WalkBoxes>();
}

void PathMover::SetAgent(Agent* agent) {
    if (mpAgent.Get() == agent)
        return;
    mpAgent = agent;
    (void)AnimationManager::GetForAgent(agent, true);
    WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent);
    if (WalkAnimator* old = mpWalkAnimator.Get(); old && old != walkAnimator)
        old->RemoveForwardListener(this);
    // Set before the call below, which may ask the walk animator's forward controller for a
    // length.
    mpWalkAnimator = walkAnimator;
    if (walkAnimator) {
        // Called by hand so that the animation already in use at binding is taken up too.
        OnForwardAnimationChanged(walkAnimator->GetForwardAnimation());
        walkAnimator->AddForwardListener(this);
    }
    mpPathTo = PathTo::GetForAgent(agent);
}

// A looping clock over the forward animation, sampled for the ground speed.
void PathMover::OnForwardAnimationChanged(Animation* animation) {
    if (animation == mpForwardAnimation)
        return;
    if (PlaybackController* old = mpForwardVelocityController.Get())
        old->Kill();
    mpForwardVelocityController = nullptr;
    mpForwardMotionValue = nullptr;
    mpForwardAnimation = animation;
    if (!animation)
        return;
    Agent* agent = mpAgent.Get();
    Ptr<PlaybackController> controller(new PlaybackController());
    mpForwardVelocityController = controller;
    controller->SetName(NameAfterAgent(agent, " - Path mover forward velocity controller"));
    controller->mFlags |= PlaybackController::eLooping;
    // A chore's mixed values carry no length of their own: the walk animator's controller has it.
    float length = animation->mLength;
    WalkAnimator* walkAnimator = mpWalkAnimator.Get();
    // The negated comparison lets a NaN length take the fallback too, as a length of 0 does.
    if (!(length >= 0.0001f) && walkAnimator && walkAnimator->GetForwardController())
        length = walkAnimator->GetForwardController()->GetLength();
    controller->SetLength(length);
    controller->Play();
    controller->SetScene(agent ? agent->GetScene() : nullptr);
    mpForwardMotionValue = animation->FindValue(kRelativeNode, ::GetTypeDescription<Transform>());
}

void PathMover::ReadPathKeys(PathTo& pathTo) {
    PropertySet* set = mpAgent ? mpAgent->GetProps() : nullptr;
    if (!set)
        return;
    (void)set->GetKeyValue(PathTo::EnablePathingKey(), pathTo.mEnablePathing, true);
    (void)set->GetKeyValue(PathTo::MaxPathLengthKey(), pathTo.mMaxPathLength, true);
}

Ptr<PlaybackController> PathMover::WalkTo(const Vector3& target) {
    const bool wasWalking = mpPath != nullptr;
    SetPath(nullptr);
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    const Handle<WalkBoxes> walkBoxes = FindWalkBoxes(agent);
    WalkBoxes* boxes = walkBoxes.Get();
    if (!node || !boxes)
        return Ptr<PlaybackController>();
    // Without path-agent data, pathing counts as enabled and the distance limit stays as it was.
    if (PathTo* pathTo = mpPathTo.Get()) {
        ReadPathKeys(*pathTo);
        mMaxDistanceToTravel = pathTo->mMaxPathLength;
        if (!pathTo->mEnablePathing)
            return Ptr<PlaybackController>();
    }
    WalkPath* path = new WalkPath();
    path->mhWalkBoxes = walkBoxes;
    const Vector3 start = node->GetGlobalTransform().mTrans;
    // The negated test also turns away a NaN length. Until SetPath takes the path, this method
    // owns it and must delete it on failure.
    if (!FindWalkPath(*boxes, start, target, *path, true, 0.0f) || !(path->GetLength() > 0.0f)) {
        ConsoleReport(kConsoleLevelNotice, nullptr, "path mover \"%s\": no path from (%g, %g, %g) to (%g, %g, %g)",
                      agent->GetName().c_str(), double(start.x), double(start.y), double(start.z), double(target.x),
                      double(target.y), double(target.z));
        delete path;
        return Ptr<PlaybackController>();
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    mpController = controller;
    controller->SetName(NameAfterAgent(agent, " - Path mover controller"));
    controller->SetScene(agent->GetScene());
    controller->SetPriority(WalkAnimator::GetWalkPriority());
    if (AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), false))
        manager->ApplyAnimation(controller, this, AnimationManager::kAllTargets);
    // mpPath is null here, so SetPath leaves the new controller alone and just takes the path,
    // caches its length and zeroes the distance.
    SetPath(path);
    // Fills the value before Play, so that it no longer holds identity or the end of the last
    // walk.
    UpdateTransformValue();
    // The value is constant over the controller's time, so the length is nominal; looping keeps
    // the controller from ending by itself before SetPath kills it.
    controller->SetLength(1.0f);
    controller->mFlags |= PlaybackController::eLooping;
    controller->Play();
    // A walk that replaces another takes its first step at once. With a distance limit of 0 this
    // call ends it instead, and the local pointer keeps the returned controller alive.
    if (wasWalking)
        Update();
    return controller;
}

// The distance walked counts into "Distance Traveled" through the key (so its watchers hear of
// it) and at once into the path-agent data, so that two ends in one frame both count.
void PathMover::SetPath(WalkPath* path) {
    // Counts a path once: the distance is not reset on a null path, but a second SetPath(nullptr)
    // finds no path and adds nothing. With 12 on record and 3.5 walked, the new total is 15.5.
    if (mpPath) {
        PathTo* pathTo = mpPathTo.Get();
        if (pathTo && mDistanceAlongPath > 0.0f) {
            const float total = pathTo->mDistanceTraveled + mDistanceAlongPath;
            pathTo->mDistanceTraveled = total;
            if (PropertySet* set = mpAgent ? mpAgent->GetProps() : nullptr)
                set->SetKeyValue(PathTo::DistanceTraveledKey(), total);
        }
        // The new path must not be the one already held, since that one is deleted here.
        delete mpPath;
        mpPath = nullptr;
        if (mpController)
            mpController->Stop();
    }
    mpPath = path;
    mPathLength = path ? path->GetLength() : 0.0f;
    if (path) {
        mDistanceAlongPath = 0.0f;
    } else if (mpController) {
        // The member is cleared before Kill, so code that Kill sets off already finds the mover
        // without a controller; the local pointer keeps it alive until the call returns.
        const Ptr<PlaybackController> ended = mpController;
        mpController = nullptr;
        ended->Kill();
    }
}

void PathMover::Update() {
    Agent* agent = mpAgent.Get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    const float timeScale = scene ? scene->GetTimeScale() : 1.0f;
    if (!mpPath)
        return;
    if (mDistanceAlongPath >= mPathLength || mDistanceAlongPath >= mMaxDistanceToTravel) {
        SetPath(nullptr);
        return;
    }
    const float step = timeScale * FrameClock::GetFrameTime();
    // Must come first, as the next statement uses mSpeed: a step of 0.02 at speed 1.5 and scale 1
    // adds 0.03. The limit there is the maximum distance, not the path length, so the last step
    // may run past the path's end.
    SampleSpeed(step);
    // NaN steps stay at the start rather than anywhere.
    mDistanceAlongPath = std::fmin(std::fmax(mDistanceAlongPath + step * mSpeed * mScale, 0.0f), mMaxDistanceToTravel);
    UpdateTransformValue();
}

// The forward animation's own z speed at its clock's time, with the walk animator's forward
// controller pinned at full weight meanwhile; 1 unit per second without a forward animation.
void PathMover::SampleSpeed(float step) {
    PlaybackController* clock = mpForwardVelocityController.Get();
    if (!mpForwardMotionValue || !clock) {
        mSpeed = 1.0f;
        return;
    }
    // Moved by the same scaled step the walk uses, so the sample keeps pace with the distance.
    clock->SetTime(clock->GetDrivingTime() + step);
    WalkAnimator* walkAnimator = mpWalkAnimator.Get();
    // This pin needs its unpin below; a return added in between would leave the forward controller
    // pinned.
    if (walkAnimator)
        walkAnimator->PinForwardController(true);
    const Transform motion = EvaluateForwardMotion(mpForwardMotionValue, Transform(), clock);
    PlaybackController* controller = mpController.Get();
    float controllerScale = 1.0f;
    if (controller) {
        controllerScale = controller->GetTimeScale();
        // The immediate parent's scale counts, not those further up. A z of 1.4 with scales 1.5
        // and 0.5 gives a speed of 1.05.
        if (PlaybackController* parent = controller->GetParent())
            controllerScale *= parent->GetTimeScale();
    }
    mSpeed = motion.mTrans.z * controllerScale;
    if (walkAnimator)
        walkAnimator->PinForwardController(false);
}

// Position on the path, facing turned toward the horizontal direction of travel at the turn rate
// (the last heading is kept where the path gives no direction).
void PathMover::UpdateTransformValue() {
    if (!mpPath)
        return;
    const Vector3 p0 = mpPath->GetPositionAt(mDistanceAlongPath);
    const Vector3 p1 = mpPath->GetPositionAt(mDistanceAlongPath + kFacingLookAhead);
    Vector3 d = p1 - p0;
    // Dropping the height keeps the agent upright on slopes.
    d.y = 0.0f;
    const float len2 = LengthSquared(d);
    // Guards the division when both points coincide; the zero vector then fails the length test
    // below and mTargetFacing stays. A difference of (0.006, 0, 0.008) becomes (0.6, 0, 0.8).
    if (len2 - 1e-20f >= 0.0f)
        d = d * (1.0f / std::sqrt(len2));
    if (Length(d) > 0.01f)
        Quaternion::SetDirection(mTargetFacing, d);
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Starts from the node's real rotation, so turns from elsewhere are taken into account.
    const Quaternion current = node ? node->GetGlobalTransform().mRot : Quaternion();
    WalkAnimator* walkAnimator = mpWalkAnimator.Get();
    // The share of the remaining turn made this frame: at the default 12.5, a frame of 0.02 gives
    // 0.25, and one of 0.1 gives 1.25, which is cut to 1 to avoid overshooting.
    float t = (walkAnimator ? walkAnimator->GetTurnDampen() : kDefaultTurnRate) * FrameClock::GetFrameTime();
    if (1.0f - t < 0.0f)
        t = 1.0f;
    Quaternion facing;
    Quaternion::Slerp(facing, current, mTargetFacing, t);
    mpMoverValue->mValue.mRot = facing;
    mpMoverValue->mValue.mTrans = p0;
}

bool PathMover::IsPathing() const { return mpController && mpController->IsActiveInHierarchy(); }

// Can dip below 0 in the last frame: a length of 3 with 3.05 walked gives -0.05.
float PathMover::GetDistanceRemaining() const { return mpPath ? mpPath->GetLength() - mDistanceAlongPath : 0.0f; }

const Transform& PathMover::GetMoverTransform() const { return mpMoverValue->mValue; }

// The leading :: is needed because the member of the same name hides the global template.
TypeDescription* PathMover::GetTypeDescription() { return ::GetTypeDescription<PathMover>(); }

TypeDescription* TypeDescriptionGetter<PathMover>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PathMover> builder(sDescription);
    static MemberDescription sBase, sAgent, sPath, sController, sRun, sScale, sSpeed, sDistance, sMaxDistance;
    QV_META_BASE(builder, sBase, PathMover, Animation);
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(PathMover, mpAgent), kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sPath, "mpPath", QV_META_OFFSETOF(PathMover, mpPath), kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sController, "mpController", QV_META_OFFSETOF(PathMover, mpController),
                                    kMemberNotSerialized);
    QV_META_MEMBER(builder, sRun, PathMover, mbRun);
    QV_META_MEMBER(builder, sScale, PathMover, mScale);
    QV_META_MEMBER(builder, sSpeed, PathMover, mSpeed);
    QV_META_MEMBER(builder, sDistance, PathMover, mDistanceAlongPath);
    QV_META_MEMBER(builder, sMaxDistance, PathMover, mMaxDistanceToTravel);
    return builder.Get();
}
