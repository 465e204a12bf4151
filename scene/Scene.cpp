/*
 * Queues scene open, add and remove requests from scripts, carries them out once per frame, and
 * keeps the list of open scenes sorted by render priority. Requests wait in one shared record
 * until UpdateScenes takes them in a fixed order: open, adds, removals. Open takes the counts on
 * the scene's handle info, makes the agents and puts the scene on the list; Close undoes this but
 * keeps the non-transient records, so the same scene can be opened again. Scripts and hooks run
 * between these steps and may close or destroy the scene being worked on, which is why
 * UpdateScenes holds it through a weak pointer.
 */
#include "scene/Scene.h"
#include "scene/SceneAgentInfoSet.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/ChoreServices.h"
#include "meta/AnimationServices.h"
#include "meta/resource/ObjectCache.h"
#include "scene/RenderSceneServices.h"
#include "scene/Agent.h"
#include "scene/WalkAgentServices.h"
#include "scene/CameraLayer.h"
#include "scene/Trigger.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"
#include "script/LanguageSubtitleServices.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"

namespace {

// There is one slot for an open but lists for adds and removals. An empty mOpenName means that no
// open is pending.
struct PendingRequests {
    String mOpenName;
    String mOpenScript;
    std::vector<Scene::AddSceneInfo> mAdds;
    std::vector<String> mRemovals;
};

PendingRequests& Requests() {
    static PendingRequests sRequests;
    return sRequests;
}

const Symbol kDefaultLightGroup("default");

// The scene a name resolves to in the cache (loading it); null when it does not resolve.
Scene* ResolveScene(const String& name, Handle<Scene>& handle) {
    handle.SetObject(name);
    return handle.Get();
}

// Hands the script an object wrapping the scene's handle info, not the scene itself. Nothing is
// called when the scripts don't define the hook or the scene has no handle info.
void CallHookWithHandle(const char* hook, Scene* scene) {
    if (!ScriptFunctionExists(String(hook)) || !scene->mpHandleInfo)
        return;
    Ptr<ScriptObject> object = ScriptObject::GetOrCreate(scene->mpHandleInfo, GetTypeDescription<HandleObjectInfo>());
    CallScriptFunctionWithObjects(String(hook), object.Get(), nullptr);
}

} // namespace

// ---- Life ------------------------------------------------------------------------------------------

Scene::Scene() {
    mpRenderInstanceLists = RenderSceneServices::Get().CreateRenderInstanceLists();
    mpShadowLightMap = RenderSceneServices::Get().CreateShadowLightMap(this);
}

// Copies the name, the referenced scenes and some of the settings. The copy gets its own render
// instance lists and shadow light map, since the destructor deletes both. It starts inactive, on
// no list, without agent records or handle info, and with the default time scale and render
// priority.
Scene::Scene(const Scene& other) : WeakPointerID(), ListNode<Scene, 0>() {
    mpRenderInstanceLists = RenderSceneServices::Get().CreateRenderInstanceLists();
    mpShadowLightMap = RenderSceneServices::Get().CreateShadowLightMap(this);
    mbHidden = other.mbHidden;
    mName = other.mName;
    mReferencedScenes = other.mReferencedScenes;
    mbAfterEffectEnabled = other.mbAfterEffectEnabled;
    mGlowClearColor = other.mGlowClearColor;
    mb2DShadowEnabled = other.mb2DShadowEnabled;
    m2DShadowSize = other.m2DShadowSize;
    m2DShadowCIntensity = other.m2DShadowCIntensity;
    m2DShadowBIntensity = other.m2DShadowBIntensity;
    m2DShadowZMin = other.m2DShadowZMin;
    m2DShadowZMax = other.m2DShadowZMax;
    mPostEffects = other.mPostEffects;
}

// Close comes first because it needs the records, the handle info and the camera layers. It leaves
// the non-transient records behind, so the loop here deletes what remains, unlinking each one
// before the delete.
Scene::~Scene() {
    Close();
    DeleteLightGroups();
    while (AgentInfo* info = mAgentList.GetFirst()) {
        mAgentList.Remove(info);
        delete info;
    }
    delete mpShadowLightMap;
    mpShadowLightMap = nullptr;
    mpHandleInfo = nullptr;
    mhWalkBoxes.Clear();
    mAgentsToDelete.clear();
    mActiveCamera.Reset();
    mReferencedScenes.ClearElements();
    delete mpRenderInstanceLists;
    mpRenderInstanceLists = nullptr;
}

Scene::List& Scene::GetList() {
    static List sList;
    return sList;
}

Handle<Scene> Scene::GetHandle() const { return Handle<Scene>(mpHandleInfo); }

// ---- Requests ----------------------------------------------------------------------------------------

const String& Scene::GetPendingOpenName() { return Requests().mOpenName; }

