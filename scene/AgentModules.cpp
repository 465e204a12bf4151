#include "scene/AgentModules.h"
#include "scene/AgentModuleSetupRecorder.h"

#include "core/String.h"
#include "core/WeakPtr.h"
#include "core/Callbacks/FunctionImpl.h"
#include "engine/GameEngine.h"
#include "engine/ChoreServices.h"
#include "engine/PlatformServices.h"
#include "meta/IntrinsicTypes.h"
#include "scene/RenderSceneServices.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/ChoreLipSyncServices.h"
#include "scene/AnimationSkeletonServices.h"
#include "scene/WalkAgentServices.h"
#include "scene/Camera.h"
#include "scene/NavCam.h"
#include "scene/Rollover.h"
#include "scene/SceneInstData.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

#include <utility>

namespace {

const char* const kTemplateNames[kAgentModuleTemplateCount] = {
    "module_scene.prop",     "module_light.prop",         "module_camera.prop",   "module_selectable.prop",
    "module_skeleton.prop",  "module_renderable.prop",    "module_path_to.prop",  "module_nav_cam.prop",
    "module_text.prop",      "module_rollover.prop",      "module_trigger.prop",  "module_dialog.prop",
    "module_footsteps.prop", "module_walk_animator.prop", "module_style.prop",    "module_cursor.prop",
    "module_lipsync.prop",   "module_movieplayer.prop",   "module_viewport.prop", "module_after_effect.prop",
};

// Constructed empty before the engine starts; filled and emptied by the engine's start and shutdown.
Handle<PropertySet> gTemplates[kAgentModuleTemplateCount];

AgentModuleSetupRecorder& Recorder() {
    static AgentModuleSetupRecorder sRecorder;
    return sRecorder;
}

// The set-ups of modules that do not exist yet: the creation test, and nothing made.
void StandInSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    (void)AgentDerivesFromTemplate(agent, moduleTemplate);
}

// Skeleton instances belong to animation.
void SkeletonSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    AnimationSkeletonServices::Get().SetUpSkeletonModule(agent, moduleTemplate);
}

// Lip sync belongs to chores.
void LipSyncSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    ChoreLipSyncServices::Get().SetUpLipSyncModule(agent, moduleTemplate);
}

void LipSync2Setup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    ChoreLipSyncServices::Get().SetUpLipSync2Module(agent, moduleTemplate);
}

void OnLipSync2PreferenceChanged(bool enabled) { ChoreLipSyncServices::Get().SetLipSync2Enabled(enabled); }

using LipSync2PreferenceCallback = FunctionImpl<void(bool), void (*)(bool)>;
constexpr const char* kLipSync2PreferenceKey = "Enable LipSync 2.0";

// The navigation camera needs the camera module's template as well.
bool NavCamMatches(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    return AgentDerivesFromTemplate(agent, moduleTemplate) &&
           AgentDerivesFromTemplate(agent, gTemplates[eModuleCamera]);
}

// Viewports are render objects: the renderer makes them.
void ViewportSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderSceneServices::Get().CreateViewportForAgent(agent, moduleTemplate);
}

// Lights belong to the renderer as well.
void LightSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderSceneServices::Get().CreateLightForAgent(agent, moduleTemplate);
}

// So are mesh render objects.
void MeshSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderSceneServices::Get().CreateMeshForAgent(agent, moduleTemplate);
}

// And texts.
void TextSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderSceneServices::Get().CreateTextForAgent(agent, moduleTemplate);
}

// Path agents, footsteps and walk animators belong to walking.
void PathToSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    WalkAgentServices::Get().SetUpPathToModule(agent, moduleTemplate);
}
void FootStepsSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    WalkAgentServices::Get().SetUpFootStepsModule(agent, moduleTemplate);
}
void WalkAnimatorSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    WalkAgentServices::Get().SetUpWalkAnimatorModule(agent, moduleTemplate);
}
// Acting styles belong to the chore folder.
void StyleSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    ChoreServices::Get().SetUpStyleModule(agent, moduleTemplate);
}

// Movie players belong to the platform shell.
void MoviePlayerSetup(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    PlatformServices::Get().CreateMoviePlayerForAgent(agent, moduleTemplate);
}

bool SceneModuleMatches(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    return !agent->IsReferenced() && AgentDerivesFromTemplate(agent, moduleTemplate);
}

bool PlainMatches(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    return AgentDerivesFromTemplate(agent, moduleTemplate);
}

struct ModuleSetup {
    const char* mpName;
    AgentModuleTemplate mTemplate;
    void (*mpSetup)(Agent*, const Handle<PropertySet>&);
    // The test the set-up applies (for the recorder only; the set-up tests by itself).
    bool (*mpMatches)(Agent*, const Handle<PropertySet>&);
};

