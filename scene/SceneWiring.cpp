/*
 * Gives code that knows only the SceneServices interface a way to reach live scenes, agents,
 * cursors, triggers and navigation cameras. Nearly every override forwards straight to the class
 * that does the work, and the rest add null handling, range limits or the unpacking of script
 * arguments. The one service object has no fields, so whatever state a call changes lives in the
 * classes it forwards to. InstallSceneFolder registers the type getters by name first and hands
 * over the service object second.
 */
#include "scene/SceneWiring.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include "meta/ContainerReflection.h"
#include "meta/RegisteredTypes.h"
#include "meta/SceneServices.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Cursor.h"
#include "scene/NavCam.h"
#include "scene/SaveGameAgents.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <algorithm>
#include <cstdint>

namespace {

class SceneFolderServices : public SceneServices {
public:
    Agent* FindAgent(const Symbol& name) override { return Agent::FindAgent(name); }
    Handle<PropertySet> GetAgentProperties(Agent* agent) override {
        return agent ? Handle<PropertySet>(agent->GetPropsHandle()) : Handle<PropertySet>();
    }
    TypeDescription* GetAgentDescription() override { return GetTypeDescription<Agent>(); }
    void SetWeakAgent(WeakPtr<Agent>& weak, Agent* agent) override { weak = agent; }
    Agent* GetWeakAgent(const WeakPtr<Agent>& weak) override { return weak.Get(); }
    String GetAgentName(Agent* agent) override { return agent ? agent->GetName() : String(); }
    // Wraps the HandleObjectInfo of the property set, not the PropertySet itself. Every false
    // return comes before PushTable, so the caller must supply its own result in that case.
    bool PushAgentProperties(lua_State* L, Agent* agent) override {
        HandleObjectInfo* info = agent ? agent->GetPropsHandle().GetHandleObjectInfo() : nullptr;
        if (!info)
            return false;
        Ptr<ScriptObject> object = ScriptObject::GetOrCreate(info, GetTypeDescription<HandleObjectInfo>());
        if (!object)
            return false;
        object->PushTable(L);
        return true;
    }
    // Accepts three kinds of script argument: a scene name, an agent, which stands for the scene
    // it is in, or the handle record of a scene. Other values give null.
    Scene* GetSceneArg(lua_State* L, int32_t index) override {
        // lua_type is stricter than lua_isstring, which also accepts numbers; a number therefore
        // goes on to the object branch instead of being converted to a name.
        if (lua_type(L, index) == LUA_TSTRING) {
            String name(lua_tostring(L, index));
            name.SetExtension("scene");
            HandleBase handle = GetResourceHandleByName(name, GetTypeDescription<Scene>());
            return static_cast<Scene*>(handle.GetHandleObjectPointer());
        }
        Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
        if (!object || !object->GetObject())
            return nullptr;
        TypeDescription* type = object->GetObjectDescription();
        if (type == GetTypeDescription<Agent>())
            return static_cast<Agent*>(object->GetObject())->GetScene();
        if (type == GetTypeDescription<HandleObjectInfo>()) {
            auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
            // GetObjectPointer yields an untyped pointer, so the recorded type has to match before
            // the cast to Scene.
            if (info->GetTypeDescription() != GetTypeDescription<Scene>())
                return nullptr;
            return static_cast<Scene*>(info->GetObjectPointer());
        }
        return nullptr;
    }

    void UpdateScenes() override { Scene::UpdateScenes(); }
    void ProcessPendingAgents() override { Agent::ProcessPendingAgents(); }
    void RemoveAllScenes() override { ::RemoveAllScenes(); }
    void PrepareScenesToRender() override {
        for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::GetList().GetNext(scene)) {
            // Hidden scenes are left out here, while AfterRenderScenes ends the frame for hidden
            // and visible scenes alike.
            if (!scene->IsHidden())
                scene->PrepareToRender();
        }
    }
    void AfterRenderScenes() override {
        for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::GetList().GetNext(scene))
            scene->EndFrame();
    }
    void InitAgentModuleTemplates() override { ::InitAgentModuleTemplates(); }
    void ReleaseAgentModuleTemplates() override { ::ReleaseAgentModuleTemplates(); }
    PropertySet* GetVisibleSceneAgentProperties() override {
        Scene* scene = Scene::GetFirstVisibleScene();
        Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
        return agent ? agent->GetProps() : nullptr;
    }
    void RecordSaveGameAgents(SaveGame& save) override { ::RecordSaveGameAgents(save); }
    void UpdateCursorsFromTouches() override { Cursor::UpdateFromTouches(); }
    bool GetCursorDevicePos(int32_t index, int32_t& x, int32_t& y) override {
        // Zeroed before the lookup, so the outputs are defined even when the index has no cursor.
        x = y = 0;
        Cursor* cursor = Cursor::GetCursor(index);
        if (!cursor)
            return false;
        int64_t deviceX = 0;
        int64_t deviceY = 0;
        cursor->GetDevicePos(deviceX, deviceY);
        // Out-of-range positions stick to the nearest 32-bit limit: 3000000000 becomes 2147483647,
        // where a plain cast would wrap to -1294967296.
        x = int32_t(std::clamp<int64_t>(deviceX, INT32_MIN, INT32_MAX));
        y = int32_t(std::clamp<int64_t>(deviceY, INT32_MIN, INT32_MAX));
        return true;
    }
    Agent* FindAgentAtPixel(int32_t x, int32_t y, bool selectableOnly) override {
        Selectable* selectable = Selectable::FindAtPixel(x, y, selectableOnly, nullptr);
        return selectable ? selectable->GetAgent() : nullptr;
    }
    void UpdateCursorRollovers() override { Cursor::UpdateRollovers(); }
    void CreateDefaultCursor() override { Cursor::CreateDefault(); }
    void ResetCursors() override { Cursor::ResetAll(); }
    void DestroyCursors() override { Cursor::DestroyAll(); }
    void ClearCursorTexts() override { Cursor::ClearRolloverCallbacks(); }
    void UpdateTriggers() override { Trigger::UpdateAll(); }
    void UpdateNavCams() override { NavCam::UpdateAll(); }
};

// The address of this object is what gets installed, so it needs static storage rather than the
// lifetime of the install call.
SceneFolderServices gSceneServices;

TypeDescription* GetReferencedScenesDescription() { return GetTypeDescription<DCArray<HandleLock<Scene>>>(); }

} // namespace

void InstallSceneFolderTypes() {
    // Each entry pairs a type name with the address of a getter, not with a finished description.
    // The name strings are the lookup keys and must match what the users of these types ask for.
    SetExternalTypeGetter("Scene", &GetSceneDescription);
    SetExternalTypeGetter("Scene::AgentInfo", &GetSceneAgentInfoDescription);
    SetExternalTypeGetter("DCArray<HandleLock<Scene>>", &GetReferencedScenesDescription);
    SetExternalTypeGetter("NavCam::EnumMode", &TypeDescriptionGetter<NavCam::EnumMode>::Get);
}

void InstallSceneFolder() {
    InstallSceneFolderTypes();
    SceneServices::Install(&gSceneServices);
}