// Passes the name still held in the open request, so it must run after RequestOpen and before
// UpdateScenes clears that name. Pending property callbacks are processed even when no hook is
// defined.
void Scene::NotifyPreOpen() {
    const String hook("EngineOnScenePreOpen");
    if (ScriptFunctionExists(hook)) {
        const int32_t reference = ScriptRefGlobalFunction(hook);
        if (reference != 0) {
            CallScriptFunctionByRefWithString(reference, Requests().mOpenName);
            ScriptUnref(reference);
        }
    }
    PropertySet::ProcessPendingCallbacks();
}

// A second request before the next UpdateScenes replaces the first, both name and script.
void Scene::RequestOpen(const String& sceneName, const String& script) {
    Requests().mOpenName = sceneName;
    Requests().mOpenScript = script;
}

// A scene name is queued once per frame. A repeat is dropped together with its script, so the
// first script wins.
void Scene::RequestAdd(const String& sceneName, const String& script) {
    for (const AddSceneInfo& add : Requests().mAdds) {
        if (add.mSceneName == sceneName)
            return;
    }
    Requests().mAdds.push_back(AddSceneInfo{sceneName, script});
}

void Scene::RequestRemove(const String& sceneName) { Requests().mRemovals.push_back(sceneName); }

void Scene::UpdateScenes() {
    PendingRequests& requests = Requests();
    for (Scene* scene = GetList().GetFirst(); scene;) {
        // The successor is read before the deletions run, so the walk doesn't depend on this
        // scene's links afterwards.
        Scene* next = GetList().GetNext(scene);
        scene->ProcessAgentDeletions();
        scene = next;
    }

    const bool openPending = !requests.mOpenName.empty();
    if (openPending) {
        if (ObjectCache* cache = ObjectCache::Get())
            cache->UpdateLoadingProgress(true);
        // Collection runs ahead of an open or a removal; adds alone don't cause one.
        ScriptCollectGarbage(1);
    } else if (!requests.mRemovals.empty()) {
        ScriptCollectGarbage(1);
    }

    if (GetScriptState()) {
        if (!requests.mOpenName.empty()) {
            // The request is copied and cleared before anything runs, so a RequestOpen made by a
            // script or hook below survives and is handled by the next UpdateScenes.
            const String name = requests.mOpenName;
            const String script = requests.mOpenScript;
            requests.mOpenName.clear();
            requests.mOpenScript.clear();
            FrameClock::ResetAverages();
            // The old scenes close before the new name is resolved. They are gone even if the new
            // scene then fails to load.
            RemoveAllScenes();
            Handle<Scene> handle;
            handle.SetObject(name);
            if (handle.GetHandleObjectInfo() && !handle.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed)) {
                Application::AdvanceCacheFrameCounter();
                ObjectCache::AdvanceGeneration();
            }
            if (Scene* scene = handle.Get()) {
                // Opening runs agent set-up and scripts that may destroy the scene, so the hook
                // and the preload each ask this pointer again.
                WeakPtr<Scene> alive(scene);
                scene->Open();
                if (!script.empty())
                    ExecuteScriptString(script);
                if (alive.Get())
                    CallHookWithHandle("EngineOnSceneOpenFinished", scene);
                LanguageSubtitleServices::Get().ClearSubtitleSequences();
                if (alive.Get())
                    scene->Preload();
            }
        }
        std::vector<AddSceneInfo> adds;
        // Swapping empties the queue first, so adds requested by the scripts in this loop wait for
        // the next frame and can't disturb the iteration. Adds requested during the open above are
        // still taken now.
        adds.swap(requests.mAdds);
        for (const AddSceneInfo& add : adds) {
            Handle<Scene> handle;
            Scene* scene = ResolveScene(add.mSceneName, handle);
            if (!scene)
                continue;
            WeakPtr<Scene> alive(scene);
            // A scene that is open already isn't opened or preloaded again, but its script and the
            // finished hook still run.
            if (!scene->mbActive) {
                scene->Open();
                scene->Preload();
            }
            if (!add.mScript.empty() && alive.Get())
                ExecuteScriptString(add.mScript);
            if (alive.Get())
                CallHookWithHandle("EngineOnSceneAddFinished", scene);
        }
    }

    std::vector<String> removals;
    removals.swap(requests.mRemovals);
    for (const String& name : removals) {
        // A name queued twice, or one that isn't open, finds no scene and is skipped.
        if (Scene* scene = FindOpenScene(name))
            scene->Close();
    }
}

// ---- Open and close ----------------------------------------------------------------------------------

