// The application shell over the engine fixture: the save export through the delegate, the frame
// drive in each application state, the system's message order, resets, failed starts, the battery
// warning, remote registration and the orientation answers.
#include "common/ConsoleCapture.h"
#include "engine/EngineTestFixture.h"

#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/SaveExport.h"
#include "platform/ios/TextEntry.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "script/ScriptRun.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records what the delegate asks of its display link and never fires; the tests call DisplayTick
// themselves.
class AppShellTimer final : public DisplayTimer {
public:
    void Start() override {
        mbRunning = true;
        // Counts calls to Start, so a restart after a reset shows as 2 even though the link is
        // simply running again.
        ++mStarts;
    }
    void Stop() override { mbRunning = false; }
    void SetInterval(double seconds) override { mInterval = seconds; }
    double GetInterval() const override { return mInterval; }

    bool mbRunning = false;
    int32_t mStarts = 0;
    double mInterval = 0.0;
};

// The view's calls in order.
class AppShellView final : public ShellView {
public:
    // Written in whole hundredths to keep the text exact: a scale of 1.0 becomes "scale 100".
    void SetRenderScale(float scale) override { mCalls.push_back("scale " + std::to_string(int(scale * 100))); }
    void SetNeedsLayout() override { mCalls.push_back("needs layout"); }
    void LayoutIfNeeded() override { mCalls.push_back("layout"); }
    void UpdateDeviceOrientation() override { mCalls.push_back("orientation"); }
    void MakeContextCurrent() override { mCalls.push_back("current"); }
    void CheckForExistingScreenAndInitializeIfPresent() override { mCalls.push_back("screens"); }

    std::vector<std::string> mCalls;
};

// The log sink is a plain function without a context argument, so the lines live in a static and
// not in the fixture. SetUp empties them for each test.
std::vector<std::string>& AppShellLogLines() {
    static std::vector<std::string> sLines;
    return sLines;
}
void KeepAppShellLogLine(const char* line) { AppShellLogLines().push_back(line); }

// Counts lines equal to the whole text; HasAppShellLogFragment is for lines with changing parts.
int32_t CountAppShellLogLines(const std::string& text) {
    int32_t count = 0;
    for (const std::string& line : AppShellLogLines())
        count += line == text ? 1 : 0;
    return count;
}

