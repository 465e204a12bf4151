/*
 * Ties a scene's settings to the property set of its agent. CreateForAgent checks the agent,
 * attaches a SceneInstData to its node and hands it to InitScenePropertyKeys, which stores the
 * agent and scene, binds the keys and runs the callbacks once. From then on a changed key reaches
 * the matching Scene setter through its callback, without passing through SceneInstData. The scene
 * pointer is both the target of the callbacks and the key by which the destructor removes them, so
 * binding and removal must use the same pointer.
 */
#include "scene/SceneInstData.h"

#include "core/Color.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

// The scene's keys in registration order (which is also the order CallAllCallbacks applies them).
// "Walk Boxes" holds a Handle<WalkBoxes>, whose target the walk folder describes.
void BindSceneKeys(PropertySet& set, Scene* scene) {
    // To add a setting, add a line here and a setter on Scene; removal needs no matching line,
    // because RemoveAllCallbacks works by the scene pointer. Place matters where one setter
    // depends on the effect of another, since the first application follows this order.
    BindKeyCallback(set, Symbol("Ambient Color"), scene, &Scene::SetAmbientColor);
    BindKeyCallback(set, Symbol("Shadow Color"), scene, &Scene::SetShadowColor);
    BindKeyCallback(set, Symbol("Active Camera"), scene, &Scene::SetActiveCamera);
    BindKeyCallback(set, Symbol("Walk Boxes"), scene, &Scene::SetWalkBoxes);
    BindKeyCallback(set, Symbol("Scene Render Priority"), scene, &Scene::SetRenderPriorityKey);
    BindKeyCallback(set, Symbol("Exclude From Save Games"), scene, &Scene::SetExcludeFromSaveGames);
    BindKeyCallback(set, Symbol("Scene Time Scale"), scene, &Scene::SetTimeScale);
    BindKeyCallback(set, Symbol("Scene Input Enabled"), scene, &Scene::SetInputEnabled);
    // The five level setters ignore negative values, so a key holding -1 leaves the current level
    // in place, while 0 is applied.
    BindKeyCallback(set, Symbol("Scene Audio: Master"), scene, &Scene::SetAudioMaster);
    BindKeyCallback(set, Symbol("Scene Audio: Voice"), scene, &Scene::SetAudioVoice);
    BindKeyCallback(set, Symbol("Scene Audio: SFX"), scene, &Scene::SetAudioSFX);
    BindKeyCallback(set, Symbol("Scene Audio: Music"), scene, &Scene::SetAudioMusic);
    BindKeyCallback(set, Symbol("Scene Audio: Ambient"), scene, &Scene::SetAudioAmbient);
    // Preset and scale follow the same rule as the levels: a negative value keeps what the scene
    // already has.
    BindKeyCallback(set, Symbol("Scene Audio Reverb"), scene, &Scene::SetAudioReverb);
    BindKeyCallback(set, Symbol("Scene Audio Reverb Scale"), scene, &Scene::SetAudioReverbScale);
    BindKeyCallback(set, Symbol("Scene Preloadable"), scene, &Scene::SetPreloadable);
    BindKeyCallback(set, Symbol("After Effects Enabled"), scene, &Scene::SetAfterEffectEnabled);
    BindKeyCallback(set, Symbol("Glow Clear Color"), scene, &Scene::SetGlowClearColor);
    BindKeyCallback(set, Symbol("2D Shadow Enabled"), scene, &Scene::Set2DShadowEnabled);
    BindKeyCallback(set, Symbol("2D Shadow Size"), scene, &Scene::Set2DShadowSize);
    BindKeyCallback(set, Symbol("2D Shadow Background Intensity"), scene, &Scene::Set2DShadowBIntensity);
    BindKeyCallback(set, Symbol("2D Shadow Contour Intensity"), scene, &Scene::Set2DShadowCIntensity);
    BindKeyCallback(set, Symbol("2D Shadow Min Z"), scene, &Scene::Set2DShadowZMin);
    BindKeyCallback(set, Symbol("2D Shadow Max Z"), scene, &Scene::Set2DShadowZMax);
    // Switches carry two change bits. Starting from no pending changes, a new ambient colour (0x4)
    // and shadow colour (0x1) leave 0x5 pending; this switch needs 0x11, and 0x5 & 0x11 is only
    // 0x1, so the render objects are walked again. Pending is then 0x15, and a new tint (0x1)
    // returns without a walk.
    BindKeyCallback(set, Symbol("FX Color Enabled"), scene, &Scene::SetFXColorActive);
    BindKeyCallback(set, Symbol("FX Color Tint"), scene, &Scene::SetFXColor);
    BindKeyCallback(set, Symbol("FX Color Opacity"), scene, &Scene::SetFXColorOpacity);
    BindKeyCallback(set, Symbol("FX Levels Enabled"), scene, &Scene::SetFXLevelsActive);
    BindKeyCallback(set, Symbol("FX Levels Black Point"), scene, &Scene::SetFXLevelsBlack);
    BindKeyCallback(set, Symbol("FX Levels White Point"), scene, &Scene::SetFXLevelsWhite);
    BindKeyCallback(set, Symbol("FX Levels Intensity"), scene, &Scene::SetFXLevelsIntensity);
    BindKeyCallback(set, Symbol("FX Levels Saturation R"), scene, &Scene::SetFXLevelsSaturationR);
    BindKeyCallback(set, Symbol("FX Levels Saturation G"), scene, &Scene::SetFXLevelsSaturationG);
    BindKeyCallback(set, Symbol("FX Levels Saturation B"), scene, &Scene::SetFXLevelsSaturationB);
    BindKeyCallback(set, Symbol("FX Levels Saturation RGB"), scene, &Scene::SetFXLevelsSaturationRGB);
    BindKeyCallback(set, Symbol("FX Tonemap Enabled"), scene, &Scene::SetFXTonemapActive);
    // Intensity is clamped at both ends, the range below only: 0 becomes 0.000001 for both, while
    // 2.0 becomes 1.0 as intensity and stays 2.0 as range.
    BindKeyCallback(set, Symbol("FX Tonemap Intensity"), scene, &Scene::SetFXTonemapIntensity);
    BindKeyCallback(set, Symbol("FX Tonemap Range"), scene, &Scene::SetFXTonemapRange);
    BindKeyCallback(set, Symbol("FX Ambient Occlusion Enabled"), scene, &Scene::SetFXAmbientOcclusionActive);
    BindKeyCallback(set, Symbol("FX Ambient Occlusion Intensity"), scene, &Scene::SetFXAmbientOcclusionIntensity);
    BindKeyCallback(set, Symbol("FX Ambient Occlusion Falloff"), scene, &Scene::SetFXAmbientOcclusionFalloff);
    // Unlike the neighbouring occlusion keys, the radius is stored without marking the render
    // objects.
    BindKeyCallback(set, Symbol("FX Ambient Occlusion Radius"), scene, &Scene::SetFXAmbientOcclusionRadius);
    BindKeyCallback(set, Symbol("FX Ambient Occlusion Lightmap"), scene, &Scene::SetFXAmbientOcclusionLightmap);
    BindKeyCallback(set, Symbol("Fog Enabled"), scene, &Scene::SetFogEnabled);
    BindKeyCallback(set, Symbol("Fog Color"), scene, &Scene::SetFogColor);
    BindKeyCallback(set, Symbol("Fog Near Plane"), scene, &Scene::SetFogNearPlane);
    BindKeyCallback(set, Symbol("Fog Far Plane"), scene, &Scene::SetFogFarPlane);
    BindKeyCallback(set, Symbol("FX Cartoon Enabled"), scene, &Scene::SetFXCartoonEnabled);
    BindKeyCallback(set, Symbol("FX Cartoon Size"), scene, &Scene::SetFXCartoonSize);
    BindKeyCallback(set, Symbol("FX Cartoon Color Size"), scene, &Scene::SetFXCartoonColorSize);
    BindKeyCallback(set, Symbol("Frame Buffer Scale Override"), scene, &Scene::SetFrameBufferScaleOverride);
    BindKeyCallback(set, Symbol("Frame Buffer Scale Factor"), scene, &Scene::SetFrameBufferScaleFactor);
    BindKeyCallback(set, Symbol("Specular Multiplier Enabled"), scene, &Scene::SetSpecularMultiplierEnabled);
    BindKeyCallback(set, Symbol("Specular Color Multiplier"), scene, &Scene::SetSpecularColorMultiplier);
    BindKeyCallback(set, Symbol("Specular Intensity Multiplier"), scene, &Scene::SetSpecularIntensityMultiplier);
    BindKeyCallback(set, Symbol("Specular Exponent Multiplier"), scene, &Scene::SetSpecularExponentMultiplier);
    BindKeyCallback(set, Symbol("HDR lightmaps Enabled"), scene, &Scene::SetHDRLightmapsEnabled);
    BindKeyCallback(set, Symbol("HDR lightmaps Intensity"), scene, &Scene::SetHDRLightmapsIntensity);
    BindKeyCallback(set, Symbol("Sorted Alpha Enable"), scene, &Scene::SetSortedAlphaEnabled);
}

} // namespace