void Scene::Open() {
    if (mbActive) {
        ConsoleReport(0, nullptr, "Scene \"%s\" is open already", mName.c_str());
        return;
    }
    mbClosing = false;
    if (mpHandleInfo) {
        // These two counts are given back in Close, which does so only while mbActive is set, so
        // the pair stays balanced.
        mpHandleInfo->ModifyHandleCount(1);
        mpHandleInfo->ModifyLockCount(1);
    }
    AddCameraLayer(mName, 0);
    // The record that bears the scene's own name gets its agent before the others. The loop below
    // then passes over it, as it does over any record that already has an agent.
    if (AgentInfo* own = FindAgent(Symbol(mName.c_str())); own && !own->mpAgent)
        InstantiateSceneAgent(this, own);
    LockReferencedScenes();
    InstantiateReferencedAgents();
    for (AgentInfo* info = mAgentList.GetFirst(); info; info = mAgentList.GetNext(info)) {
        bool transient = false;
        info->mAgentSceneProps.GetKeyValue(Agent::kTransientKey, transient, true);
        if (transient || info->mhReferencedScene.Get() || info->mpAgent)
            continue;
        InstantiateSceneAgent(this, info);
    }
    // mbActive has to be set before SetRenderPriority, which otherwise only stores the number.
    // PushBack puts the scene at the end and SetRenderPriority then moves it to its sorted place.
    mbActive = true;
    GetList().PushBack(this);
    SetRenderPriority(mRenderPriority);
    Agent::ProcessPendingAgents();
    // Agent set-up may have closed the scene again, so the flag is checked before the default
    // light group is made.
    if (mbActive)
        GetLightGroup(kDefaultLightGroup, true);
}

// Also safe to call on a scene that was never opened, as the destructor does: the list removal and
// the release of references and counts are conditional. mbClosing stays set until the next Open.
void Scene::Close() {
    mbClosing = true;
    mCameraChangeCallbacks.clear();
    AnimationServices::Get().PurgeUnreferencedControllers();
    DeleteLightGroups();
    if (mbActive)
        UnlockReferencedScenes();
    UnlinkAllReferencedSceneProps();
    ProcessAgentDeletions();
    for (AgentInfo* info = mAgentList.GetFirst(); info;) {
        AgentInfo* next = mAgentList.GetNext(info);
        if (info->mpAgent) {
            info->mpAgent->DetachNodes();
            Agent::Destroy(info->mpAgent);
            info->ReleaseRuntimeProps(this);
        }
        bool transient = false;
        info->mAgentSceneProps.GetKeyValue(Agent::kTransientKey, transient, true);
        // Transient records go with their agents. The others stay, so that a later Open can make
        // their agents again.
        if (transient) {
            mAgentList.Remove(info);
            delete info;
        }
        info = next;
    }
    PropertySet::ProcessPendingCallbacks();
    if (GetList().Contains(this))
        GetList().Remove(this);
    DeleteCameraLayers();
    if (mbActive && mpHandleInfo) {
        mpHandleInfo->ModifyLockCount(-1);
        mpHandleInfo->ModifyHandleCount(-1);
    }
    mbPreparedToRender = false;
    // Cleared last, because the release of the referenced scenes and of the handle counts above
    // depends on it.
    mbActive = false;
}

void RemoveAllScenes() {
    WalkAgentServices::Get().StopAllPhysicsMoves();
    ChoreServices::Get().ResetPaletteClassMonitors();
    if (DlgServices::Get().IsDialogSystem20Enabled()) {
        DlgServices::Get().ResetDlgManager();
    } else {
        DialogServices::Get().DeleteAllTimedText();
        DialogServices::Get().DeleteAllDialogInstances();
    }
    Trigger::ForgetAll();
    // Takes the head afresh each time, since a Close may change the rest of the list. The loop
    // ends because each Close takes its scene off the list.
    while (Scene* scene = Scene::GetList().GetFirst())
        scene->Close();
}

// ---- The global list ---------------------------------------------------------------------------------

void Scene::SetRenderPriority(int32_t priority) {
    mRenderPriority = priority;
    if (!mbActive)
        return;
    List& list = GetList();
    if (list.Contains(this))
        list.Remove(this);
    Scene* before = list.GetFirst();
    // Passes over equal priorities, so a scene lands behind those that share its value. With 0,
    // 10, 10, 20 on the list and a priority of 10, the walk stops at 20 and the scene goes in
    // before it.
    while (before && before->mRenderPriority <= priority)
        before = list.GetNext(before);
    if (!before) {
        list.PushBack(this);
        return;
    }
    list.InsertBefore(before, this);
}

// Compares without regard to case and sees only scenes on the global list, so a loaded but closed
// scene gives null.
Scene* Scene::FindOpenScene(const String& name) {
    for (Scene* scene = GetList().GetFirst(); scene; scene = GetList().GetNext(scene)) {
        if (scene->mName.EqualsIgnoreCase(name))
            return scene;
    }
    return nullptr;
}

// As the list ascends by render priority, this is the unhidden scene with the lowest one.
Scene* Scene::GetFirstVisibleScene() {
    for (Scene* scene = GetList().GetFirst(); scene; scene = GetList().GetNext(scene)) {
        if (!scene->mbHidden)
            return scene;
    }
    return nullptr;
}

String Scene::GetFirstVisibleSceneName() {
    Scene* scene = GetFirstVisibleScene();
    return scene ? scene->mName : String();
}