bool HasAppShellLogFragment(const std::string& fragment) {
    for (const std::string& line : AppShellLogLines()) {
        if (line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

std::string AppShellExportURL(const char* name, const char* replyScheme) {
    char hash[24];
    // At most 16 hex digits and the terminator, which fit the 24 bytes. Leading zeros are not
    // written.
    std::snprintf(hash, sizeof(hash), "%" PRIx64, Symbol(name).mCrc64);
    return std::string(kExportScheme) + "://" + hash + "/" + replyScheme;
}

} // namespace

class AppShellTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The folders are process-wide: the whole set is saved, only the user path is pointed into
        // the temporary tree, and TearDown puts the saved set back.
        mSavedFolders = GetHostFolders();
        HostFolders folders = mSavedFolders;
        folders.mUserPath = mTree.Path("documents/").c_str();
        SetHostFolders(folders);
        AppShellLogLines().clear();
        SetShellLogSinkForTests(&KeepAppShellLogLine);
        ClearShellOpenURLRecord();
        // The latch lasts for the process, so a warning given in an earlier test would otherwise
        // keep this one silent.
        ClearLowBatteryLatch();
    }

    void TearDown() override {
        // Comes first, while the engine fixture and the log sink are still in place. Termination
        // takes effect once, so a test that has already terminated the delegate can end here as
        // well.
        mDelegate.ApplicationWillTerminate();
        SetShellLogSinkForTests(nullptr);
        ClearShellOpenURLRecord();
        ClearLowBatteryLatch();
        SetHostFolders(mSavedFolders);
        EngineTest::TearDown();
    }

    // Launched and active, as the system starts an application.
    void Launch() {
        ASSERT_TRUE(mDelegate.ApplicationDidFinishLaunching());
        // The launch call answers true even when the engine did not start, so the start's own
        // result is checked separately.
        ASSERT_TRUE(mDelegate.WasLastStartSuccessful());
        mDelegate.ApplicationDidBecomeActive();
    }

    // The export's allowed schemes come from the game's platform preferences.
    void AllowReplySchemes(const char* schemes) {
        // One line of name, type and value. A test writes it before LoadPlatformPrefs reads the
        // file.
        WriteProp("pack/default/prefs_platform.prop", std::string("Export Reply Schemes | String | ") + schemes + "\n");
    }

    void WriteDocument(const std::string& name, const std::string& bytes) {
        mTree.MakeFolder("documents");
        // Binary mode and an explicit length keep the bytes as given, including the zero byte that
        // starts the sample save.
        FILE* file = std::fopen(mTree.Path("documents/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    HostFolders mSavedFolders;
    AppShellTimer mTimer;
    AppShellView mView;
    // Declared after the timer and the view because it is built over both; members are destroyed
    // in reverse order, so it goes before them.
    iPhone_GameAppDelegate mDelegate{mTimer, &mView};
};

TEST_F(AppShellTest, ExportOpensTheReplyAndTheNextActivationClearsTheMode) {
    AllowReplySchemes("replyapp");
    // The length is given because the first byte is zero; as a plain C string the save would be
    // empty.
    WriteDocument("save1.save", std::string("\x00\xAB\x10", 3));
    Launch();
    LoadPlatformPrefs(nullptr);

    // OpenURL only stores the URL and sets the mode. The export itself runs on the next
    // activation.
    EXPECT_TRUE(mDelegate.OpenURL(String(AppShellExportURL("save1.save", "replyapp").c_str())));
    EXPECT_TRUE(mDelegate.IsExportMode());
    EXPECT_EQ(CountAppShellLogLines("Export mode"), 1);
    mDelegate.ApplicationWillResignActive();
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_EQ(GetShellOpenURLCount(), 1);
    // The reply carries the file's bytes as lower-case hex, two digits each: 00, AB, 10 become
    // "00ab10".
    EXPECT_EQ(std::string(GetShellLastOpenedURL().c_str()), "replyapp://00ab10");
    EXPECT_FALSE(mDelegate.HasLaunchURL());
    // The activation that exports uses up the URL but leaves the mode on; the activation after it
    // turns the mode off.
    EXPECT_TRUE(mDelegate.IsExportMode());
    EXPECT_TRUE(HasAppShellLogFragment("\"save1.save\", 3 bytes"));
    // The log names the file and its size but must not contain the save's bytes.
    EXPECT_FALSE(HasAppShellLogFragment("00ab10"));

    mDelegate.ApplicationWillResignActive();
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_FALSE(mDelegate.IsExportMode());
    EXPECT_EQ(GetShellOpenURLCount(), 1);
    EXPECT_DOUBLE_EQ(mDelegate.GetAnimationInterval(), 1.0 / 60.0);
}

TEST_F(AppShellTest, RefusedOrUnmatchedExportsOpenNothingAndClearTheLaunchURL) {
    AllowReplySchemes("replyapp");
    WriteDocument("save1.save", std::string("\x00\xAB\x10", 3));
    WriteDocument("notes.txt", "text");
    Launch();
    LoadPlatformPrefs(nullptr);
    // The first hash fits no document. The second asks for a reply scheme that is not allowed, the
    // third for a document that exists but may not be exported, and the last has neither hash nor
    // reply scheme.
    const struct {
        std::string mUrl;
        const char* mpLog;
    } kCases[] = {
        {AppShellExportURL("missing.save", "replyapp"), "no file matches"},
        {AppShellExportURL("save1.save", "otherapp"), "Export refused"},
        {AppShellExportURL("notes.txt", "replyapp"), "Export refused"},
        {std::string(kExportScheme) + "://", "Export refused"},
    };
    for (const auto& c : kCases) {
        // Emptied for each case, so a "refused" line from one case cannot satisfy the next.
        AppShellLogLines().clear();
        // Accepted even for these URLs, because the refusal comes at the activation.
        ASSERT_TRUE(mDelegate.OpenURL(String(c.mUrl.c_str())));
        mDelegate.ApplicationWillResignActive();
        mDelegate.ApplicationDidBecomeActive();
        EXPECT_EQ(GetShellOpenURLCount(), 0) << c.mUrl;
        EXPECT_FALSE(mDelegate.HasLaunchURL()) << c.mUrl;
        EXPECT_TRUE(HasAppShellLogFragment(c.mpLog)) << c.mUrl;
    }
}

TEST_F(AppShellTest, ExportNeedsTheGamesAllowedSchemes) {
    // No preferences are written here, so no reply scheme is allowed and even an existing save is
    // refused.
    WriteDocument("save1.save", std::string("\x00\xAB\x10", 3));
    Launch();
    LoadPlatformPrefs(nullptr);
    mDelegate.OpenURL(String(AppShellExportURL("save1.save", "replyapp").c_str()));
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_EQ(GetShellOpenURLCount(), 0);
    EXPECT_TRUE(HasAppShellLogFragment("Export refused"));
}

TEST_F(AppShellTest, AllowedSchemesOfAnotherTypeCountAsMissing) {
    WriteProp("pack/default/prefs_platform.prop", "Export Reply Schemes | int | 5\n");
    WriteDocument("save1.save", std::string("\x00\xAB\x10", 3));
    Launch();
    LoadPlatformPrefs(nullptr);
    // Shows that the preferences did load, so the refusal comes from the entry's type and not from
    // a failed read.
    EXPECT_TRUE(IsPlatformPrefsLoaded());
    mDelegate.OpenURL(String(AppShellExportURL("save1.save", "replyapp").c_str()));
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_EQ(GetShellOpenURLCount(), 0);
    EXPECT_TRUE(HasAppShellLogFragment("Export refused"));
}

TEST_F(AppShellTest, OtherURLsAreRecordedAndLongOnesRefused) {
    Launch();
    EXPECT_TRUE(mDelegate.OpenURL(String("http://example.invalid/x")));
    EXPECT_FALSE(mDelegate.IsExportMode());
    EXPECT_EQ(std::string(mDelegate.GetLaunchURL().c_str()), "http://example.invalid/x");
    // An export flag set earlier, then a URL of another scheme: the export step ends untouched.
    EXPECT_TRUE(mDelegate.OpenURL(String((std::string(kExportScheme) + "://1/replyapp").c_str())));
    EXPECT_TRUE(mDelegate.OpenURL(String("Export-qvg-data-dunmarrow100://1/replyapp")));
    EXPECT_TRUE(mDelegate.IsExportMode());
    mDelegate.ApplicationDidBecomeActive();
    // An activation uses up a URL of the export scheme, but here both the mode and the URL stay.
    EXPECT_TRUE(mDelegate.IsExportMode());
    EXPECT_TRUE(mDelegate.HasLaunchURL());

    // The padding alone is as long as the limit, so with the scheme in front the URL is over it.
    const std::string longURL = std::string(kExportScheme) + "://1/" + std::string(kMaxShellURLBytes, 'a');
    EXPECT_FALSE(mDelegate.OpenURL(String(longURL.c_str())));
    // A refused URL leaves the earlier one in place.
    EXPECT_EQ(std::string(mDelegate.GetLaunchURL().c_str()), "Export-qvg-data-dunmarrow100://1/replyapp");
    EXPECT_TRUE(HasAppShellLogFragment("URL refused"));
}

TEST_F(AppShellTest, FramesRunWhileInactiveAndNoneInTheBackground) {
    Launch();
    EXPECT_EQ(mView.mCalls, (std::vector<std::string>{"scale 100", "needs layout", "layout"}));
    mView.mCalls.clear();
    mDelegate.DisplayTick();
    // A frame updates the orientation first and then makes the drawing context current.
    EXPECT_EQ(mView.mCalls, (std::vector<std::string>{"orientation", "current"}));
    EXPECT_EQ(mDelegate.GetFrameCount(), 1);

    mDelegate.ApplicationWillResignActive();
    EXPECT_DOUBLE_EQ(mDelegate.GetAnimationInterval(), 0.2) << "requested and stored";
    EXPECT_DOUBLE_EQ(mTimer.mInterval, 1.0 / 60.0) << "the link keeps the refresh rate";
    // An inactive application still draws: this tick raises the count to 2.
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetFrameCount(), 2);

    mDelegate.ApplicationDidEnterBackground();
    EXPECT_TRUE(GameEngine::IsSuspended());
    mDelegate.DisplayTick();
    mDelegate.DisplayTick();
    // The display link keeps running in the background, so it is the delegate that has to drop
    // these ticks.
    EXPECT_EQ(mDelegate.GetFrameCount(), 2);
    EXPECT_TRUE(mTimer.mbRunning);

    mDelegate.ApplicationWillEnterForeground();
    EXPECT_FALSE(GameEngine::IsSuspended());
    EXPECT_EQ(mDelegate.GetRatingForegroundNotices(), 1);
    // Coming back to the foreground adds a foreground notice but does not repeat the launch
    // notice.
    EXPECT_EQ(mDelegate.GetRatingLaunchNotices(), 1);
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetFrameCount(), 3);
}

TEST_F(AppShellTest, StateMovesKeepTheSystemsOrder) {
    Launch();
    // Each case starts from the state the one before it left, so their order matters. A move
    // passes through the states between: from background to active it enters the foreground first,
    // then becomes active. A move to the current state sends nothing.
    const struct {
        ShellAppState mTarget;
        std::vector<std::string> mLines;
    } kCases[] = {
        {eShellAppBackground, {"applicationWillResignActive", "applicationDidEnterBackground"}},
        {eShellAppBackground, {}},
        {eShellAppActive, {"applicationWillEnterForeground", "applicationDidBecomeActive"}},
        {eShellAppInactive, {"applicationWillResignActive"}},
        {eShellAppBackground, {"applicationDidEnterBackground"}},
        {eShellAppInactive, {"applicationWillEnterForeground"}},
        {eShellAppActive, {"applicationDidBecomeActive"}},
    };
    for (const auto& c : kCases) {
        AppShellLogLines().clear();
        mDelegate.MoveToState(c.mTarget);
        EXPECT_EQ(AppShellLogLines(), c.mLines) << int(c.mTarget);
        EXPECT_EQ(mDelegate.GetState(), c.mTarget);
    }
    // After termination a move sends no messages at all.
    mDelegate.ApplicationWillTerminate();
    AppShellLogLines().clear();
    mDelegate.MoveToState(eShellAppBackground);
    EXPECT_TRUE(AppShellLogLines().empty());
}

TEST_F(AppShellTest, ResetSkipsTheShellSetUpAndKeepsTheCode) {
    Launch();
    // Taken after the launch, so the check below shows that the reset did not run the shell's
    // set-up again.
    const int32_t shellStarts = GetPlatformShellStartCount();
    GameEngine::SetResetUserBit(2, true);
    // Only marks the reset as pending; the next DisplayTick carries it out.
    GameEngine::RequestReset();
    mView.mCalls.clear();
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetResetCount(), 1);
    EXPECT_EQ(GetPlatformShellStartCount(), shellStarts);
    EXPECT_TRUE(GameEngine::GetResetUserBit(2));
    EXPECT_FALSE(GameEngine::IsResetPending());
    EXPECT_TRUE(GameEngine::IsStarted());
    EXPECT_TRUE(mTimer.mbRunning);
    // One start from the launch and one from the reset.
    EXPECT_EQ(mTimer.mStarts, 2);
    EXPECT_EQ(mView.mCalls, (std::vector<std::string>{"orientation", "current", "layout"})) << "no render scale again";
}

