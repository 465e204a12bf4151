/*
 * Checks engine start and shutdown against a fake platform, a fake sound and render side, and a
 * temporary folder tree. Most tests set up the fakes or preference files, call Start and then look
 * at the call log, the mounted folders, the fatal codes or the stored preferences. The platform's
 * store links one start to the next: a marker is set to true early in a start and to false only
 * when the start succeeds, and a later start that finds true runs in safe mode. Tests that start
 * more than once therefore depend on what the last start left there.
 */
#include "EngineTestFixture.h"

#include "engine/GameWindow.h"
#include "engine/PlatformInputMapper.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <cstring>

namespace {

// The calls a start makes, in the order it must make them.
const char* const kStartOrder[] = {
    "CreatePlatform", // the platform first: the rest asks it
    "Render InitLayout",
    "GetGlobalData initializationInProgress",      // a marker left by a failed start is read...
    "SetGlobalData initializationInProgress=true", // ...before this start leaves its own
    "GetPlatformDirectory",                        // folders: the platform's own,
    "GetUserDirectory",                            // the user folder,
    "CloudCreateFolders",                          // the cloud folders inside it,
    "GetPackDirectory",                            // home, with the platform prefs read from it,
    "IsRunningFromPack",
    "LoadPlatformPrefs",
    "StorageInUse on", // user storage held busy around the stored files,
    "StorageInUse off",
    "CloudMountBoot",           // the cloud's boot files,
    "GetPackDirectoryRelative", // and the project folder last
    "GetOsString",              // device facts for the usage counters
    "GetCpuString",
    "GetGpuString",
    "GetSystemLanguageName", // the language is chosen from the loaded preferences
    "ModuleTemplates",
    "DefaultCursor",
    "Render Initialize", // the device once the window exists
    "DialogManager Initialize",
    "SetGlobalData initializationInProgress=false", // the marker is cleared only by a whole start
    "HideActivityIndicator",                        // the loading indicator goes last
};

} // namespace

TEST_F(EngineTest, StartCallsFollowTheStepsInOrder) {
    // Removes any mapper that already exists, so that the one found after the start must have been
    // made by it.
    PlatformInputMapper::Shutdown();
    ASSERT_TRUE(Start());
    EXPECT_NE(PlatformInputMapper::Get(), nullptr) << "the start makes the platform's input mapper";
    int32_t last = -1;
    for (const char* call : kStartOrder) {
        const int32_t at = EngineLog::IndexOf(call);
        EXPECT_GT(at, last) << call;
        // Keeps the furthest position reached, so one call that comes too early is reported by
        // itself and does not lower the bar for those after it.
        last = at > last ? at : last;
    }
    EXPECT_EQ(mSound.GetStartCount(), 1);
    EXPECT_EQ(GetScheduledStartupScript(), "_boot.lua");
    EXPECT_EQ(mWidth, 800.0f);
    EXPECT_EQ(mHeight, 600.0f);
    EXPECT_FALSE(mbWindowed) << "the fresh stored file holds Windowed false";
    Rect rect;
    GameEngine::GetGameWindow()->GetRect(rect);
    // The window's size differs from the 800 by 600 handed back above, so the two pairs of values
    // cannot be confused unnoticed.
    EXPECT_EQ(rect.right - rect.left, 1024);
    EXPECT_EQ(rect.bottom - rect.top, 768);
}

// Folders are searched in mount order: home first, then the user folder, then the project folder.
// The home location is the first of them.
TEST_F(EngineTest, SearchOrderPutsTheProjectFolderLast) {
    ASSERT_TRUE(Start());
    FileSysBase* fileSys = FileSysBase::Get();
    ASSERT_NE(fileSys, nullptr);
    std::vector<std::string> paths;
    for (FileSys_Directory* d = fileSys->GetFirstDirectory(); d; d = FileSysBase::GetNextDirectory(d))
        paths.push_back(d->GetPath().c_str());
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], mTree.Path("pack/default/"));
    EXPECT_EQ(paths[1], mTree.Path("user/"));
    EXPECT_EQ(paths[2], mTree.Path("pack/"));
    EXPECT_EQ(fileSys->GetLocationPath(FileSysBase::kLocationHome), mTree.Path("pack/default/").c_str());
}

