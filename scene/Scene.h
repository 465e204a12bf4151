#pragma once
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/IntrusiveSetHook.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/HandleLock.h"
#include "scene/PostEffectSettings.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstdint>
#include <vector>

class Agent;
class Camera;
class CameraLayer;
class WalkBoxes;
struct TagAgentInfoSet;

using AgentInfoSetHook = IntrusiveSetHook<TagAgentInfoSet>;

// A scene resource (".scene"): the records of its agents, the scenes it references and its
// settings. Open scenes are on the global scene list in ascending render priority; everything that
// draws, picks or updates per scene walks that list. Scripts only queue opens, adds and removals;
// UpdateScenes performs them once per frame. Main thread only.
class Scene : public WeakPointerID, public ListNode<Scene, 0> {
public:
    // One agent's record, which outlives the agent: its name, its scene set (start keys, class sets
    // as parents) and, while open, the agent.
    class AgentInfo : public ListNode<AgentInfo, 0>, public AgentInfoSetHook {
    public:
        AgentInfo();
        // A copy carries name and scene set, outside every list and set.
        AgentInfo(const AgentInfo& other);
        AgentInfo& operator=(const AgentInfo&) = delete;
        ~AgentInfo();

        void SetDefaultKeys();
        void ReleaseRuntimeProps(Scene* scene);
        void LinkReferencedSceneProps();
        void UnlinkReferencedSceneProps();
        Handle<PropertySet> GetSceneSetHandle() { return mAgentSceneProps.GetHandle(); }
        static int32_t MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData);

