/*
 * Turns an agent's eyes toward the camera of the first visible scene. The module makes three
 * values that point back to it; when playback evaluates one, ComputeValue calls Aim, which
 * measures the camera's direction in the eye node's frame and limits the angles.
 * SetUpForChoreAgent stores the agent whose skeleton Aim works on, and the second value's name
 * picks the eye node; while either is missing, the result is the identity.
 */
#include "chore/ProceduralEyes.h"

#include "animation/SkeletonInstance.h"
#include "chore/ChoreInst.h"
#include "chore/Procedural_LookAt.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

// ---- Procedural_Eyes_Value -------------------------------------------------------------------------

void Procedural_Eyes_Value::ComputeValue(void* result, PlaybackController*, const float* contribution, float) {
    if (!result)
        return;
    auto& out = *static_cast<ComputedValue<Transform>*>(result);
    const float c = contribution ? *contribution : 1.0f;
    out.mValue.mRot = mpOwner ? mpOwner->Aim() : Quaternion();
    out.mContribution = 0.0f;
    // A ramp value fades in quadratically below 0.1 and then equals c: 0.05 gives 0.05 × 0.5 =
    // 0.025, while 0.4 gives 0.4. The other value with factor 0.1 turns 0.4 into 0.04.
    out.mRotationContribution = mbRamp ? c * std::min(10.0f * c, 1.0f) : c * mFactor;
}

TypeDescription* Procedural_Eyes_Value::GetTypeDescription() { return ::GetTypeDescription<Procedural_LookAt_Value>(); }

// ---- ProceduralEyes ----------------------------------------------------------------------------------

ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        mpValues[i] = new Procedural_Eyes_Value(this, i < 2);
        AddValue(mpValues[i]);
    }
    mpValues[2]->mFactor = mThirdValueFactor;
}

ProceduralEyes::ProceduralEyes(const ProceduralEyes& other)
    : Animation(), mpHostAgent(other.mpHostAgent), mThirdValueFactor(other.mThirdValueFactor),
      mHorizontalLimit(other.mHorizontalLimit), mUpLimit(other.mUpLimit), mDownLimit(other.mDownLimit) {
    // MoveFrom has to come before AdoptValues, which keeps a pointer just when it finds it in this
    // module's own list.
    auto& source = const_cast<ProceduralEyes&>(other);
    for (int32_t i = 0; i < 3; ++i) {
        mpValues[i] = source.mpValues[i];
        source.mpValues[i] = nullptr;
    }
    MoveFrom(source);
    AdoptValues();
}

ProceduralEyes::~ProceduralEyes() {
    // The pointers are dropped without a delete, because the values belong to the Animation's
    // value list.
    for (Procedural_Eyes_Value*& value : mpValues)
        value = nullptr;
}

// The taken-over values answer to this module; a value the source no longer listed is not trusted.
void ProceduralEyes::AdoptValues() {
    for (Procedural_Eyes_Value*& value : mpValues) {
        bool listed = false;
        for (int32_t i = 0; i < GetValueCount() && !listed; ++i)
            listed = GetValue(i) == value;
        if (!listed)
            value = nullptr;
        else
            value->mpOwner = this;
    }
}

// The resource's controller is held only while the set-up runs.
bool ProceduralEyes::SetUpForChoreAgent(const ChoreSetUpContext& context) {
    Ptr<PlaybackController> hold(context.mpController);
    Agent* agent = context.mpAgentInst ? context.mpAgentInst->GetAgent() : nullptr;
    mpHostAgent = agent;
    if (mpValues[2])
        mpValues[2]->mFactor = mThirdValueFactor;
    ChoreSetUpContext copy = context;
    AnimationSetUpForChoreAgent(static_cast<Animation*>(this), ::GetTypeDescription<Animation>(), nullptr, &copy);
    return true;
}

Quaternion ProceduralEyes::Aim() {
    Agent* host = mpHostAgent.Get();
    Node* hostNode = host ? host->GetNode() : nullptr;
    if (!hostNode)
        return Quaternion();
    Vector3 target;
    Scene* scene = Scene::GetFirstVisibleScene();
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    Agent* cameraAgent = camera ? camera->GetAgent() : nullptr;
    if (cameraAgent && cameraAgent->GetNode())
        target = cameraAgent->GetNode()->GetGlobalTransform().mTrans;
    SkeletonInstance* instance = hostNode->GetObjData<SkeletonInstance>(Symbol(), false);
    SklNodeData* eye = instance && mpValues[1] ? instance->FindNode(mpValues[1]->mName) : nullptr;
    if (!eye)
        return Quaternion();

    // The direction is measured with the eye unrotated, or the turn applied earlier would count
    // into the new one. Invalidate follows both writes so that no stale global transform is read.
    const Quaternion saved = eye->mLocalXform.mRot;
    eye->mLocalXform.mRot = Quaternion();
    eye->Invalidate();
    const Transform world = eye->GetGlobalTransform();
    eye->mLocalXform.mRot = saved;
    eye->Invalidate();
    const Vector3 d = Vector3::Rotate(target - world.mTrans, Conjugate(world.mRot));

    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const float c = flat > 0.0f ? d.z / flat : 1.0f;
    float h = 0.0f;
    // In this frame z is ahead and x sideways. For d = (1, 0, 1), c is 0.707 and acos gives 0.785,
    // cut to 0.698; a negative x flips the sign, so one limit serves both sides.
    if (c < 1.0f) {
        h = std::min(std::acos(std::max(c, -1.0f)), mHorizontalLimit);
        if (d.x < 0.0f)
            h = -h;
    }
    const float length = Length(d);
    float v = 0.0f;
    if (length > 0.0f) {
        const float sine = std::clamp(d.y / length, -1.0f, 1.0f);
        // Up and down have separate limits: d = (0, -1, 1) gives asin(-0.707) = -0.785, held at
        // -0.349.
        v = std::clamp(std::asin(sine), -mDownLimit, mUpLimit);
        if (std::isnan(v))
            v = 0.0f;
    }
    Quaternion rotation;
    Quaternion::SetEuler(rotation, -v, h, 0.0f);
    return rotation;
}