// Does nothing if the agent or scene pointer is null, as when InitScenePropertyKeys never ran.
// Otherwise the callbacks must go, because they hold the scene as target and a later key change
// would still call into it.
SceneInstData::~SceneInstData() {
    Agent* agent = mpAgent.Get();
    if (!agent || !mpScene)
        return;
    if (PropertySet* set = agent->GetProps())
        set->RemoveAllCallbacks(mpScene);
}

// The checks run before anything is allocated, so a rejected agent is left unchanged. Node and
// scene are both required: the node carries the data, the scene receives the settings.
void SceneInstData::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || agent->IsReferenced() || !agent->GetNode() || !agent->GetScene())
        return;
    if (!AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    // The data is attached before the keys are bound, so it is already on the node when the first
    // callbacks run, and setting the active camera can run scripts.
    SceneInstData* data = agent->GetNode()->AddObjData<SceneInstData>(new SceneInstData(), Symbol());
    if (data)
        InitScenePropertyKeys(data, agent);
}

// Both pointers must be non-null; neither is checked here. They are stored before the early
// return, so the data knows its agent and scene even if there is no property set to bind.
void InitScenePropertyKeys(SceneInstData* data, Agent* agent) {
    data->mpAgent = agent;
    data->mpScene = agent->GetScene();
    PropertySet* set = agent->GetProps();
    if (!set || !data->mpScene)
        return;
    // Binding has to come first, since CallAllCallbacks reaches only what is registered. Setters
    // that compare first do nothing for a value the scene already holds.
    BindSceneKeys(*set, data->mpScene);
    set->CallAllCallbacks(data->mpScene);
}

// The description is a function-local static, so the returned pointer stays valid and is the same
// for each caller. Once it is initialized, the builder is skipped.
TypeDescription* TypeDescriptionGetter<SceneInstData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SceneInstData> builder(sDescription);
    return builder.Get();
}
