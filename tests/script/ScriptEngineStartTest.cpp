/*
 * Checks which script files the script manager runs at a start, as named by two preferences. The
 * fixture offers a property set as the engine's preferences, and each test changes its keys
 * between starts. Globals set by the scripts show which file ran.
 */
#include "ScriptTestFixture.h"

#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "common/ServiceRecorders.h"
#include "meta/resource/HandleObjectInfo.h"

namespace {

// The preferences reach the script manager through the engine's services.
class ScriptEngineStartTest : public ScriptTest {
protected:
    // The services are installed before the base set-up and removed after its tear-down, so both
    // run with the preferences in reach. The pointer is static because the lambda captures
    // nothing.
    void SetUp() override {
        spPrefs = &mPrefsHandle;
        mEngine.mpPreferences = [] { return spPrefs; };
        EngineServices::Install(&mEngine);
        ScriptTest::SetUp();
    }
    void TearDown() override {
        ScriptTest::TearDown();
        EngineServices::Install(nullptr);
    }

    static inline HandleBase* spPrefs = nullptr;
    RecordingEngineServices mEngine;
    PropertySet mPrefs;
    // Refers to mPrefs without a copy. Being declared after it, the handle is destroyed first.
    HandleBase mPrefsHandle{HandleObjectInfo::Create(String("prefs.prop"), GetTypeDescription<PropertySet>(), &mPrefs)};
};

TEST_F(ScriptEngineStartTest, ProjectScriptPreferenceDecidesTheEngineStart) {
    ScriptManagerShutdown();
    ScriptManagerEngineStart();
    EXPECT_EQ(GetScriptState(), nullptr) << "no key: the first script update makes the state";

    mPrefs.SetKeyValue(Symbol("Project Script"), String());
    ScriptManagerEngineStart();
    EXPECT_NE(GetScriptState(), nullptr) << "an empty name makes the state and runs nothing";

    SetFile(mHome, "project.lua", "projectRan = true");
    mPrefs.SetKeyValue(Symbol("Project Script"), String("project.lua"));
    ScriptManagerEngineStart();
    EXPECT_EQ(Global("projectRan"), "true");
}

TEST_F(ScriptEngineStartTest, SystemFileRunsAtEveryStartWhenItExists) {
    SetFile(mHome, "system.lenc", "systemRan = true"); // 16 bytes: two blocks, both deciphered
    mPrefs.SetKeyValue(Symbol("LUA System File"), String("system.lua"));
    ScriptManagerInitialize();
    EXPECT_EQ(Global("systemRan"), "nil") << "the companion holds plain bytes here, so it fails to compile";

    std::string text = "systemRan = true";
    // Both files exist now, and the plain one is used: the companion would fail to compile as
    // before.
    SetFile(mHome, "system.lua", text);
    ScriptManagerInitialize();
    EXPECT_EQ(Global("systemRan"), "true");
    EXPECT_EQ(Global("_qvbCollectGlobals"), "true");

    SetFile(mUser, "usersys.lua", text);
    // This file exists only in the user folder. Each initialize starts with fresh globals, so nil
    // means that the file didn't run and is not a leftover of the run before.
    mPrefs.SetKeyValue(Symbol("LUA System File"), String("usersys.lua"));
    ScriptManagerInitialize();
    EXPECT_EQ(Global("systemRan"), "nil") << "the user folder never serves scripts";
}

} // namespace
