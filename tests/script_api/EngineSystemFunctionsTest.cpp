// The settings and system rows where the case table cannot look: the stored save-data names, the
// exit watchers' switch-offs, the project identifier new graphs carry, the usage preference and the
// settings store of a platform that keeps nothing.
#include "engine/EngineTestFixture.h"
#include "engine/ScriptChunkRun.h"
#include "engine/HardwareExit.h"
#include "language/LanguageDB.h"
#include "core/FrameClock.h"
#include "engine/Platform.h"
#include "meta/PropertySet.h"

#include <string>

namespace {

// Runs script chunks against a started engine and checks the result from C++, through the engine's
// own getters instead of what the script returns. The fixture starts the engine and steps one
// frame before each body, so a chunk runs in a world that has already ticked. The state checked
// belongs to the engine, not to the test object, so the one test that swaps the platform puts it
// back itself.
class EngineSystemFunctionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(Start());
        Frame();
    }
};

TEST_F(EngineSystemFunctionsTest, NamesAreCutAtTheirStoredSizesOnACharacterBoundary) {
    // Three-byte characters: no stored size (512, 128, 64 less the terminator) is a multiple of 3.
    std::string threes;
    for (int i = 0; i < 200; ++i)
        threes += "\xE2\x82\xAC";
    // The script spells the same character in decimal escapes: 226, 130, 172 are the bytes E2, 82,
    // AC. Both sides hold 600 bytes, longer than any of the four limits.
    const std::string call = "local t = string.rep('\\226\\130\\172', 200) GameSetName(t) GameSetFriendlyName(t) "
                             "GameSetSaveDataGameName(t) GameSetSaveDataComment(t)";
    RunScriptChunk(call);
    // The table is built after the chunk, so the getters see the new names. With one byte kept for
    // the terminator, 511 bytes hold 170 whole characters (510 bytes), 127 hold 42 (126 bytes) and
    // 63 hold 21.
    const struct {
        const char* mName;
        const char* mValue;
        size_t mBytes;
    } kCases[] = {
        {"game", GameEngine::GetGameName(), 510},
        {"friendly", GameEngine::GetFriendlyName(), 510},
        {"save-data game", GameEngine::GetSaveDataGameName(), 126},
        {"save-data comment", GameEngine::GetSaveDataComment(), 63},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(std::string(c.mValue), threes.substr(0, c.mBytes)) << c.mName;
    EXPECT_EQ(RunScriptChunkOne("return #GameGetName()"), "510");
}

TEST_F(EngineSystemFunctionsTest, ExitSwitchOffsNestAndTheReadersTakeNumbersTowardZero) {
    GameEngine::HardwareExit& reset = GetHardwareExitReset();
    GameEngine::HardwareExit& manual = GetHardwareExitManual();
    // Two switch-offs and one switch-on leave one switch-off outstanding, so both watchers must
    // still be off; the next switch-on balances it.
    RunScriptChunk("SuspendSystemExits(true) SuspendSystemExits(true) SuspendSystemExits(false)");
    EXPECT_FALSE(reset.IsEnabled());
    EXPECT_FALSE(manual.IsEnabled());
    RunScriptChunk("SuspendSystemExits(false)");
    EXPECT_TRUE(reset.IsEnabled());
    EXPECT_EQ(manual.GetEnableCount(), 1);

    RunScriptChunk("ProjectSetID(12.9)");
    EXPECT_EQ(GetCurrentProjectID(), 12u);
    // 0/0 is NaN in Lua. The identifier was 12 just before, so reading 0 shows the call did write.
    RunScriptChunk("ProjectSetID(0/0)");
    EXPECT_EQ(GetCurrentProjectID(), 0u);
}

TEST_F(EngineSystemFunctionsTest, UsagePreferenceTakesTheClocksTotalTime) {
    // Thirty steps of 0.1 s add about 3 s, which leaves slack over the 2.5 s bound below.
    for (int i = 0; i < 30; ++i)
        Frame(0.1);
    RunScriptChunk("UpdateUsagePrefs()");
    float stored = -1.0f;
    ASSERT_TRUE(Prefs().GetKeyValue(Symbol("Usage Session Execution Time"), stored, false));
    EXPECT_FLOAT_EQ(stored, FrameClock::GetTotalTime());
    EXPECT_GT(stored, 2.5f);
}

TEST_F(EngineSystemFunctionsTest, APlatformThatStoresNothingReadsAsZero) {
    // SetPlatform hands back the platform it replaces. It is restored right after the chunk, so
    // the fixture's teardown runs with the engine's own.
    Platform* engines = SetPlatform(nullptr);
    const std::string value =
        RunScriptChunkOne("RegistrySetValue('Game', 'Volume', 'true') local v = RegistryGetValue('Game', 'Volume') "
                          "return type(v) .. ' ' .. tostring(v)");
    SetPlatform(engines);
    EXPECT_EQ(value, "number 0");
}

} // namespace