TEST_F(AppShellTest, FailedStartStartsNoDisplayLink) {
    // An empty home folder makes the engine's start fail.
    FakePlatform::Setup().mHome.clear();
    EXPECT_TRUE(mDelegate.ApplicationDidFinishLaunching());
    EXPECT_FALSE(mDelegate.WasLastStartSuccessful());
    EXPECT_FALSE(mDelegate.IsAnimating());
    EXPECT_EQ(mTimer.mStarts, 0);
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetFrameCount(), 0);
}

TEST_F(AppShellTest, FailedStartAfterAResetStopsTheDisplayLink) {
    Launch();
    // Emptied after a good launch, so it is the restart inside the next tick that fails.
    FakePlatform::Setup().mHome.clear();
    GameEngine::RequestReset();
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetResetCount(), 1);
    EXPECT_FALSE(mDelegate.WasLastStartSuccessful());
    EXPECT_FALSE(mDelegate.IsAnimating());
    EXPECT_FALSE(mTimer.mbRunning);
    mDelegate.DisplayTick();
    // The tick that carried out the reset counts as a frame; the one after the failed start does
    // not.
    EXPECT_EQ(mDelegate.GetFrameCount(), 1);
}

TEST_F(AppShellTest, LowBatteryWarnsOncePerProcess) {
    Launch();
    // Only state 1 warns, and the limit lies between 0.051 and 0.052. The last row stays true in
    // another state because the latch is not taken back.
    const struct {
        int32_t mState;
        float mLevel;
        bool mbWarnedAfter;
    } kCases[] = {{2, 0.0f, false},  {3, 0.01f, false}, {0, 0.01f, false}, {1, 0.052f, false},
                  {1, 0.051f, true}, {1, 0.01f, true},  {2, 0.0f, true}};
    for (const auto& c : kCases) {
        mDelegate.BatteryLevelDidChange(c.mState, c.mLevel);
        EXPECT_EQ(IsLowBatteryWarned(), c.mbWarnedAfter) << c.mState << " " << c.mLevel;
    }
    // Two readings were low enough, but the latch lets only the first write the line.
    EXPECT_EQ(CountAppShellLogLines("Battery level is low"), 1);
}

