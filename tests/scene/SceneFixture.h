#pragma once
// The scene fixture with a class set deriving from the renderable template ("prop_class.prop"),
// records added to scenes, the request queue's open, and scene files made by the engine's own
// serialiser.
#include "SceneTestFixture.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <fstream>
#include <string>
#include <vector>

class SceneFixture : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        MakeClassSet("prop_class.prop", {Template(eModuleRenderable)}, "Class Key | int | 7\n");
    }

    // The engine runs from SetUp on (files for the pack go in BeforeStart).
    void StartEngine() { ASSERT_NE(GetScriptState(), nullptr); }

    static Handle<PropertySet> Props(const char* name) { return Handle<PropertySet>(String(name)); }

    static Scene::AgentInfo* AddRecord(Scene* scene, const char* name, const char* classSet = "prop_class.prop",
                                       Vector3 position = Vector3()) {
        return scene->AddAgentInfo(String(name), Props(classSet), position, Quaternion(), false);
    }

    // Opens through the request queue and one frame's scene step.
    static void OpenNow(const char* name) {
        Scene::RequestOpen(String(name), String());
        Scene::UpdateScenes();
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(Symbol(name)); }

    static void Run(const char* text) { ExecuteScriptString(String(text)); }

    // Serialises a scene through its description.
    static std::vector<uint8_t> SceneBytes(Scene& scene) {
        FileMemory memory;
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&memory, MetaStream::eModeWrite));
        PerformMetaOperation(&scene, GetTypeDescription<Scene>(), nullptr, eMetaOpSerialize, &stream);
        EXPECT_EQ(stream.Close(), 1);
        std::vector<uint8_t> bytes(size_t(memory.GetSize()));
        memory.Seek(0, 0);
        if (!bytes.empty())
            memory.Read(bytes.data(), int32_t(bytes.size()));
        return bytes;
    }

    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        std::ofstream out(mTree.Path(relative), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};
