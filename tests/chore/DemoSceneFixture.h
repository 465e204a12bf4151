#pragma once
// The engine fixture over the demo archive the build packs (its preferences chained, so the demo's
// acting preferences, maps and idle slot defaults are the project's), a boot script of the test's
// own in place of the demo's, and "demo.scene" open on the virtual clock.
#include "engine/EngineTestFixture.h"

#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"

#include <filesystem>
#include <string>

// The demo archive as the fixture's only pack, before the engine starts.
class DemoArchiveTest : public EngineTest {
protected:
    void LayDemoArchive() {
        // The archive's preference files are the only ones, so the engine chains all of them.
        for (const char* name : {"prefs_gamewindow.prop", "prefs_general.prop", "prefs_language.prop"})
            std::filesystem::remove(mTree.Path(std::string("pack/default/") + name));
        mTree.MakeFolder("pack/default/global");
        std::filesystem::copy_file(DEMO_ARCHIVE_PATH, mTree.Path("pack/default/global/global_demo.qvarch"));
        // A loose boot script wins over the archive's, so the demo's own sequence does not run.
        mTree.WriteFile("pack/default/_boot.lua", "print('demo scene test boot')\n");
    }
};

class DemoSceneTest : public DemoArchiveTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LayDemoArchive();
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        Frame();
        Scene::RequestOpen(String("demo.scene"), String());
        Frame();
        ASSERT_NE(Agent::FindAgent(Symbol("Hero")), nullptr);
        ASSERT_NE(Agent::FindAgent(Symbol("Crate")), nullptr);
    }
};