// The user folder is mounted before home is looked up, so it is still there after the failure,
// while the home location stays unset and the project folder is not reached.
TEST_F(EngineTest, WithoutHomeOnlyTheFoldersBeforeItAreMounted) {
    FakePlatform::Setup().mHome.clear();
    EXPECT_FALSE(Start());
    EXPECT_EQ(FakePlatform::FatalErrors(), std::vector<int32_t>{3});
    EXPECT_TRUE(EngineLog::HasLine("engine start: no home folder"));
    FileSysBase* fileSys = FileSysBase::Get();
    ASSERT_NE(fileSys, nullptr);
    std::vector<std::string> paths;
    for (FileSys_Directory* d = fileSys->GetFirstDirectory(); d; d = FileSysBase::GetNextDirectory(d))
        paths.push_back(d->GetPath().c_str());
    EXPECT_EQ(paths, std::vector<std::string>{mTree.Path("user/")});
    EXPECT_EQ(fileSys->GetLocationDirectory(FileSysBase::kLocationHome), nullptr);
}

// One row of the failure table. Whether the start succeeds and whether a fatal code is raised are
// separate facts: a missing project fails without a code, while a failed render raises code 1 and
// the engine still starts.
struct FailureCase {
    const char* mpName;
    bool mbNoHome;
    bool mbNoProject;
    bool mbSoundFails;
    bool mbRenderFails;
    bool mbStarts;
    int32_t mFatal; // 0: none
};

class EngineStartFailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineStartFailureTest, FatalCodesAndResults) {
    const FailureCase& c = GetParam();
    if (c.mbNoHome)
        FakePlatform::Setup().mHome.clear();
    if (c.mbNoProject)
        FakePlatform::Setup().mProject.clear();
    // Set in every case, false included, so each row fully decides which parts fail.
    mSound.SetFailNextStartForTests(c.mbSoundFails);
    mRender.mbFail = c.mbRenderFails;
    EXPECT_EQ(Start(), c.mbStarts);
    EXPECT_EQ(GameEngine::IsStarted(), c.mbStarts);
    if (c.mFatal)
        EXPECT_EQ(FakePlatform::FatalErrors(), std::vector<int32_t>{c.mFatal});
    else
        EXPECT_TRUE(FakePlatform::FatalErrors().empty());
    // A start that fails leaves the marker behind: the next start runs in safe mode.
    EXPECT_EQ(FakePlatform::Store()["qvg/initializationInProgress"], c.mbStarts ? "false" : "true");
    // Frame is called even after a failed start: it has to be harmless then and leave the counter
    // alone, while a started engine moves on by exactly one.
    const uint32_t frameBefore = uint32_t(FrameClock::GetFrameNumber());
    Frame();
    EXPECT_EQ(uint32_t(FrameClock::GetFrameNumber()), frameBefore + (c.mbStarts ? 1u : 0u))
        << "no frame runs before a start succeeded";
}

// The last function turns each row's name into the test's suffix, so the names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EngineStartFailureTest,
                         ::testing::Values(FailureCase{"NoHome", true, false, false, false, false, 3},
                                           FailureCase{"SoundFails", false, false, true, false, false, 2},
                                           FailureCase{"NoProject", false, true, false, false, false, 0},
                                           FailureCase{"RenderFails", false, false, false, true, true, 1}),
                         [](const auto& info) { return std::string(info.param.mpName); });

