/*
 * Keeps one process-wide record of after-effect values and copies it into the frame values of
 * K3EffectAEScreenSpaceInterface. PrepareScene takes the camera and radius from a scene and
 * publishes; EndFrame drops the camera, empties the queues and chains and publishes again, so
 * camera values of the finished frame do not linger there. Between the two, the getters read the
 * same record. The radius, effect id and mode outlive EndFrame; ResetForTests sets them back to 0.
 */
#include "render/AfterEffects.h"

#include "render/K3EffectScreenSpaceInterface.h"
#include "render/TargetSlots.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

// A pass of a chain; no catalogue makes one in this renderer.
struct AfterEffectChainEntry {
    K3AfterEffect* mpEffect = nullptr;
};

struct AfterEffectState {
    Camera* mpCamera = nullptr;
    float mAmbientOcclusionRadius = 0.0f;
    int32_t mEffectId = 0;
    int32_t mModeValue = 0;
    // The queues do not own what they hold: EndFrame clears them without deleting the effects.
    std::deque<K3AfterEffect*> mPostSceneQueue;
    std::deque<K3AfterEffect*> mInSceneQueue;
    // Owned entries: ClearChains deletes the first mChainCounts[chain] of each row, so an entry
    // must be counted to be freed.
    AfterEffectChainEntry* mpChains[2][AfterEffects::kMaxChainLength] = {};
    int32_t mChainCounts[2] = {0, 0};
};

// Built on the first call, so code that runs during static initialization also finds a constructed
// record.
AfterEffectState& State() {
    static AfterEffectState sState;
    return sState;
}

void ClearChains(AfterEffectState& state) {
    for (int32_t chain = 0; chain < 2; ++chain) {
        for (int32_t i = 0; i < state.mChainCounts[chain]; ++i) {
            delete state.mpChains[chain][i];
            state.mpChains[chain][i] = nullptr;
        }
        // Reset only after the loop, which it bounds. A second call then finds nothing to delete.
        state.mChainCounts[chain] = 0;
    }
}

// Hands the current values to what the screen-space upload reads: the camera's depth of field and
// fields of view (zero without a camera), the radius, the mode and whether pass 30 runs.
void PublishScreenSpaceValues(const AfterEffectState& state) {
    ScreenSpaceFrameValues& values = K3EffectAEScreenSpaceInterface::GetFrameValues();
    // The zeros matter: the two getters below leave their outputs alone without a camera, and
    // these locals would otherwise be published uninitialized.
    float dof[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float vertical = 0.0f, horizontal = 0.0f;
    AfterEffects::GetCameraDepthOfField(dof[0], dof[1], dof[2], dof[3]);
    AfterEffects::GetCameraFieldOfView(vertical, horizontal);
    for (int32_t i = 0; i < 4; ++i)
        values.mDepthOfField[i] = dof[i];
    values.mFieldOfViewVertical = vertical;
    values.mFieldOfViewHorizontal = horizontal;
    values.mAmbientOcclusionRadius = state.mAmbientOcclusionRadius;
    values.mAfterEffectMode = state.mModeValue;
    values.mbOutlinePassRunning = state.mEffectId == AfterEffects::kSpecialEffectId;
}

} // namespace

void AfterEffects::PrepareScene(Scene* scene) {
    if (!scene)
        return;
    AfterEffectState& state = State();
    state.mpCamera = scene->GetCamera();
    state.mAmbientOcclusionRadius = scene->mFXAmbientOcclusionRadius;
    PublishScreenSpaceValues(state);
}

void AfterEffects::EndFrame() {
    AfterEffectState& state = State();
    state.mpCamera = nullptr;
    state.mPostSceneQueue.clear();
    state.mInSceneQueue.clear();
    ClearChains(state);
    // Must follow the clearing of the camera, so that zeros go out for depth of field and fields
    // of view.
    PublishScreenSpaceValues(state);
}

void AfterEffects::GetCameraDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) {
    if (Camera* camera = State().mpCamera)
        camera->GetDepthOfField(far, near, farRamp, nearRamp);
}

void AfterEffects::GetCameraFieldOfView(float& vertical, float& horizontal) {
    // The camera is handed horizontal first, the reverse of this function's own parameter order.
    if (Camera* camera = State().mpCamera)
        camera->GetFieldOfView(horizontal, vertical);
}

float AfterEffects::GetAmbientOcclusionRadius(float& radius) {
    radius = State().mAmbientOcclusionRadius;
    return radius;
}

Camera* AfterEffects::GetCamera() { return State().mpCamera; }
int32_t AfterEffects::GetEffectId() { return State().mEffectId; }
int32_t AfterEffects::GetModeValue() { return State().mModeValue; }
Vector2 AfterEffects::GetTexelSize() { return TargetSlots::GetTexelSize(); }

uint32_t AfterEffects::GetScreenSpaceFeatures() {
    const AfterEffectState& state = State();
    // The pass id wins over the mode: with id 30 and mode 1 the answer is bit 25 alone, without
    // bit 15.
    if (state.mEffectId == kSpecialEffectId)
        return 1u << 25;
    switch (state.mModeValue) {
    case 0:
        return 1u << 14;
    case 1:
        return 1u << 15;
    case 2:
        return 1u << 16;
    default:
        return 0;
    }
}

std::deque<K3AfterEffect*>& AfterEffects::GetPostSceneQueue() { return State().mPostSceneQueue; }
std::deque<K3AfterEffect*>& AfterEffects::GetInSceneQueue() { return State().mInSceneQueue; }

int32_t AfterEffects::GetChainLength(int32_t chain) {
    // An index other than 0 or 1 answers 0 instead of reading outside the two counts.
    return chain == 0 || chain == 1 ? State().mChainCounts[chain] : 0;
}

void AfterEffects::ResetForTests() {
    EndFrame();
    AfterEffectState& state = State();
    state.mAmbientOcclusionRadius = 0.0f;
    state.mEffectId = 0;
    state.mModeValue = 0;
}
