// The platform object as the engine meets it: the real Platform_iPhone made, given its preferences
// and destroyed by the engine start and shutdown over temporary folders; the language it reports for
// injected locales; the key query; the desktop user folder of the shared class.
#include "../engine/EngineTestFixture.h"

#include "core/JobManager_Async.h"
#include "engine/Platform.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostLocale.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/GameControllers.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/Platform_iPhone.h"
#include "platform/ios/QVG_AlertDelegate.h"
#include "meta/resource/HandleBase.h"
#include "scene/Cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the real Platform_iPhone through engine start, reset, shutdown and termination. The
// services installed here pass its creation, preferences and destruction on to the platform folder
// and note what was still running when it was destroyed. Host folders, locale, touch state and
// HOME are shared by the whole process, so tests that change them put them back afterwards.
// Language, key and global-data tests need no engine and use a platform object on the stack, and
// the desktop tests use the shared Apple class over a temporary home folder.
class PlatformObjectTest : public EngineTest {
protected:
    // The platform folder's own creation, preferences and destruction; the destruction notes whether
    // the shell was still up.
    struct RealPlatformServices final : PlatformServices {
        // Not owned. SetUp points it at the fixture's sound system before an engine start, because
        // GetSoundSystem dereferences it.
        SoundSystem* mpSound = nullptr;
        int32_t mCreated = 0;
        // One entry for each destruction, so a missing or doubled destruction shows up as a wrong
        // length as well as a wrong value.
        std::vector<bool> mShellUpAtDestroy;
        std::vector<bool> mPadsUpAtDestroy;
        void OnConsoleCreated(ConsoleBase& console) override { KeepConsoleLines(console); }
        Platform* CreatePlatform() override {
            ++mCreated;
            // The leading :: picks the platform folder's free function. Without it the name would
            // mean this member, which would call itself without end. The same holds for the other
            // forwarding members.
            return ::CreatePlatform();
        }
        void DestroyPlatform(Platform* platform) override {
            // Noted before the platform goes: true means the shell was still running at that
            // moment, false that it had been stopped first.
            mShellUpAtDestroy.push_back(IsPlatformShellStarted());
            mPadsUpAtDestroy.push_back(IsGamepadStarted());
            ::DestroyPlatform(platform);
        }
        void LoadPlatformPrefs(Platform* platform) override { ::LoadPlatformPrefs(platform); }
        void ReleasePlatformPrefs() override { ::ReleasePlatformPrefs(); }
        SoundSystemInterface& GetSoundSystem() override { return *mpSound; }
    };

    void SetUp() override {
        EngineTest::SetUp();
        HostFolders folders;
        folders.mPackPath = mTree.Path("pack/").c_str();
        folders.mProjectPath = folders.mPackPath;
        folders.mUserPath = mTree.Path("user/").c_str();
        folders.mCachePath = mTree.Path("cache/").c_str();
        SetHostFolders(folders);
        // A fixed locale keeps the results independent of the language set on the machine that
        // runs the tests.
        SetHostLocaleOverrideForTests("en_GB");
        mServices.mpSound = &mSound;
        // Installed after the base set-up and before a test calls Start, so the engine makes its
        // platform through these services.
        PlatformServices::Install(&mServices);
    }
    void TearDown() override {
        EngineTest::TearDown();
        // A test that starts the shell without terminating it leaves it running. It is stopped
        // here, after the engine, so that the next test does not begin with a started shell.
        if (IsPlatformShellStarted())
            PlatformShellShutDown();
        SetHostLocaleOverrideForTests(nullptr);
        SetHostFolders(HostFolders());
    }

    RealPlatformServices mServices;
};