TEST_F(AppShellTest, RemoteRegistrationFailsOnTheNextTurnWithAnEmptyToken) {
    Launch();
    Advance(0.016);
    mDelegate.DisplayTick(); // the first script update makes the state
    // The token starts as 'none', so a callback with an empty token can be told from no callback.
    ExecuteScriptString(String("token = 'none'\nfunction OnToken(t) token = t end"));
    GameEngine::SetNotificationCallback(String("OnToken"));
    RegisterForRemoteNotifications();
    // Registering does not call back at once: the script still sees its own value.
    EXPECT_EQ(ExecuteScriptString(String("return token"))[0], "none");
    Advance(0.016);
    mDelegate.DisplayTick();
    Advance(0.016);
    mDelegate.DisplayTick();
    EXPECT_EQ(ExecuteScriptString(String("return token"))[0], "");
    EXPECT_EQ(CountAppShellLogLines("Register Remote Error: no remote notification service"), 1);
}

// The system's low-memory warning reaches the script memory, which gives back its free slabs.
TEST_F(AppShellTest, MemoryWarningReachesTheScriptMemory) {
    Launch();
    // Made after the launch, so it holds only what the warning itself prints.
    ConsoleCapture console;
    mDelegate.ApplicationDidReceiveMemoryWarning();
    EXPECT_EQ(CountAppShellLogLines("Received mem warning"), 1);
    EXPECT_TRUE(console.Contains("script memory: gave back")) << "the warning reached the script memory";
}