        Ptr<Agent> mpAgent;
        String mAgentName;
        Symbol mAgentNameSymbol;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhAgentRuntimeProps;
        Handle<Scene> mhReferencedScene;
    };

    struct AgentInfoKey {
        using type = Symbol;
        const Symbol& operator()(const AgentInfo& info) const { return info.mAgentNameSymbol; }
    };
    // The records by agent name (scene/SceneAgentInfoSet.h).
    class AgentInfoSet;
    using List = LinkedList<Scene, 0>;
    using AgentList = LinkedList<AgentInfo, 0>;

    struct AddSceneInfo {
        String mSceneName;
        String mScript;
    };

    // Flags of CaptureAgentInfo / RestoreAgent.
    static constexpr int32_t kPlacementFlag = 0x1;
    static constexpr int32_t kVisibilityFlag = 0x2;
    static constexpr int32_t kReferencedRecordFlags = 268435456;
    // Nesting limit of the walks over referenced scenes.
    static constexpr int32_t kMaxReferenceDepth = 64;

    Scene();
    Scene(const Scene& other);
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    // ---- Requests and the per-frame step ----
    static void NotifyPreOpen();
    static void RequestOpen(const String& sceneName, const String& script);
    static void RequestAdd(const String& sceneName, const String& script);
    static void RequestRemove(const String& sceneName);
    static void UpdateScenes();
    static const String& GetPendingOpenName();

    void Open();
    void Close();
    void Preload();

    // ---- The global scene list ----
    static List& GetList();
    static Scene* FindOpenScene(const String& name);
    static bool IsOpen(const String& name) { return FindOpenScene(name) != nullptr; }
    static Scene* GetFirstVisibleScene();

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }
    bool IsActive() const { return mbActive; }
    bool IsClosing() const { return mbClosing; }
    int32_t GetRenderPriority() const { return mRenderPriority; }
    void SetRenderPriority(int32_t priority);
    Handle<Scene> GetHandle() const;
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }

    // ---- Records and agents ----
    AgentInfo* FindAgent(const Symbol& name);
    Agent* GetSceneAgent();
    void GetAgentNames(Set<String>& names);
    AgentList& GetAgentList() { return mAgentList; }
    AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& classSet, const Vector3& position,
                            const Quaternion& rotation, bool transient);
    AgentInfo* AddAgent(const String& name, const Handle<PropertySet>& classSet);
    // False (a level-0 line) while the scene closes.
    bool QueueAgentDeletion(Agent* agent);
    // Destroys the agent and deletes its record at once.
    void DeleteAgent(Agent* agent);
    // Deletes the record of that name, destroying its agent first when it is made. False (a level-0
    // line) while the scene closes, and false when there is no such record.
    bool DeleteAgentInfo(const Symbol& name);
    void RenameAgent(Agent* agent, const String& name);
    void CaptureAgentInfo(Agent* agent, int32_t flags);
    void RestoreAgent(Agent* agent, int32_t flags);
    void RestoreAllAgents(int32_t flags);
    void MoveAgentInfoBefore(const String& name, const String& otherName);

    // ---- Referenced scenes ----
    // False for a handle that does not resolve, one already referenced, or one that would close a
    // cycle of references.
    bool AddReferencedScene(const Handle<Scene>& scene);
    const DCArray<HandleLock<Scene>>& GetReferencedScenes() const { return mReferencedScenes; }

    // ---- Settings (scene agent keys) ----
    void SetCameraFXColorActive(bool active);
    void SetCameraFXColor(const Color& color);
    void SetCameraFXColorOpacity(float opacity);
    bool HasColorEffect() const { return mPostEffects.mFXColorActive || mbCameraFXColorActive; }
    const Color& GetFXColor() const { return mbCameraFXColorActive ? mCameraFXColor : mPostEffects.mFXColor; }
    float GetFXColorOpacity() const {
        return mbCameraFXColorActive ? mCameraFXColorOpacity : mPostEffects.mFXColorOpacity;
    }
    uint32_t GetSceneFlags() const { return mSceneFlags; }
    bool IsExcludedFromSaveGames() const { return (mSceneFlags & 1u) != 0; }
    float GetTimeScale() const { return mTimeScale; }
    bool IsInputEnabled() const { return mbInputEnabled; }

    // Key callbacks (bound to the scene on the scene agent's set).
    void SetAmbientColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetActiveCamera(const String& text);
    void SetWalkBoxes(Handle<WalkBoxes> walkBoxes);
    void SetRenderPriorityKey(int32_t priority) { SetRenderPriority(priority); }
    void SetExcludeFromSaveGames(bool exclude);
    void SetTimeScale(float scale);
    void SetInputEnabled(bool enabled) { mbInputEnabled = enabled; }
    void SetAudioMaster(float value);
    void SetAudioVoice(float value);
    void SetAudioSFX(float value);
    void SetAudioMusic(float value);
    void SetAudioAmbient(float value);
    void SetAudioReverb(int32_t preset);
    void SetAudioReverbScale(float scale);
    void SetPreloadable(const bool& preloadable) { mbPreloadable = preloadable; }
    void SetAfterEffectEnabled(bool enabled) { mbAfterEffectEnabled = enabled; }
    void SetGlowClearColor(const Color& color) { mGlowClearColor = color; }
    void Set2DShadowEnabled(bool enabled) { mb2DShadowEnabled = enabled; }
    void Set2DShadowSize(float value) { m2DShadowSize = value; }
    void Set2DShadowBIntensity(float value) { m2DShadowBIntensity = value; }
    void Set2DShadowCIntensity(float value) { m2DShadowCIntensity = value; }
    void Set2DShadowZMin(float value) { m2DShadowZMin = value; }
    void Set2DShadowZMax(float value) { m2DShadowZMax = value; }
    void SetFXColorActive(bool active);
    void SetFXColor(Color& color);
    void SetFXColorOpacity(float opacity);
    void SetFXLevelsActive(bool active) { mPostEffects.mFXLevelsActive = active; }
    void SetFXLevelsBlack(float value) { mPostEffects.mFXLevelsBlack = value; }
    void SetFXLevelsWhite(float value) { mPostEffects.mFXLevelsWhite = value; }
    void SetFXLevelsIntensity(float value) { mPostEffects.mFXLevelsIntensity = value; }
    void SetFXLevelsSaturationR(float value) { mPostEffects.mFXLevelsSaturationR = value; }
    void SetFXLevelsSaturationG(float value) { mPostEffects.mFXLevelsSaturationG = value; }
    void SetFXLevelsSaturationB(float value) { mPostEffects.mFXLevelsSaturationB = value; }
    void SetFXLevelsSaturationRGB(float value) { mPostEffects.mFXLevelsSaturationRGB = value; }
    void SetFXTonemapActive(bool active);
    void SetFXTonemapIntensity(float value);
    void SetFXTonemapRange(float value);
    void SetFXAmbientOcclusionActive(bool active);
    void SetFXAmbientOcclusionIntensity(float value);
    void SetFXAmbientOcclusionFalloff(float value);
    void SetFXAmbientOcclusionRadius(float value);
    void SetFXAmbientOcclusionLightmap(float value);
    void SetFogEnabled(bool enabled);
    void SetFogColor(Color& color);
    void SetFogNearPlane(float value);
    void SetFogFarPlane(float value);
    void SetFXCartoonEnabled(bool enabled) { mbFXCartoonEnabled = enabled; }
    void SetFXCartoonSize(float value) { mFXCartoonSize = value; }
    void SetFXCartoonColorSize(float value) { mFXCartoonColorSize = value; }
    void SetFrameBufferScaleOverride(bool value) { mbFrameBufferScaleOverride = value; }
    void SetFrameBufferScaleFactor(float value) { mFrameBufferScaleFactor = value; }
    void SetSpecularMultiplierEnabled(bool enabled);
    void SetSpecularColorMultiplier(float value);
    void SetSpecularIntensityMultiplier(float value);
    void SetSpecularExponentMultiplier(float value);
    void SetHDRLightmapsEnabled(bool enabled);
    void SetHDRLightmapsIntensity(float value);
    void SetSortedAlphaEnabled(bool enabled) { mbSortedAlphaEnabled = enabled; }

    // ---- Render objects, lights, light groups, viewports ----
    void AddRenderObject(RenderObjectInterface* object);
    void RemoveRenderObject(RenderObjectInterface* object);
    void AddViewport(ViewportInterface* viewport);
    void RemoveViewport(ViewportInterface* viewport);
    void AddLight(LightInstanceBase* light);
    void RemoveLight(LightInstanceBase* light);
    // The group of that name; a missing one is made (through the renderer) only when create is set.
    LightGroupBase* GetLightGroup(const Symbol& name, bool create);
    LightGroupBase* CreateLightGroup(const Symbol& name);
    LinkedList<RenderObjectInterface, 0>& GetRenderObjects() { return mRenderObjects; }
    LinkedList<LightGroupBase, 0>& GetLightGroups() { return mLightGroups; }

    // ---- Rendering ----
    void PrepareToRender();
    void CollectRenderInstances(Camera* camera, int32_t pass);
    void EndFrame();
    bool PrepareShadows();
    void ReleaseShadows();
    bool IsPreparedToRender() const { return mbPreparedToRender; }
    uint32_t GetPendingChanges() const { return mPendingChanges; }

    // ---- Cameras ----
    Camera* GetCamera();
    CameraLayer* AddCameraLayer(const String& name, int32_t owner);
    void RemoveCameraLayer(const String& name, int32_t owner);
    void DeleteCameraLayers();
    void ActivateCamera(Camera* camera);
    void PushCamera(Camera* camera);
    void PopCamera(Camera* camera);
    void OnCameraChanged();
    CameraLayer* GetFirstCameraLayer() const { return mpCameraLayers; }
    CameraLayer* GetBaseCameraLayer() const;
    std::vector<String>& GetCameraChangeCallbacks() { return mCameraChangeCallbacks; }

    // ---- Meta operations ----
    static int32_t MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaSetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaGetLength(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaAddToChore(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t MetaReportHandles(void* object, TypeDescription*, MemberDescription*, void* userData);

    // Members, in the order of the description (the serialised ones) and the run-time state.
    float mTimeScale = 1.0f;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbClosing = false;
    bool mbPreloadable = true;
    String mName;
    RenderInstanceLists* mpRenderInstanceLists = nullptr;
    ShadowLightMap* mpShadowLightMap = nullptr;
    // Built with the scene where the set is known (Scene.cpp).
    IntrusiveSetRoom<AgentInfoSet> mAgentInfoSet;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    Color mAmbientColor;
    Color mShadowColor;
    WeakPtr<Camera> mActiveCamera;
    LinkedList<ViewportInterface, 0> mViewports;
    LinkedList<LightInstanceBase, 0> mLights;
    LinkedList<LightGroupBase, 0> mLightGroups;
    Handle<WalkBoxes> mhWalkBoxes;
    HandleObjectInfo* mpHandleInfo = nullptr;

    bool mbAfterEffectEnabled = false;
    float m2DShadowBIntensity = 0.0f;
    float m2DShadowZMin = 0.0f;
    float m2DShadowZMax = 0.0f;
    PostEffectSettings mPostEffects; // colour and levels; the radial blur is the cameras'
    bool mbCameraFXColorActive = false;
    float mCameraFXColorOpacity = 0.0f;
    float mFXCartoonSize = 0.0f;
    float mFXCartoonColorSize = 0.0f;
    bool mbFXTonemapActive = false;
    float mFXTonemapIntensity = 0.5f;
    float mFXTonemapRange = 1.0f;
    bool mbFXAmbientOcclusionActive = false;
    float mFXAmbientOcclusionIntensity = 0.0f;
    float mFXAmbientOcclusionFalloff = 0.0f;
    float mFXAmbientOcclusionRadius = 0.0f;
    float mFXAmbientOcclusionLightmap = 0.0f;
    float mHDRLightmapsIntensity = 1.0f;
    bool mbFogEnabled = false;
    Color mFogColor;
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;
    bool mbSpecularMultiplierEnabled = false;
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    uint32_t mPendingChanges = 0;
    int32_t mAudioReverbPreset = -1;
    float mAudioReverbScale = -1.0f;

private:
    // Only the scene's own files (Scene*.cpp, SceneSettings.cpp, SceneRender.cpp) reach below.
    friend TypeDescription* GetSceneDescription();

    Handle<PropertySet> GetAgentSceneProperties(const String& agentName);
    Handle<PropertySet> GetAgentRuntimeProperties(const String& agentName);
    void SetAgentClassProperties(AgentInfo* info, const Handle<PropertySet>& classSet);
    void ProcessAgentDeletions();
    void LockReferencedScenes();
    void UnlockReferencedScenes();
    void InstantiateReferencedAgents();
    void UnlinkAllReferencedSceneProps();
    void NotifyRenderObjects(uint32_t bits);
    int32_t CountVisibleViewports();
    void DeleteLightGroups();
    static String GetFirstVisibleSceneName();

    std::vector<String> mCameraChangeCallbacks;
    bool mbInputEnabled = true;
    bool mbPreparedToRender = false;
    AgentList mAgentList;
    uint32_t mSceneFlags = 0;
    int32_t mRenderPriority = 0;
    std::vector<WeakPtr<Agent>> mAgentsToDelete;
    LinkedList<RenderObjectInterface, 0> mRenderObjects;
    CameraLayer* mpCameraLayers = nullptr;
    Color mGlowClearColor;
    bool mb2DShadowEnabled = false;
    float m2DShadowSize = 0.0f;
    float m2DShadowCIntensity = 0.0f;
    Color mCameraFXColor;
    bool mbFXCartoonEnabled = false;
    bool mbHDRLightmapsEnabled = false;
    bool mbSortedAlphaEnabled = false;
    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
};

QV_TYPE_NAME(Scene::AgentInfo, "Scene::AgentInfo");
QV_DECLARE_TYPE_DESCRIPTION(Scene::AgentInfo);
QV_TYPE_NAME(HandleLock<Scene>, "HandleLock<Scene>");
QV_DECLARE_TYPE_DESCRIPTION(HandleLock<Scene>);

// Makes the record's agent: sets chained and named, start transform applied, waiting for set-up.
Agent* InstantiateSceneAgent(Scene* scene, Scene::AgentInfo* info);
// Adds the record when missing and makes its agent (unless it has one); the agent is set up when
// the scene is active.
Agent* CreateAgentInScene(Scene* scene, const String& name, const Handle<PropertySet>& classSet,
                          const Vector3& position, const Quaternion& rotation, bool transient);
// Closes every open scene after resetting palette classes, dialogs, triggers and moving agents.
void RemoveAllScenes();
// The descriptions of Scene and its kin, installed as the "Scene" getter by the folder's wiring.
TypeDescription* GetSceneDescription();
TypeDescription* GetSceneAgentInfoDescription();
