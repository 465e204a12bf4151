// The scene's settings keys (bound to the scene agent's set by SceneInstData) and the change
// notification to render objects. Keys that carry change bits store and notify only when the value
// changed; the others store whatever they are given.
#include "meta/AnimationServices.h"
#include "engine/AudioLevels.h"
#include "scene/CameraLayer.h"
#include "scene/Scene.h"

#include <vector>

namespace {

// Change bits passed to the render objects.
constexpr uint32_t kChangeRender = 0x1;        // a render-relevant value
constexpr uint32_t kChangeLighting = 0x4;      // a lighting value
constexpr uint32_t kChangeEffectSwitch = 0x10; // an effect switched on or off

constexpr float kMinTonemapValue = 0.000001f;

// Stores the value when it differs and answers whether it did.
template <class T>
bool Update(T& member, const T& value) {
    if (member == value)
        return false;
    member = value;
    return true;
}

void SetSceneLevel(AudioChannel channel, float value) {
    if (value >= 0.0f)
        AudioLevels::SetSceneLevel(channel, value);
}

} // namespace

void Scene::NotifyRenderObjects(uint32_t bits) {
    if ((mPendingChanges & bits) == bits)
        return;
    for (RenderObjectInterface* object = mRenderObjects.GetFirst(); object; object = mRenderObjects.GetNext(object))
        object->mChangeMask |= bits;
    mPendingChanges |= bits;
}

// ---- The active camera's colour effect -------------------------------------------------------------

void Scene::SetCameraFXColorActive(bool active) {
    if (Update(mbCameraFXColorActive, active))
        NotifyRenderObjects(kChangeRender | kChangeEffectSwitch);
}