TEST_F(AppShellTest, TerminationRunsOnceAndScreensReachTheView) {
    Launch();
    mView.mCalls.clear();
    mDelegate.ScreenDidConnect();
    mDelegate.ScreenDidDisconnect();
    EXPECT_EQ(mView.mCalls, (std::vector<std::string>{"screens", "screens"}));
    mDelegate.ApplicationDidReceiveMemoryWarning();
    EXPECT_EQ(CountAppShellLogLines("Received mem warning"), 1);
    mDelegate.ApplicationWillTerminate();
    // The second call must do nothing, so the engine's terminate hook below has run once.
    mDelegate.ApplicationWillTerminate();
    EXPECT_EQ(EngineLog::Count("OnTerminate"), 1);
    EXPECT_FALSE(mTimer.mbRunning);
    EXPECT_TRUE(mDelegate.IsTerminated());
    const int32_t frames = mDelegate.GetFrameCount();
    // A tick after termination is dropped, so the count stays as it was.
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetFrameCount(), frames);
}

TEST_F(AppShellTest, LaunchInstallsTheKeyboardHandlerForTheDelegatesLife) {
    {
        AppShellTimer timer;
        // Built while the fixture's delegate exists, so it does not take its place as the
        // process's delegate.
        iPhone_GameAppDelegate second(timer);
        EXPECT_EQ(GetAppDelegate(), &mDelegate) << "one delegate per process";
    }
    Launch();
    ASSERT_NE(mDelegate.GetTextInputHandler(), nullptr);
    EXPECT_EQ(::GetTextInputHandler(), mDelegate.GetTextInputHandler());
    {
        AppShellTimer timer;
        iPhone_GameAppDelegate other(timer);
    }
    EXPECT_EQ(::GetTextInputHandler(), mDelegate.GetTextInputHandler()) << "another delegate leaves it alone";
}

TEST(AppShellOrientationTest, LandscapeRightOnlyWithAControllerOnTheDevice) {
    // The answer is a mask with bit 1 << orientation: 8 stands for orientation 3 and 16 for 4, so
    // 24 allows both and 8 only the first.
    EXPECT_EQ(K3ViewController::SupportedInterfaceOrientations(), 24) << "host pads are never part of the device";
    EXPECT_EQ(K3ViewController::SupportedInterfaceOrientations(true), 8);
    EXPECT_EQ(K3ViewController::SupportedInterfaceOrientations(false), 24);
    // Matches the masks above: 3 is accepted with and without a pad, 4 only without one, and 1 in
    // neither case.
    const struct {
        int32_t mOrientation;
        bool mbWithPad;
        bool mbAccepted;
    } kCases[] = {{3, true, true},  {4, true, false},  {1, true, false}, {3, false, true},
                  {4, false, true}, {1, false, false}, {2, false, false}};
    for (const auto& c : kCases)
        EXPECT_EQ(K3ViewController::ShouldAutorotateToInterfaceOrientation(c.mOrientation, c.mbWithPad), c.mbAccepted)
            << c.mOrientation << " " << c.mbWithPad;
}