TEST_F(PlatformObjectTest, WithoutPreferencesFileTheDefaultsHold) {
    ASSERT_TRUE(Start());
    EXPECT_NE(dynamic_cast<Platform_iPhone*>(&GetPlatform()), nullptr);
    // One job worker per processor of the platform's hardware record.
    const auto* jobs = dynamic_cast<JobManager_Async*>(GetPlatform().GetJobManager());
    ASSERT_NE(jobs, nullptr);
    PlatformHardwareInfo hardware;
    GetPlatform().GetHardwareInfo(hardware);
    EXPECT_EQ(jobs->GetWorkerCount(), hardware.mProcessorCount);
    // The default is 3 * 1024 * 1024.
    EXPECT_EQ(GetSaveGameSize(), 3145728);
    EXPECT_EQ(GetSaveGameFilePrefix(), "QVG");
    EXPECT_FALSE(IsSignInRequired());
    EXPECT_EQ(GetPlatformResetTexture().GetHandleObjectInfo(), nullptr);
    for (int32_t key = 0; key < ePlatformPrefTextCount; ++key) {
        for (int32_t language = 0; language < kPlatformPrefLanguageCount; ++language) {
            // Only the two titles have a default text, and only in entry 0; the other combinations
            // must be empty.
            const bool title = language == 0 && (key == ePrefSaveGameTitle || key == ePrefGlobalDataTitle);
            EXPECT_EQ(GetPlatformPrefText(key, language), title ? "Quorvane Games" : "") << key << " " << language;
        }
    }
    // Both counts are one past the last valid index. Out of range gives an empty text instead of a
    // read beyond the table.
    EXPECT_EQ(GetPlatformPrefText(ePlatformPrefTextCount, 0), "");
    EXPECT_EQ(GetPlatformPrefText(0, kPlatformPrefLanguageCount), "");
}

// "Save Game Title french" fills entry 1; a key of the wrong type counts as missing; the destruction
// empties the texts and the next platform object starts from the defaults.
TEST_F(PlatformObjectTest, LocalisedKeysFillTheirEntriesAndWrongTypesCountAsMissing) {
    // The word after the key picks the entry: french goes to 1 and korean to 8, the same numbers
    // that the language test below expects for French and Korean locales.
    WriteProp("pack/default/prefs_platform.prop", "Save Game Title french | String | Sauvegarde\n"
                                                  "Global Data Description korean | String | Donnees\n"
                                                  "Save Game Subtitle | int | 7\n"
                                                  "Save Game Size | int | 1000\n"
                                                  "Save Game File | String | XYZ\n"
                                                  "Require Sign In | bool | true\n"
                                                  "Export Reply Schemes | String | replyapp\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 1), "Sauvegarde");
    // The file has no plain title, so the default stays in entry 0. Entry 2 shows that a language
    // without a text of its own stays empty and borrows neither the default nor the French one.
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 0), "Quorvane Games");
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 2), "");
    EXPECT_EQ(GetPlatformPrefText(ePrefGlobalDataDescription, 8), "Donnees");
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameSubtitle, 0), "");
    EXPECT_EQ(GetSaveGameSize(), 1000);
    EXPECT_EQ(GetSaveGameFilePrefix(), "XYZ");
    EXPECT_TRUE(IsSignInRequired());
    String schemes;
    EXPECT_TRUE(ReadPlatformPrefString("Export Reply Schemes", schemes));
    EXPECT_EQ(schemes, "replyapp");
    EXPECT_FALSE(ReadPlatformPrefString("Save Game Size", schemes)) << "an int is no text";
    EXPECT_FALSE(ReadPlatformPrefString("Reachability URL", schemes));

    GameEngine::Shutdown();
    // Even the built-in title is gone after shutdown; these are empty texts, not a return to the
    // defaults.
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 1), "");
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 0), "");
    EXPECT_EQ(GetSaveGameFilePrefix(), "");
    EXPECT_FALSE(ReadPlatformPrefString("Export Reply Schemes", schemes));
    // Making the object is enough to bring the defaults back. No engine starts and no file is read
    // here, so the size is 3145728 again and not the 1000 from the file.
    Platform_iPhone next;
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 0), "Quorvane Games");
    EXPECT_EQ(GetSaveGameSize(), 3145728);
    EXPECT_FALSE(IsSignInRequired());
}

TEST_F(PlatformObjectTest, DamagedPreferencesFileLeavesTheDefaults) {
    // The file is there but cannot be read as a property set. The start must still succeed, keep
    // the defaults and leave a log line that names the file.
    mTree.WriteFile("pack/default/prefs_platform.prop", "not a property set at all");
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetSaveGameSize(), 3145728);
    EXPECT_EQ(GetPlatformPrefText(ePrefSaveGameTitle, 0), "Quorvane Games");
    EXPECT_TRUE(EngineLog::HasLine("prefs_platform.prop"));
}

