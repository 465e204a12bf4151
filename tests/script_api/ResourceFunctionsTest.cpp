// The resources group over the scene fixture's pack: the busy counter after every call, new
// resources, and a manifest saved and loaded again.
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "engine/GameEngine.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"

#include <filesystem>

namespace resource_functions_test {

class ResourceFunctionsTest : public SceneScriptTest {
protected:
    static bool Loaded(const char* name) {
        ObjectCache* cache = ObjectCache::Get();
        HandleObjectInfo* info = cache ? cache->FindObjectInfo(String(name)) : nullptr;
        return info && info->GetObject() != nullptr;
    }
    static int32_t CountLines(const ConsoleCapture& capture, const char* category) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.mLevel == kConsoleLevelError && line.Category() == category;
        return count;
    }
    std::string Home() const { return FileSysBase::Get()->GetLocationPath(FileSysBase::kLocationHome).c_str(); }
};

// Each call that brackets file work ends every bracket it began, on success and failure alike.
TEST_F(ResourceFunctionsTest, BusyCounterIsBackToZeroAfterEveryCall) {
    const char* const calls[] = {
        "Create('made.prop')",
        "Create('made.prop')",
        "Create('mem.prop', true, true)",
        "Create('user.prop', true)",
        "Create('nowhere/x.prop')",
        "Create('noext')",
        "PreLoad('thing.prop')",
        "PreLoad('missing.prop')",
        "PreLoad({})",
        "PreloadAsync('thing.prop', 2)",
        "PreloadAsync(nil)",
        "Revert('thing.prop')",
        "Revert(nil)",
        "Revert('thing.prop', 'thing.prop')",
        "Save('thing.prop')",
        "Save(nil)",
        "SavePrefs()",
        "ResourceDelete('made.prop')",
        "ResourceDelete('room.scene')",
        "ResourceDelete(nil)",
        "ResourceSaveManifest('all.manifest')",
        "ResourceSaveManifest('')",
        "ResourceLoadManifest('all.manifest')",
        "ResourceLoadManifest('missing.manifest')",
        "ResourceLoadManifest('thing.prop')",
    };
    OpenScene("SceneOpen('room')");
    for (const char* call : calls) {
        Run(call);
        EXPECT_EQ(GameEngine::GetBusyCount(), 0) << call;
    }
}

// A new resource: written once (a second Create of the name refuses and leaves the file), or only
// cached; it loads, and its name reads back.
TEST_F(ResourceFunctionsTest, CreateWritesOnceOrOnlyCaches) {
    const std::string home = Home();
    EXPECT_EQ(RunOne("return tostring(Create('made.prop'))"), "true");
    ASSERT_TRUE(std::filesystem::exists(home + "made.prop"));
    const auto written = std::filesystem::last_write_time(home + "made.prop");
    {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne("return tostring(Create('made.prop'))"), "false");
        EXPECT_EQ(CountLines(capture, kConsoleCategoryScriptError), 1);
    }
    EXPECT_EQ(std::filesystem::last_write_time(home + "made.prop"), written);
    EXPECT_EQ(RunOne("return ResourceGetName(Load('made.prop'))"), "made.prop");

    EXPECT_EQ(RunOne("return tostring(Create('mem.prop', true, true))"), "true");
    EXPECT_EQ(RunOne("return tostring(ResourceExists('mem.prop'))"), "true");
    EXPECT_FALSE(std::filesystem::exists(home + "mem.prop"));
    EXPECT_TRUE(Loaded("mem.prop"));

    struct Case {
        const char* mpCode;
        const char* mpResult;
    };
    const Case cases[] = {
        {"return tostring(Create('noext'))", "false"},
        {"return tostring(Create('../up.prop'))", "false"},
        {"return tostring(Create(''))", "false"},
        {"return tostring(Load('thing.noext'))", "nil"},
        {"local t = Load('thing.prop') return tostring(Load(t) == t)", "true"},
        {"return tostring(PreloadAsync('thing.prop', 1))", "false"},
        {"return ResourceGetName('thing.prop')", ""},
        {"ResourceSetLoadingCall('Loading()') return ResourceGetLoadingCall()", "Loading()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
    EXPECT_FALSE(std::filesystem::exists(home + "../up.prop"));
}

// Unload lets the next use read the file again; a non-purgeable or scene-held object stays; a
// deleted resource's object reads as null and its file is gone.
TEST_F(ResourceFunctionsTest, UnloadRevertAndDelete) {
    OpenScene("SceneOpen('room')");
    Run("Create('made.prop') held = Load('made.prop')");
    ASSERT_TRUE(Loaded("made.prop"));
    Run("ResourceSetNonPurgable(held, true) Unload(held)");
    EXPECT_TRUE(Loaded("made.prop"));
    Run("ResourceSetNonPurgable(held, false) Unload(held)");
    EXPECT_FALSE(Loaded("made.prop"));
    EXPECT_EQ(RunOne("return tostring(Load('made.prop') == held)"), "true");
    EXPECT_TRUE(Loaded("made.prop"));
    // A changed set reverts to its file.
    Run("lens = Load('lens.prop') lens['Cull Objects'] = false");
    EXPECT_EQ(RunOne("return tostring(lens['Cull Objects'])"), "false");
    EXPECT_EQ(RunOne("return tostring(Revert(lens))"), "true");
    EXPECT_EQ(RunOne("return tostring(lens['Cull Objects'])"), "true");
    // The open scene is in use: it stays, with its file.
    EXPECT_EQ(RunOne("return tostring(ResourceDelete('room.scene'))"), "false");
    EXPECT_TRUE(Loaded("room.scene"));
    EXPECT_EQ(RunOne("return tostring(ResourceDelete(held))"), "true");
    EXPECT_EQ(RunOne("return ResourceGetName(held)"), "");
    EXPECT_EQ(RunOne("return tostring(ResourceExists('made.prop'))"), "false");
    EXPECT_FALSE(std::filesystem::exists(Home() + "made.prop"));
}

// Every record the cache knows is in the manifest; loading it loads each resource again.
TEST_F(ResourceFunctionsTest, ManifestRoundTrip) {
    Run("Load('thing.prop') Load('bare.scene') Load('module_camera.prop')");
    Run("ResourceSaveManifest('all.manifest')");
    ASSERT_TRUE(std::filesystem::exists(Home() + "all.manifest"));
    Run("UnloadAll()");
    const char* const names[] = {"thing.prop", "bare.scene", "module_camera.prop"};
    for (const char* name : names)
        EXPECT_FALSE(Loaded(name)) << name;
    Run("ResourceLoadManifest('all.manifest')");
    for (const char* name : names)
        EXPECT_TRUE(Loaded(name)) << name;
    // A file that is no manifest loads nothing.
    Run("UnloadAll()");
    Run("ResourceLoadManifest('thing.prop')");
    for (const char* name : names)
        EXPECT_FALSE(Loaded(name)) << name;
}

} // namespace resource_functions_test