// The dispatch order: cameras before navigation cameras, meshes before text and viewports, path and
// footsteps before the walk animator.
const ModuleSetup kSetups[kAgentModuleSetupCount] = {
    {"SceneInstData", eModuleScene, &SceneInstData::CreateForAgent, &SceneModuleMatches},
    {"LightInstance", eModuleLight, &LightSetup, &PlainMatches},
    {"Camera", eModuleCamera, &Camera::CreateForAgent, &PlainMatches},
    {"Selectable", eModuleSelectable, &Selectable::CreateForAgent, &PlainMatches},
    {"SkeletonInstance", eModuleSkeleton, &SkeletonSetup, &PlainMatches},
    {"RenderObject_Mesh", eModuleRenderable, &MeshSetup, &PlainMatches},
    {"PathTo", eModulePathTo, &PathToSetup, &PlainMatches},
    {"NavCam", eModuleNavCam, &NavCam::CreateForAgent, &NavCamMatches},
    {"RenderObject_Text", eModuleText, &TextSetup, &PlainMatches},
    {"Rollover", eModuleRollover, &Rollover::CreateForAgent, &PlainMatches},
    {"Trigger", eModuleTrigger, &Trigger::CreateForAgent, &PlainMatches},
    {"Dialog", eModuleDialog, &StandInSetup, &PlainMatches},
    {"FootSteps", eModuleFootsteps, &FootStepsSetup, &PlainMatches},
    {"WalkAnimator", eModuleWalkAnimator, &WalkAnimatorSetup, &PlainMatches},
    {"Style", eModuleStyle, &StyleSetup, &PlainMatches},
    {"LipSync", eModuleLipSync, &LipSyncSetup, &PlainMatches},
    {"LipSync2", eModuleLipSync, &LipSync2Setup, &PlainMatches},
    {"MoviePlayer", eModuleMoviePlayer, &MoviePlayerSetup, &PlainMatches},
    {"RenderObject_Viewport", eModuleViewport, &ViewportSetup, &PlainMatches},
    {"AfterEffect", eModuleAfterEffect, &AfterEffect::CreateForAgent, &PlainMatches},
};

bool IsTemplate(AgentModuleTemplate which) { return which >= 0 && which < kAgentModuleTemplateCount; }

} // namespace

const char* GetAgentModuleTemplateName(AgentModuleTemplate which) {
    return IsTemplate(which) ? kTemplateNames[which] : "";
}

const Handle<PropertySet>& GetAgentModuleTemplate(AgentModuleTemplate which) {
    static const Handle<PropertySet> sEmpty;
    return IsTemplate(which) ? gTemplates[which] : sEmpty;
}

// The lip-sync switch follows its preference from now on; removing first keeps a restart from
// adding a second copy.
void InitAgentModuleTemplates() {
    for (int32_t i = 0; i < kAgentModuleTemplateCount; ++i)
        gTemplates[i].SetObject(String(kTemplateNames[i]));
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (!prefs)
        return;
    const LipSync2PreferenceCallback existing(&OnLipSync2PreferenceChanged);
    while (prefs->RemoveKeyCallback(Symbol(kLipSync2PreferenceKey), &existing)) {
    }
    auto* callback = new LipSync2PreferenceCallback(&OnLipSync2PreferenceChanged);
    prefs->AddKeyCallback(Symbol(kLipSync2PreferenceKey), callback);
    bool enabled = false;
    prefs->GetKeyValue(Symbol(kLipSync2PreferenceKey), enabled);
    OnLipSync2PreferenceChanged(enabled);
}

void ReleaseAgentModuleTemplates() {
    for (Handle<PropertySet>& handle : gTemplates)
        handle.Clear();
}

bool AgentDerivesFromTemplate(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || moduleTemplate.IsNull())
        return false;
    PropertySet* set = agent->GetProps();
    if (!set)
        return false;
    // A template that no folder holds cannot be derived from: it is not loaded (which would only
    // report the missing file at every agent).
    HandleObjectInfo* info = moduleTemplate.GetHandleObjectInfo();
    if (!info->GetObject() && (info->HasFlag(HandleObjectInfo::eLoadFailed) || !info->CheckExists()))
        return false;
    return set->IsMyParent(moduleTemplate, true);
}

void CreateAgentModules(Agent* agent) {
    if (!agent)
        return;
    // A set-up applies key values at once; should that destroy the agent, the rest is skipped.
    WeakPtr<Agent> alive(agent);
    for (int32_t i = 0; i < kAgentModuleSetupCount && alive.Get(); ++i) {
        const ModuleSetup& setup = kSetups[i];
        const Handle<PropertySet>& moduleTemplate = gTemplates[setup.mTemplate];
        if (Recorder())
            Recorder()(i, setup.mpName, agent, setup.mpMatches(agent, moduleTemplate));
        setup.mpSetup(agent, moduleTemplate);
    }
}

void SetAgentModuleSetupRecorderForTests(AgentModuleSetupRecorder recorder) { Recorder() = std::move(recorder); }