TEST_F(PlatformObjectTest, ResetRebuildsThePlatformButKeepsTheShell) {
    // The count runs on through the whole process, so the test compares with its value before the
    // start and not with 1.
    const int32_t starts = GetPlatformShellStartCount();
    // Started before the engine, so that there are a pad handler and an alert delegate whose
    // addresses can be compared after the reset.
    PlatformShellStartUp();
    const GamepadHandler* pads = GetGamepadHandler();
    const QVG_AlertDelegate* alerts = GetPlatformAlertDelegate();
    ASSERT_NE(pads, nullptr);
    ASSERT_NE(alerts, nullptr);
    ASSERT_TRUE(Start());
    GameEngine::ResetShutdown();
    // GetPlatform can still be called after the reset, but what it returns is no longer the iPhone
    // platform.
    EXPECT_EQ(dynamic_cast<Platform_iPhone*>(&GetPlatform()), nullptr);
    EXPECT_TRUE(IsPlatformShellStarted());
    ASSERT_TRUE(Start());
    EXPECT_EQ(mServices.mCreated, 2);
    EXPECT_NE(dynamic_cast<Platform_iPhone*>(&GetPlatform()), nullptr);
    EXPECT_TRUE(IsPlatformShellStarted()) << "the alert delegate and the pad handler survive the reset";
    EXPECT_EQ(GetGamepadHandler(), pads);
    EXPECT_EQ(GetPlatformAlertDelegate(), alerts);
    // The one extra start is the call at the top of the test: neither the reset nor the two engine
    // starts began the shell again.
    EXPECT_EQ(GetPlatformShellStartCount(), starts + 1);
    // Two platforms were created but only one destruction is listed, because the second is still
    // alive at this point.
    EXPECT_EQ(mServices.mShellUpAtDestroy, std::vector<bool>{true});
    EXPECT_EQ(mServices.mPadsUpAtDestroy, std::vector<bool>{true});
}

TEST_F(PlatformObjectTest, TerminationStopsTheShellBeforeTheEngine) {
    PlatformShellStartUp();
    ASSERT_TRUE(Start());
    // This call also ends the engine and destroys the platform it is made on, so the test asks
    // GetPlatform again afterwards and keeps no reference.
    GetPlatform().OnTerminate();
    EXPECT_FALSE(GameEngine::Exists());
    EXPECT_FALSE(IsPlatformShellStarted());
    EXPECT_FALSE(IsGamepadStarted());
    EXPECT_EQ(GetPlatformAlertDelegate(), nullptr);
    // The reverse of the reset test: the shell was already down when the platform was destroyed.
    EXPECT_EQ(mServices.mShellUpAtDestroy, std::vector<bool>{false});
    EXPECT_EQ(mServices.mPadsUpAtDestroy, std::vector<bool>{false}) << "the pads stop before the engine shuts down";
    EXPECT_EQ(dynamic_cast<Platform_iPhone*>(&GetPlatform()), nullptr);
}

TEST(PlatformObjectLanguageTest, FirstPreferredLanguageGivesIndexAndName) {
    // Region, encoding and modifier do not matter, nor does upper or lower case: "ZH_tw" gives 7
    // and "nl_BE@euro" gives 6. A language without an entry, such as Portuguese, falls back to 0,
    // and so do one-letter names; "k" is not taken for Korean.
    const struct {
        const char* mpLocale;
        int32_t mIndex;
        const char* mpName;
    } kCases[] = {{"pt_BR", 0, "english"},      {"ZH_tw", 7, "simple chinese"}, {"FR", 1, "french"},
                  {"de_DE.UTF-8", 3, "german"}, {"nl_BE@euro", 6, "dutch"},     {"C", 0, "english"},
                  {"k", 0, "english"},          {"ko_KR", 8, "korean"}};
    Platform_iPhone platform;
    for (const auto& c : kCases) {
        // The locale changes while the same platform object lives on, so the language has to be
        // worked out on each query and not kept from construction.
        SetHostLocaleOverrideForTests(c.mpLocale);
        EXPECT_EQ(platform.GetSystemLanguageIndex(), c.mIndex) << c.mpLocale;
        EXPECT_EQ(platform.GetSystemLanguageName(), c.mpName) << c.mpLocale;
    }
    SetHostLocaleOverrideForTests(nullptr);
}

