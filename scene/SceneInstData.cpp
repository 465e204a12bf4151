#include "scene/SceneInstData.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Color.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

template <class T>
void Bind(PropertySet& set, Scene* scene, const char* key, void (Scene::*method)(T)) {
    set.AddKeyCallback(Symbol(key), new MethodOptimizedImpl<Scene, void(T)>(scene, method));
}

// The scene's keys in registration order (which is also the order CallAllCallbacks applies them).
// "Walk Boxes" (Handle<WalkBoxes>) has its place after "Active Camera" but is not bound yet: walk
// boxes have no type description, so no key can hold such a handle.
void BindSceneKeys(PropertySet& set, Scene* scene) {
    Bind(set, scene, "Ambient Color", &Scene::SetAmbientColor);
    Bind(set, scene, "Shadow Color", &Scene::SetShadowColor);
    Bind(set, scene, "Active Camera", &Scene::SetActiveCamera);
    Bind(set, scene, "Scene Render Priority", &Scene::SetRenderPriorityKey);
    Bind(set, scene, "Exclude From Save Games", &Scene::SetExcludeFromSaveGames);
    Bind(set, scene, "Scene Time Scale", &Scene::SetTimeScale);
    Bind(set, scene, "Scene Input Enabled", &Scene::SetInputEnabled);
    Bind(set, scene, "Scene Audio: Master", &Scene::SetAudioMaster);
    Bind(set, scene, "Scene Audio: Voice", &Scene::SetAudioVoice);
    Bind(set, scene, "Scene Audio: SFX", &Scene::SetAudioSFX);
    Bind(set, scene, "Scene Audio: Music", &Scene::SetAudioMusic);
    Bind(set, scene, "Scene Audio: Ambient", &Scene::SetAudioAmbient);
    Bind(set, scene, "Scene Audio Reverb", &Scene::SetAudioReverb);
    Bind(set, scene, "Scene Audio Reverb Scale", &Scene::SetAudioReverbScale);
    Bind(set, scene, "Scene Preloadable", &Scene::SetPreloadable);
    Bind(set, scene, "After Effects Enabled", &Scene::SetAfterEffectEnabled);
    Bind(set, scene, "Glow Clear Color", &Scene::SetGlowClearColor);
    Bind(set, scene, "2D Shadow Enabled", &Scene::Set2DShadowEnabled);
    Bind(set, scene, "2D Shadow Size", &Scene::Set2DShadowSize);
    Bind(set, scene, "2D Shadow Background Intensity", &Scene::Set2DShadowBIntensity);
    Bind(set, scene, "2D Shadow Contour Intensity", &Scene::Set2DShadowCIntensity);
    Bind(set, scene, "2D Shadow Min Z", &Scene::Set2DShadowZMin);
    Bind(set, scene, "2D Shadow Max Z", &Scene::Set2DShadowZMax);
    Bind(set, scene, "FX Color Enabled", &Scene::SetFXColorActive);
    Bind(set, scene, "FX Color Tint", &Scene::SetFXColor);
    Bind(set, scene, "FX Color Opacity", &Scene::SetFXColorOpacity);
    Bind(set, scene, "FX Levels Enabled", &Scene::SetFXLevelsActive);
    Bind(set, scene, "FX Levels Black Point", &Scene::SetFXLevelsBlack);
    Bind(set, scene, "FX Levels White Point", &Scene::SetFXLevelsWhite);
    Bind(set, scene, "FX Levels Intensity", &Scene::SetFXLevelsIntensity);
    Bind(set, scene, "FX Levels Saturation R", &Scene::SetFXLevelsSaturationR);
    Bind(set, scene, "FX Levels Saturation G", &Scene::SetFXLevelsSaturationG);
    Bind(set, scene, "FX Levels Saturation B", &Scene::SetFXLevelsSaturationB);
    Bind(set, scene, "FX Levels Saturation RGB", &Scene::SetFXLevelsSaturationRGB);
    Bind(set, scene, "FX Tonemap Enabled", &Scene::SetFXTonemapActive);
    Bind(set, scene, "FX Tonemap Intensity", &Scene::SetFXTonemapIntensity);
    Bind(set, scene, "FX Tonemap Range", &Scene::SetFXTonemapRange);
    Bind(set, scene, "FX Ambient Occlusion Enabled", &Scene::SetFXAmbientOcclusionActive);
    Bind(set, scene, "FX Ambient Occlusion Intensity", &Scene::SetFXAmbientOcclusionIntensity);
    Bind(set, scene, "FX Ambient Occlusion Falloff", &Scene::SetFXAmbientOcclusionFalloff);
    Bind(set, scene, "FX Ambient Occlusion Radius", &Scene::SetFXAmbientOcclusionRadius);
    Bind(set, scene, "FX Ambient Occlusion Lightmap", &Scene::SetFXAmbientOcclusionLightmap);
    Bind(set, scene, "Fog Enabled", &Scene::SetFogEnabled);
    Bind(set, scene, "Fog Color", &Scene::SetFogColor);
    Bind(set, scene, "Fog Near Plane", &Scene::SetFogNearPlane);
    Bind(set, scene, "Fog Far Plane", &Scene::SetFogFarPlane);
    Bind(set, scene, "FX Cartoon Enabled", &Scene::SetFXCartoonEnabled);
    Bind(set, scene, "FX Cartoon Size", &Scene::SetFXCartoonSize);
    Bind(set, scene, "FX Cartoon Color Size", &Scene::SetFXCartoonColorSize);
    Bind(set, scene, "Frame Buffer Scale Override", &Scene::SetFrameBufferScaleOverride);
    Bind(set, scene, "Frame Buffer Scale Factor", &Scene::SetFrameBufferScaleFactor);
    Bind(set, scene, "Specular Multiplier Enabled", &Scene::SetSpecularMultiplierEnabled);
    Bind(set, scene, "Specular Color Multiplier", &Scene::SetSpecularColorMultiplier);
    Bind(set, scene, "Specular Intensity Multiplier", &Scene::SetSpecularIntensityMultiplier);
    Bind(set, scene, "Specular Exponent Multiplier", &Scene::SetSpecularExponentMultiplier);
    Bind(set, scene, "HDR lightmaps Enabled", &Scene::SetHDRLightmapsEnabled);
    Bind(set, scene, "HDR lightmaps Intensity", &Scene::SetHDRLightmapsIntensity);
    Bind(set, scene, "Sorted Alpha Enable", &Scene::SetSortedAlphaEnabled);
}

} // namespace

SceneInstData::~SceneInstData() {
    Agent* agent = mpAgent.Get();
    if (!agent || !mpScene)
        return;
    if (PropertySet* set = agent->GetProps())
        set->RemoveAllCallbacks(mpScene);
}

void SceneInstData::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || agent->IsReferenced() || !agent->GetNode() || !agent->GetScene())
        return;
    if (!AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    SceneInstData* data = agent->GetNode()->AddObjData<SceneInstData>(new SceneInstData(), Symbol());
    if (data)
        InitScenePropertyKeys(data, agent);
}

void InitScenePropertyKeys(SceneInstData* data, Agent* agent) {
    data->mpAgent = agent;
    data->mpScene = agent->GetScene();
    PropertySet* set = agent->GetProps();
    if (!set || !data->mpScene)
        return;
    BindSceneKeys(*set, data->mpScene);
    set->CallAllCallbacks(data->mpScene);
}

TypeDescription* TypeDescriptionGetter<SceneInstData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SceneInstData> builder(sDescription);
    return builder.Get();
}