// The failed start leaves its marker as true in the store, and Shutdown does not clear it. That is
// why the second start, with home restored, succeeds but in safe mode.
TEST_F(EngineTest, NoFrameRunsAfterAFailedStartUntilOneSucceeds) {
    FakePlatform::Setup().mHome.clear();
    EXPECT_FALSE(Start());
    EXPECT_FALSE(EngineLog::Has("GetPackDirectoryRelative")) << "nothing after the missing home folder runs";
    GameEngine::Shutdown();
    EXPECT_FALSE(GameEngine::Exists());
    FakePlatform::Setup().mHome = mTree.Path("pack/default/");
    EXPECT_TRUE(Start());
    EXPECT_TRUE(GameEngine::IsSafeMode());
}

TEST_F(EngineTest, OnlyTheExactMarkerTextSetsSafeMode) {
    const struct {
        const char* mpStored; // null: nothing stored
        bool mbSafe;
    } kCases[] = {{"true", true}, {"True", false}, {"true ", false}, {"false", false}, {nullptr, false}};
    for (const auto& c : kCases) {
        // Each successful start ends by storing "false", so without this the row with nothing
        // stored would find the text of the row before.
        FakePlatform::Store().clear();
        if (c.mpStored)
            FakePlatform::Store()["qvg/initializationInProgress"] = c.mpStored;
        ASSERT_TRUE(Start());
        EXPECT_EQ(GameEngine::IsSafeMode(), c.mbSafe) << (c.mpStored ? c.mpStored : "(none)");
        GameEngine::Shutdown();
        // Shutdown alone is not taken as enough here: the process-wide state is reset too, so each
        // row starts as a fresh process would.
        GameEngine::ResetProcessStateForTests();
    }
}

// A start on a running engine succeeds without creating the platform again, but it does schedule
// the boot script, replacing the one set in between.
TEST_F(EngineTest, SecondStartUpKeepsTheEngineAndSchedulesTheBootScriptAgain) {
    ASSERT_TRUE(Start());
    ScheduleStartupScript(String("other.lua"), false);
    const int32_t platforms = EngineLog::Count("CreatePlatform");
    ASSERT_TRUE(Start());
    EXPECT_EQ(EngineLog::Count("CreatePlatform"), platforms);
    EXPECT_EQ(GetScheduledStartupScript(), "_boot.lua");
}

TEST_F(EngineTest, WindowOutputsWithoutKeys) {
    // This file has a fullscreen size but no windowed size, so the width and height outputs come
    // back as zero.
    WriteProp("pack/default/prefs_gamewindow.prop", "Fullscreen Size | Vector2 | 1,1\n");
    mbWindowed = true;
    // The three outputs start at values that differ from the expected ones, so an output that is
    // never written fails the test.
    float width = -1.0f;
    float height = -1.0f;
    bool windowed = true;
    FakePlatform::Store()["qvg/initializationInProgress"] = "false";
    ASSERT_TRUE(GameEngine::StartUp("", &width, &height, &windowed));
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    EXPECT_FALSE(windowed) << "the fresh stored file's Windowed is read";
}

TEST_F(EngineTest, UsageLaunchCountGrowsByOnePerStart) {
    for (int32_t start = 1; start <= 3; ++start) {
        ASSERT_TRUE(Start());
        // The count survives Shutdown because it is kept in the stored preferences. The default of
        // -1 cannot match a start number, so a missing key fails.
        EXPECT_EQ(Value<int32_t>(Prefs(), "Usage Launch Count", -1), start);
        EXPECT_EQ(Value<String>(Prefs(), "Usage OS", String()), "FakeOS 1");
        GameEngine::Shutdown();
    }
}