TEST(PlatformObjectKeyTest, KeyDownIsTheTouchOrMouseButtonForCode768Only) {
    // Touches and the multiple-cursor switch outlive the platform object, so the test sets both to
    // a known state here and again at the end.
    ResetTouchBridgeForTests();
    Cursor::SetMultipleEnabled(false);
    Platform_iPhone platform;
    EXPECT_FALSE(platform.IsKeyDown(768));
    const HostTouch finger{1, 100.0f, 50.0f};
    HandleTouchesBegan(&finger, 1, 1, 1.0f);
    EXPECT_TRUE(platform.IsKeyDown(768));
    // The neighbours on either side show that the code is matched exactly and not as a range,
    // while the finger is still down.
    EXPECT_FALSE(platform.IsKeyDown(767));
    EXPECT_FALSE(platform.IsKeyDown(769));
    HandleTouchesEnded(&finger, 1, 1, 1.0f);
    EXPECT_FALSE(platform.IsKeyDown(768));

    // One cursor per touch: two fingers down, then none.
    Cursor::SetMultipleEnabled(true);
    EXPECT_FALSE(platform.IsKeyDown(768));
    // Fed straight into the touch list, without the began and ended handlers used above. Each
    // touch is removed by the number it was added with.
    AddTouch(1, 10.0f, 10.0f);
    AddTouch(2, 20.0f, 20.0f);
    EXPECT_TRUE(platform.IsKeyDown(768));
    EXPECT_FALSE(platform.IsKeyDown(0));
    RemoveTouch(1, 10.0f, 10.0f);
    RemoveTouch(2, 20.0f, 20.0f);
    EXPECT_FALSE(platform.IsKeyDown(768));
    Cursor::SetMultipleEnabled(false);
    ResetTouchBridgeForTests();
}

TEST_F(PlatformObjectTest, AlertDelegateSuspendsWhileAnAlertIsUp) {
    // The delegate belongs to the shell, so the shell is started before it is asked for, and the
    // engine must be running for a suspension to show. Presenting suspends and dismissing resumes,
    // so the two calls have to come as a pair.
    PlatformShellStartUp();
    ASSERT_TRUE(Start());
    QVG_AlertDelegate* alerts = GetPlatformAlertDelegate();
    ASSERT_NE(alerts, nullptr);
    alerts->WillPresentAlertView();
    EXPECT_TRUE(GameEngine::IsSuspended());
    alerts->DidDismissWithButtonIndex(3);
    EXPECT_FALSE(GameEngine::IsSuspended());
}

