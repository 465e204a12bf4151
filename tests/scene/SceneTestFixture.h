#pragma once
// The engine fixture with the scene folder's services: every "module_*.prop" template written into
// the pack by the demo builder's property writer (one marker key each), class sets made in the
// object cache with templates or other class sets as parents, scenes made in the cache and opened,
// agents created through CreateAgentInScene, and a render object that records what the scene asks
// of it.
#include "engine/EngineTestFixture.h"

#include "engine/GameWindow.h"
#include "render/NullRenderDevice.h"

#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AgentModuleSetupRecorder.h"
#include "scene/Camera.h"
#include "scene/CameraLayer.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <initializer_list>
#include <string>

// Counts preparations and draws; keeps the change bits the scene ORs into its mask.
class RecordingRenderObject : public RenderObjectInterface {
public:
    explicit RecordingRenderObject(int32_t layer = 0, Agent* agent = nullptr) {
        mRenderLayer = layer;
        mpAgent = agent;
    }
    void PrepareToRender() override { ++mPrepared; }
    void Render(RenderContext& context) override {
        ++mDrawn;
        mLastContext = context;
    }

    int32_t mPrepared = 0;
    int32_t mDrawn = 0;
    RenderContext mLastContext;
};

class SceneTest : public EngineTest {
protected:
    // Template files need the type registry and are written before the start, so that the pack's
    // scan finds them.
    void SetUp() override {
        EngineTest::SetUp();
        InstallSceneFolder();
        for (int32_t i = 0; i < kAgentModuleTemplateCount; ++i) {
            const std::string name = GetAgentModuleTemplateName(AgentModuleTemplate(i));
            std::string source = "Template " + name + " | bool | true\n";
            if (i == eModuleCamera)
                source += "Camera Push | bool | false\n";
            WriteProp("pack/default/" + name, source);
        }
        BeforeStart();
        ASSERT_TRUE(Start());
        Frame(); // the first frame makes the script state
        ASSERT_NE(GetScriptState(), nullptr);
    }

    // Files the pack's scan must find are written here.
    virtual void BeforeStart() {}

    void TearDown() override {
        SetAgentModuleSetupRecorderForTests(nullptr);
        EngineTest::TearDown();
    }

    static const Handle<PropertySet>& Template(AgentModuleTemplate which) { return GetAgentModuleTemplate(which); }

    // A class set in the cache with the given parents (templates or earlier class sets) and keys in
    // the writer's "key | type | value" lines.
    Handle<PropertySet> MakeClassSet(const char* name, std::initializer_list<Handle<PropertySet>> parents,
                                     const std::string& keys = std::string()) {
        PropertySet* set = new PropertySet();
        std::string error;
        EXPECT_TRUE(ParsePropertySource(keys, *set, error)) << error;
        for (const Handle<PropertySet>& parent : parents)
            EXPECT_TRUE(set->AddParent(parent, false));
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
        EXPECT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        info->SetNonPurgable(true);
        return Handle<PropertySet>(info);
    }

    // A class set deriving from the templates.
    Handle<PropertySet> MakeClassSet(const char* name, std::initializer_list<AgentModuleTemplate> templates) {
        PropertySet* set = new PropertySet();
        for (AgentModuleTemplate which : templates)
            EXPECT_TRUE(set->AddParent(Template(which), false));
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
        EXPECT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        info->SetNonPurgable(true);
        return Handle<PropertySet>(info);
    }

    // A scene in the cache, open (base camera layer made, its records' agents set up).
    static Scene* MakeOpenScene(const char* name) {
        Scene* scene = MakeScene(name);
        scene->Open();
        return scene;
    }

    static Scene* MakeScene(const char* name) {
        Scene* scene = new Scene();
        scene->SetName(String(name));
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), scene, GetTypeDescription<Scene>());
        EXPECT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        info->SetNonPurgable(true);
        return scene;
    }

    static Agent* AddAgent(Scene* scene, const char* name, const Handle<PropertySet>& classSet) {
        return CreateAgentInScene(scene, String(name), classSet, Vector3(), Quaternion(), false);
    }

    // The scene agent: named like its scene, deriving from the scene template.
    Agent* AddSceneAgent(Scene* scene) {
        const std::string className = std::string("scene_class_") + scene->GetName().c_str() + ".prop";
        return AddAgent(scene, scene->GetName().c_str(), MakeClassSet(className.c_str(), {eModuleScene}));
    }

    static Camera* CameraOf(Agent* agent) {
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }

    // Writes the key on the agent's set and runs the change callbacks, as the frame does.
    template <class T>
    static void WriteKey(Agent* agent, const char* key, const T& value) {
        ASSERT_TRUE(agent->GetProps()->SetKeyValue(Symbol(key), value));
        PropertySet::ProcessPendingCallbacks();
    }
};

// The scene fixture with a screen: the null render device (1024 by 768, letterboxing on at 4:3) and a
// game window of the test's own type, made by the engine start.
template <class Window>
class WindowSceneTest : public SceneTest {
protected:
    struct WindowPlatform final : PlatformServices {
        SoundSystem* mpSound = nullptr;
        void OnConsoleCreated(ConsoleBase& console) override { KeepConsoleLines(console); }
        Platform* CreatePlatform() override { return FakePlatform::Create(); }
        SoundSystemInterface& GetSoundSystem() override { return *mpSound; }
        GameWindow* CreateGameWindow() override { return new Window(); }
    };

    void BeforeStart() override {
        mDevice.ResetScreen();
        mRenderServices.mpDevice = &mDevice;
        mWindowPlatform.mpSound = &mSound;
        PlatformServices::Install(&mWindowPlatform);
    }

    NullRenderDevice mDevice;
    WindowPlatform mWindowPlatform;
};
