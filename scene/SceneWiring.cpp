#include "scene/SceneWiring.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include "meta/ContainerReflection.h"
#include "meta/RegisteredTypes.h"
#include "meta/SceneServices.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/SaveGameAgents.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

namespace {

class SceneFolderServices : public SceneServices {
public:
    Agent* FindAgent(const Symbol& name) override { return Agent::FindAgent(name); }
    Handle<PropertySet> GetAgentProperties(Agent* agent) override {
        return agent ? Handle<PropertySet>(agent->GetPropsHandle()) : Handle<PropertySet>();
    }
    TypeDescription* GetAgentDescription() override { return GetTypeDescription<Agent>(); }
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
    Scene* GetSceneArg(lua_State* L, int32_t index) override {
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
};

SceneFolderServices gSceneServices;

TypeDescription* GetReferencedScenesDescription() { return GetTypeDescription<DCArray<HandleLock<Scene>>>(); }

} // namespace

void InstallSceneFolder() {
    static const bool sTypes = [] {
        SetExternalTypeGetter("Scene", &GetSceneDescription);
        SetExternalTypeGetter("Scene::AgentInfo", &GetSceneAgentInfoDescription);
        SetExternalTypeGetter("DCArray<HandleLock<Scene>>", &GetReferencedScenesDescription);
        return true;
    }();
    (void)sTypes;
    SceneServices::Install(&gSceneServices);
}