TEST(PlatformObjectTest2, GlobalDataKeepsNothing) {
    Platform_iPhone platform;
    // Filled beforehand so that the failed read can be seen to leave the caller's string alone.
    String value("kept");
    EXPECT_FALSE(platform.SetGlobalData(String("qvg"), String("initializationInProgress"), String("true")));
    EXPECT_FALSE(platform.SetGlobalData(String("qvg"), String("n"), 3));
    EXPECT_FALSE(platform.GetGlobalData(String("qvg"), String("initializationInProgress"), value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(GetPlatformCode(), 7);
}

TEST(PlatformObjectTest2, OpenUrlGoesToTheSystemWhichStartsNothing) {
    // The record is kept between tests. Clearing it first makes the count of 1 belong to this
    // call, and clearing it at the end leaves nothing for later tests.
    ClearShellOpenURLRecord();
    Platform_iPhone platform;
    ::testing::internal::CaptureStdout();
    platform.OpenURL(String("https://example.invalid/page"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "open-url: https://example.invalid/page\n");
    EXPECT_EQ(GetShellOpenURLCount(), 1);
    ClearShellOpenURLRecord();
}

// The shared class as a desktop build would make it: only its two device operations filled in.
class DesktopPlatform final : public Platform_Apple {
public:
    String GetMachineID() override { return String(); }
    bool IsKeyDown(int32_t) override { return false; }
};

class DesktopUserFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // An unset HOME is not the same as an empty one, so the flag lets TearDown unset it again.
        // The value is copied because the pointer from getenv may not survive the setenv below.
        mbHadHome = home != nullptr;
        if (home)
            mOldHome = home;
        setenv("HOME", mTree.Path("home").c_str(), 1);
        HostFolders folders;
        // The fallback name "Game" comes from the bundle in this path. The save-folder file is
        // written to Resources, one level above Pack.
        folders.mPackPath = mTree.Path("Apps/Game.app/Contents/Resources/Pack/").c_str();
        SetHostFolders(folders);
    }
    void TearDown() override {
        if (mbHadHome)
            setenv("HOME", mOldHome.c_str(), 1);
        else
            unsetenv("HOME");
        SetHostFolders(HostFolders());
    }
    std::string Folder() {
        DesktopPlatform platform;
        // The caller owns the returned folder. A null result becomes a text that cannot equal an
        // expected path, and a new platform for each call means that no earlier answer can be
        // reused.
        std::unique_ptr<FileSys_Directory> folder(platform.GetUserDirectory());
        return folder ? std::string(folder->GetPath().c_str()) : "<none>";
    }
    std::string Base() const { return mTree.Path("home/Library/Application Support/Quorvane Games/"); }

    TempTree mTree;
    std::string mOldHome;
    bool mbHadHome = false;
};

// The saved line names the folder only as one component; anything else falls back to the name of the
// application, and nothing is made outside the base folder.
TEST_F(DesktopUserFolderTest, SaveFolderLineIsOneComponentOnly) {
    // No save-folder file exists yet, so the application's name is used. Asking for the folder
    // also creates it, and mode 0700 gives access to its owner alone.
    EXPECT_EQ(Folder(), Base() + "Game/");
    EXPECT_EQ(mTree.Mode("home/Library/Application Support/Quorvane Games/Game"), 0700u);
    // The name ends at the first carriage return or newline, so the second line is ignored and a
    // space is kept. Either kind of slash, an empty line and a lone dot are refused. So is "x..y",
    // because two dots count anywhere in the name and not only when they are the whole of it.
    const struct {
        const char* mpLine;
        const char* mpFolder;
    } kCases[] = {{"Saves\n", "Saves/"},
                  {"My Saves\r\nsecond line\n", "My Saves/"},
                  {"../../escape\n", "Game/"},
                  {"..\n", "Game/"},
                  {"a/b\n", "Game/"},
                  {"/tmp/abs\n", "Game/"},
                  {"a\\b\n", "Game/"},
                  {"\n", "Game/"},
                  {".\n", "Game/"},
                  {"x..y\n", "Game/"}};
    ::testing::internal::CaptureStderr();
    for (const auto& c : kCases) {
        mTree.WriteFile("Apps/Game.app/Contents/Resources/mac_save_folder.txt", c.mpLine);
        EXPECT_EQ(Folder(), Base() + c.mpFolder) << c.mpLine;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Only asks that the message appears at least once, not once for each refused line.
    EXPECT_NE(log.find("mac_save_folder.txt: not one folder name"), std::string::npos);
    // Taken literally, "../../escape" would climb from the base folder to Library/escape, and
    // "a/b" would make a folder "a" inside the base. Neither may exist after the loop.
    EXPECT_FALSE(mTree.Exists("escape"));
    EXPECT_FALSE(mTree.Exists("home/Library/escape"));
    EXPECT_FALSE(mTree.Exists("home/Library/Application Support/Quorvane Games/a"));
}

TEST(DesktopApplicationNameTest, NameComesFromTheResourcePath) {
    // Only the final ".app" is cut, so "My.Game.app" keeps its inner dot. Without a bundle the
    // last folder gives the name. Text after the last slash does not count as a folder, which is
    // why "/Apps/Game.app" gives "Apps", and an empty path gives an empty name.
    const struct {
        const char* mpPath;
        const char* mpName;
    } kCases[] = {{"/Apps/Game.app/Contents/Resources/", "Game"},
                  {"/Apps/My.Game.app/Contents/Resources/", "My.Game"},
                  {"/games/demo/", "demo"},
                  {"/Apps/Game.app", "Apps"},
                  {"", ""}};
    for (const auto& c : kCases)
        EXPECT_EQ(GetApplicationNameOfResourcePath(String(c.mpPath)), c.mpName) << c.mpPath;
}

} // namespace