TEST_F(EngineTest, FixedBuffersKeepSizeLessOneBytes) {
    const struct {
        void (*mpSet)(const char*);
        const char* (*mpGet)();
        size_t mSize;
    } kBuffers[] = {{&GameEngine::SetGameName, &GameEngine::GetGameName, 512},
                    {&GameEngine::SetFriendlyName, &GameEngine::GetFriendlyName, 512},
                    {&GameEngine::SetSaveDataGameName, &GameEngine::GetSaveDataGameName, 128},
                    {&GameEngine::SetSaveDataComment, &GameEngine::GetSaveDataComment, 64}};
    for (const auto& buffer : kBuffers) {
        // Well past the buffer's end, so the text must be cut with one byte left for the
        // terminator: a size of 64 keeps 63 characters.
        const std::string longText(buffer.mSize + 40, 'x');
        buffer.mpSet(longText.c_str());
        EXPECT_EQ(std::strlen(buffer.mpGet()), buffer.mSize - 1);
        // A two-byte character across the last kept byte goes whole.
        const std::string split = std::string(buffer.mSize - 2, 'x') + "\xC3\xA9tail";
        buffer.mpSet(split.c_str());
        EXPECT_EQ(std::string(buffer.mpGet()), std::string(buffer.mSize - 2, 'x'));
        // A shorter text after a long one shows that nothing of the old contents is left behind
        // it.
        buffer.mpSet("short");
        EXPECT_STREQ(buffer.mpGet(), "short");
    }
    // An empty friendly name falls back to the game name.
    GameEngine::SetFriendlyName("");
    GameEngine::SetGameName("game");
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "game");
}

TEST_F(EngineTest, ProjectNameKeepsFiftyFiveCharacters) {
    const std::string name55(55, 'p');
    // The name in the file is 56 characters long; the final q is the one that must be lost.
    WriteProp("pack/default/prefs_general.prop", "Project Name | String | " + name55 + "q\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(std::string(GameEngine::GetProjectName()), name55);
}

TEST_F(EngineTest, ProjectNameIsNotCutInsideACharacter) {
    // 54 bytes, then a three-byte character: the 55-byte cut would split it.
    const std::string name54(54, 'p');
    WriteProp("pack/default/prefs_general.prop", "Project Name | String | " + name54 + "\xE2\x82\xAC\n");
    ASSERT_TRUE(Start());
    // Cutting back to the start of the character leaves 54 bytes, one fewer than the limit allows.
    EXPECT_EQ(std::string(GameEngine::GetProjectName()), name54);
}

TEST_F(EngineTest, NotificationTokenIsHexOfAtMost32Bytes) {
    ASSERT_TRUE(Start());
    Frame(); // the first script update makes the state
    ASSERT_NE(GetScriptState(), nullptr);
    // The receiving function has to exist before a token arrives, as the callback is registered by
    // name only.
    DCArray<String> out = ExecuteScriptString(String("function OnToken(t) token = t end"));
    GameEngine::SetNotificationCallback(String("OnToken"));
    uint8_t bytes[40];
    // The values grow by 7 and wrap at 256 through the cast, so byte 39 is 273 - 256 = 17.
    for (int32_t i = 0; i < 40; ++i)
        bytes[i] = uint8_t(i * 7);
    const struct {
        int32_t mLength;
        const uint8_t* mpBytes;
        size_t mHexLength;
    } kCases[] = {{40, bytes, 64}, {3, bytes, 6}, {0, bytes, 0}, {5, nullptr, 0}};
    // Two hex digits are made per byte and at most 32 bytes are used: 40 bytes give 64 digits and
    // 3 give 6. A null pointer counts as empty even with a length of 5. The frame after each
    // registration lets the script callback run before the token is read.
    for (const auto& c : kCases) {
        GameEngine::OnNotificationRegistration(c.mpBytes, c.mLength);
        Frame();
        DCArray<String> token = ExecuteScriptString(String("return token"));
        ASSERT_EQ(token.GetSize(), 1);
        EXPECT_EQ(token[0].size(), c.mHexLength);
    }
    // Bytes 0 and 7 become "00" and "07", which shows that leading zeros are kept and the byte
    // order is unchanged.
    GameEngine::OnNotificationRegistration(bytes, 2);
    Frame();
    EXPECT_EQ(ExecuteScriptString(String("return token"))[0], "0007");
}