void Scene::SetCameraFXColor(const Color& color) {
    if (Update(mCameraFXColor, color))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetCameraFXColorOpacity(float opacity) {
    if (Update(mCameraFXColorOpacity, opacity))
        NotifyRenderObjects(kChangeRender);
}

// ---- Keys ------------------------------------------------------------------------------------------

void Scene::SetAmbientColor(const Color& color) {
    if (Update(mAmbientColor, color))
        NotifyRenderObjects(kChangeLighting);
}

void Scene::SetShadowColor(const Color& color) {
    if (Update(mShadowColor, color))
        NotifyRenderObjects(kChangeRender);
}

// "Layer:Agent" sets that layer's camera to the agent's; a text without a colon names both. With
// an empty agent name the base layer is left alone.
void Scene::SetActiveCamera(const String& text) {
    const size_t colon = text.find(':');
    const String layerName = colon == String::npos ? text : text.substr(0, colon);
    const String agentName = colon == String::npos ? text : text.substr(colon + 1);
    if (layerName.empty())
        return;
    CameraLayer* base = GetBaseCameraLayer();
    std::vector<CameraLayer*> matches;
    for (CameraLayer* layer = mpCameraLayers; layer; layer = layer->mpNext) {
        if (layer == base && agentName.empty())
            continue;
        if (layer->GetName() == layerName)
            matches.push_back(layer);
    }
    // Camera-change callbacks run scripts: a layer is set only while it is still the scene's.
    for (CameraLayer* match : matches) {
        for (CameraLayer* layer = mpCameraLayers; layer; layer = layer->mpNext) {
            if (layer == match) {
                layer->SetCameraFromAgent(agentName);
                break;
            }
        }
    }
}

// Walk boxes load at once when named; their owner is not part of the engine yet.
void Scene::SetWalkBoxes(Handle<WalkBoxes> walkBoxes) {
    mhWalkBoxes = walkBoxes;
    if (!mhWalkBoxes.IsNull())
        (void)mhWalkBoxes.GetHandleObjectPointer();
}

void Scene::SetExcludeFromSaveGames(bool exclude) { mSceneFlags = exclude ? (mSceneFlags | 1u) : (mSceneFlags & ~1u); }

void Scene::SetTimeScale(float scale) {
    if (!Update(mTimeScale, scale))
        return;
    AnimationServices::Get().MarkSceneControllersTimeJumped(this);
}

// The scene audio levels are process-wide: the last scene agent to apply them wins.
void Scene::SetAudioMaster(float value) { SetSceneLevel(eAudioMaster, value); }
void Scene::SetAudioVoice(float value) { SetSceneLevel(eAudioVoice, value); }
void Scene::SetAudioSFX(float value) { SetSceneLevel(eAudioSound, value); }
void Scene::SetAudioMusic(float value) { SetSceneLevel(eAudioMusic, value); }
void Scene::SetAudioAmbient(float value) { SetSceneLevel(eAudioAmbient, value); }

// Reverb settings are kept; nothing applies them to the sound output yet.
void Scene::SetAudioReverb(int32_t preset) {
    if (preset >= 0)
        mAudioReverbPreset = preset;
}

void Scene::SetAudioReverbScale(float scale) {
    if (scale >= 0.0f)
        mAudioReverbScale = scale;
}

void Scene::SetFXColorActive(bool active) {
    if (Update(mPostEffects.mFXColorActive, active))
        NotifyRenderObjects(kChangeRender | kChangeEffectSwitch);
}

void Scene::SetFXColor(Color& color) {
    if (Update(mPostEffects.mFXColor, color))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXColorOpacity(float opacity) {
    if (Update(mPostEffects.mFXColorOpacity, opacity))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXTonemapActive(bool active) {
    if (Update(mbFXTonemapActive, active))
        NotifyRenderObjects(kChangeRender | kChangeEffectSwitch);
}

// Clamped to [0.000001, 1]; a value that does not compare (NaN) takes the lower bound.
void Scene::SetFXTonemapIntensity(float value) {
    if (!(value >= kMinTonemapValue))
        value = kMinTonemapValue;
    if (value >= 1.0f)
        value = 1.0f;
    if (Update(mFXTonemapIntensity, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXTonemapRange(float value) {
    if (!(value >= kMinTonemapValue))
        value = kMinTonemapValue;
    if (Update(mFXTonemapRange, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXAmbientOcclusionActive(bool active) {
    if (Update(mbFXAmbientOcclusionActive, active))
        NotifyRenderObjects(kChangeRender | kChangeLighting);
}

void Scene::SetFXAmbientOcclusionIntensity(float value) {
    if (Update(mFXAmbientOcclusionIntensity, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXAmbientOcclusionFalloff(float value) {
    if (Update(mFXAmbientOcclusionFalloff, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFXAmbientOcclusionRadius(float value) { Update(mFXAmbientOcclusionRadius, value); }

void Scene::SetFXAmbientOcclusionLightmap(float value) {
    if (Update(mFXAmbientOcclusionLightmap, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFogEnabled(bool enabled) {
    if (Update(mbFogEnabled, enabled))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFogColor(Color& color) {
    if (Update(mFogColor, color))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFogNearPlane(float value) {
    if (Update(mFogNearPlane, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetFogFarPlane(float value) {
    if (Update(mFogFarPlane, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetSpecularMultiplierEnabled(bool enabled) {
    if (Update(mbSpecularMultiplierEnabled, enabled))
        NotifyRenderObjects(kChangeLighting);
}

void Scene::SetSpecularColorMultiplier(float value) {
    if (Update(mSpecularColorMultiplier, value))
        NotifyRenderObjects(kChangeLighting);
}

void Scene::SetSpecularIntensityMultiplier(float value) {
    if (Update(mSpecularIntensityMultiplier, value))
        NotifyRenderObjects(kChangeLighting);
}

void Scene::SetSpecularExponentMultiplier(float value) {
    if (Update(mSpecularExponentMultiplier, value))
        NotifyRenderObjects(kChangeRender);
}

void Scene::SetHDRLightmapsEnabled(bool enabled) {
    if (Update(mbHDRLightmapsEnabled, enabled))
        NotifyRenderObjects(kChangeLighting);
}

void Scene::SetHDRLightmapsIntensity(float value) {
    if (Update(mHDRLightmapsIntensity, value))
        NotifyRenderObjects(kChangeLighting);
}
