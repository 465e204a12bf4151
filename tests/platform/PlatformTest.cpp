/*
 * Pins down what the host-side platform layer promises: neutral base answers, language and country
 * lookup, the folders handed to the file system, command-line parsing and the start of the virtual
 * clock. Much of what is tested lives in process-wide state, namely the environment, the host
 * folders, the reset code and the tick source. The fixture and guard objects therefore set that
 * state before a call and put back or clear it afterwards, so that tests do not depend on their
 * order. Folder tests run against a temporary tree in which each test creates just the folders it
 * needs.
 */
#include "engine/GameEngine.h"
#include "core/AbsoluteClock.h"
#include "engine/Platform.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDisplayLink.h"
#include "platform/host/HostOptions.h"
#include "platform/ios/Platform_iPhone.h"
#include "meta/resource/FileSys_Directory.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Overrides nothing but the language index, so a call to another Platform method on it runs the
// inherited body. The public mIndex lets a test change the answer between calls on one object.
class BasePlatform final : public Platform {
public:
    int32_t mIndex = 0;
    int32_t GetSystemLanguageIndex() override { return mIndex; }
};

// Sets an environment variable for the scope; unset (or restored) at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        const char* old = std::getenv(name);
        // Needed because mOld is empty both for a variable that was unset and for one set to an
        // empty text; the destructor must unset the first and restore the second.
        mbHad = old != nullptr;
        // The old text is copied before the variable is changed, since the pointer from getenv may
        // no longer be valid after setenv or unsetenv.
        if (old)
            mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards on the same name may nest: locals are destroyed in reverse order, so each one puts
    // back what the guard before it had set, and the outermost restores the value from before the
    // test.
    ~ScopedEnv() {
        if (mbHad)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    bool mbHad = false;
};

} // namespace

TEST(PlatformTest, BaseBodiesAnswerTheNeutralValues) {
    BasePlatform platform;
    // A non-empty start value shows that the failed read leaves the caller's string alone instead
    // of clearing it.
    String value("kept");
    EXPECT_FALSE(platform.GetGlobalData(String("qvg"), String("k"), value));
    EXPECT_EQ(value, "kept");
    EXPECT_FALSE(platform.SetGlobalData(String("qvg"), String("k"), String("v")));
    EXPECT_TRUE(platform.IsUserSignedIn());
    EXPECT_TRUE(platform.IsRunningFromPack());
    EXPECT_TRUE(platform.BeginSaveLoad(3));
    EXPECT_TRUE(platform.EndSaveLoad());
    EXPECT_FALSE(platform.IsFrameTimeFrozen(0.016f, 1.0f, 1e-6f));
    EXPECT_EQ(platform.GetUserDirectory(), nullptr);
    EXPECT_EQ(platform.GetPlatformDirectory(), nullptr);
}

// Indexes outside the table on either side, here 9 and -1, fall back to "english", the same name
// as index 0.
TEST(PlatformTest, SystemLanguageNamesByIndex) {
    const struct {
        int32_t mIndex;
        const char* mpName;
    } kCases[] = {{0, "english"}, {1, "french"},   {2, "italian"}, {3, "german"},
                  {4, "spanish"}, {5, "japanese"}, {6, "dutch"},   {7, "simple chinese"},
                  {8, "korean"},  {9, "english"},  {-1, "english"}};
    BasePlatform platform;
    for (const auto& c : kCases) {
        platform.mIndex = c.mIndex;
        EXPECT_EQ(platform.GetSystemLanguageName(), c.mpName) << c.mIndex;
    }
}

// Case is ignored and whatever follows the two letters has no effect: "zh_CN" and "ZH" both give
// 7. An unlisted language ("pt_BR"), a single letter ("C") and an empty code all give 0, the index
// of English.
TEST(PlatformTest, LanguageIndexFromTheFirstTwoLetters) {
    const struct {
        const char* mpCode;
        int32_t mIndex;
    } kCases[] = {{"en_GB.UTF-8", 0}, {"FR", 1}, {"it_IT", 2}, {"de", 3},    {"es", 4}, {"ja", 5}, {"nl", 6},
                  {"zh_CN", 7},       {"ZH", 7}, {"ko", 8},    {"pt_BR", 0}, {"C", 0},  {"", 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(GetLanguageIndexOfCode(c.mpCode), c.mIndex) << c.mpCode;
}

TEST(PlatformTest, PreferredLanguageComesFromTheLocaleVariablesInOrder) {
    // LC_ALL must be absent at first, or a value from the machine running the test would win over
    // LC_MESSAGES.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    char buffer[16];
    HostGetPreferredLanguage(buffer, sizeof(buffer));
    // LC_MESSAGES wins over LANG, and the text from the '.' on is cut: "de_DE.UTF-8" becomes
    // "de_DE", whose second half supplies the country "DE".
    EXPECT_STREQ(buffer, "de_DE");
    EXPECT_EQ(HostGetCountryCode(), "DE");
    // Overrides the still active LC_MESSAGES; the '@' part is cut just as the encoding was.
    ScopedEnv allSet("LC_ALL", "ja_JP@latin");
    HostGetPreferredLanguage(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "ja_JP");
    // "POSIX" names no language: the result is "en" with an empty country, and the lookup does not
    // go on to the German or French values that are still set.
    ScopedEnv posix("LC_ALL", "POSIX");
    HostGetPreferredLanguage(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "en");
    EXPECT_EQ(HostGetCountryCode(), "");
}

TEST(PlatformTest, OsStringNamesLinuxAndFatalErrorsGoToStandardError) {
    // Only the prefix is compared, as the rest depends on the machine's system version.
    EXPECT_TRUE(HostGetOsVersionString().StartsWith(String("Linux ")));
    ::testing::internal::CaptureStderr();
    HostShowFatalError(3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "qvgame: fatal error 3: no game data folder\n");
}

// Points the process-wide host folders into a temporary tree. SetUp only names the folders and
// creates none, so a test decides through MakeFolder what exists on disk. TearDown clears the
// folders and the reset code while mTree is still alive.
class PackDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostFolders folders;
        folders.mPackPath = mTree.Path("Pack/").c_str();
        folders.mProjectPath = folders.mPackPath;
        folders.mUserPath = mTree.Path("user/").c_str();
        SetHostFolders(folders);
        GameEngine::SetResetCode(0);
    }
    void TearDown() override {
        GameEngine::SetResetCode(0);
        SetHostFolders(HostFolders());
    }
    std::string HomeOf(Platform& platform) {
        std::unique_ptr<FileSys_Directory> home(platform.GetPackDirectory());
        return home ? home->GetPath().c_str() : "<none>";
    }

    TempTree mTree;
};

TEST_F(PackDirectoryTest, HomeIsTheDefaultSubFolderWhenPresentElseThePack) {
    mTree.MakeFolder("Pack");
    Platform_iPhone platform;
    // Must be checked before the first HomeOf call: the answer turns true once GetPackDirectory
    // has found a folder.
    EXPECT_FALSE(platform.IsRunningFromPack());
    EXPECT_EQ(HomeOf(platform), mTree.Path("Pack/"));
    EXPECT_TRUE(platform.IsRunningFromPack());
    // The same platform object sees a folder made after its first lookup, so the earlier answer
    // may not be reused.
    mTree.MakeFolder("Pack/default");
    EXPECT_EQ(HomeOf(platform), mTree.Path("Pack/default/"));
}

// The low bits of the reset code are a number counted from one, not one flag per folder. Sorted,
// the folders are alpha, default, mid, zeta, so 1 gives alpha, 2 default and 4 zeta. 0x104 gives
// zeta as well, because the 0x100 bit takes no part. With four folders, 5 has no match and falls
// back to the pack itself.
TEST_F(PackDirectoryTest, SubProjectBitsPickTheKthFolderInNameOrder) {
    for (const char* name : {"zeta", "alpha", "default", "mid"})
        mTree.MakeFolder(std::string("Pack/") + name);
    Platform_iPhone platform;
    const struct {
        int32_t mCode;
        const char* mpHome;
    } kCases[] = {{1, "Pack/alpha/"}, {2, "Pack/default/"}, {4, "Pack/zeta/"}, {0x104, "Pack/zeta/"}, {5, "Pack/"}};
    for (const auto& c : kCases) {
        GameEngine::SetResetCode(c.mCode);
        EXPECT_EQ(HomeOf(platform), mTree.Path(c.mpHome)) << c.mCode;
    }
}

TEST_F(PackDirectoryTest, NoGameDataGivesNoFolderAndTheWorkingDirectoryStays) {
    // The working directory is compared around one failed and one successful lookup, so neither
    // path may leave the process in another folder.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    Platform_iPhone platform;
    EXPECT_EQ(HomeOf(platform), "<none>");
    mTree.MakeFolder("Pack/default");
    EXPECT_EQ(HomeOf(platform), mTree.Path("Pack/default/"));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
    EXPECT_STREQ(before, after);
}

TEST_F(PackDirectoryTest, UserFolderIsMadeWithOwnerOnlyAccess) {
    Platform_iPhone platform;
    std::unique_ptr<FileSys_Directory> user(platform.GetUserDirectory());
    ASSERT_NE(user, nullptr);
    // Nothing in the test creates "user"; the GetUserDirectory call does, with no access for group
    // or others.
    EXPECT_EQ(mTree.Mode("user"), 0700u);
}

// The file system's start takes the folders through the resource-side interface.
TEST_F(PackDirectoryTest, FoldersCarryTheirLocationKinds) {
    mTree.MakeFolder("Pack");
    Platform_iPhone device;
    // Calls go through the base reference on purpose, and the caller owns each returned folder.
    PlatformFolders& platform = device;
    std::unique_ptr<FileSys_Directory> user(platform.GetUserDirectory());
    std::unique_ptr<FileSys_Directory> home(platform.GetPackDirectory());
    std::unique_ptr<FileSys_Directory> project(platform.GetPackDirectoryRelative());
    ASSERT_TRUE(user && home && project);
    EXPECT_EQ(user->GetLocationKind(), FileSys_Directory::kFlagLocationUser);
    EXPECT_EQ(home->GetLocationKind(), FileSys_Directory::kFlagLocationHome);
    // SetUp gives the project and the pack the same path, yet their kinds differ: the kind follows
    // from which getter made the folder, not from where it lies.
    EXPECT_EQ(project->GetLocationKind(), FileSys_Directory::kFlagLocationOther);
    EXPECT_EQ(platform.GetPlatformDirectory(), nullptr);
}

TEST(HostOptionsTest, DefaultsAndValues) {
    // Covers both ways to a base folder: a set XDG variable is used directly, while the unset
    // cache variable falls back to ".cache" under HOME.
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", "/home/player");
    const char* argv[] = {"qvgame", "--virtual-time", "--frames", "10", "--pack", "/games/Pack", "--es1"};
    HostOptions options;
    ASSERT_EQ(ParseHostOptions(7, const_cast<char**>(argv), "/demo/Pack", options, stderr), eHostOptionsRun);
    EXPECT_TRUE(options.mbVirtualTime);
    EXPECT_TRUE(options.mbForceES1);
    EXPECT_EQ(options.mFrameLimit, 10);
    EXPECT_EQ(options.mPackPath, "/games/Pack");
    // No option names the project folder here; it follows the path given with --pack.
    EXPECT_EQ(options.mProjectPath, "/games/Pack");
    EXPECT_EQ(options.mUserPath, "/xdg/data/qvgame/");
    EXPECT_EQ(options.mCachePath, "/home/player/.cache/qvgame/");
    HostOptions defaults;
    const char* bare[] = {"qvgame"};
    ASSERT_EQ(ParseHostOptions(1, const_cast<char**>(bare), "/demo/Pack", defaults, stderr), eHostOptionsRun);
    EXPECT_EQ(defaults.mPackPath, "/demo/Pack");
    // -1 can only come from the default, since "--frames -1" on the command line is refused.
    EXPECT_EQ(defaults.mFrameLimit, -1);
    EXPECT_FALSE(defaults.mbForceES1);
    EXPECT_STREQ(defaults.mAudioMode, "auto");
    EXPECT_TRUE(defaults.mWavPath.empty());
    // The file is placed in an existing folder because a --wav path whose folder is missing is
    // refused.
    const std::string wav = ::testing::TempDir() + "options_out.wav";
    const char* sound[] = {"qvgame", "--audio", "null", "--wav", wav.c_str()};
    HostOptions audio;
    ASSERT_EQ(ParseHostOptions(5, const_cast<char**>(sound), "/demo/Pack", audio, stderr), eHostOptionsRun);
    EXPECT_STREQ(audio.mAudioMode, "null");
    EXPECT_EQ(audio.mWavPath, wav);
}

TEST(HostOptionsTest, BadOptionsAndValuesAreRefusedWithAMessage) {
    const std::vector<std::vector<const char*>> kCases = {
        {"qvgame", "--bogus"},         {"qvgame", "--frames"},
        {"qvgame", "--frames", "ten"}, {"qvgame", "--frames", "-1"},
        {"qvgame", "--pack"},          {"qvgame", "--user", ""},
        {"qvgame", "--audio", "loud"}, {"qvgame", "--audio"},
        {"qvgame", "--wav"},           {"qvgame", "--wav", "/no/such/folder/out.wav"}};
    for (const auto& args : kCases) {
        // Fresh options for each case, so nothing parsed earlier can carry over.
        HostOptions options;
        ::testing::internal::CaptureStderr();
        // The vector has no null entry after its last argument, unlike the argv of main, so the
        // parser must stop at the count; "--frames" as the last argument tests just that.
        EXPECT_EQ(ParseHostOptions(int(args.size()), const_cast<char**>(args.data()), "/p", options, stderr),
                  eHostOptionsBad)
            << args.back();
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("qvgame: "), std::string::npos);
    }
    const char* help[] = {"qvgame", "--help"};
    HostOptions options;
    EXPECT_EQ(ParseHostOptions(2, const_cast<char**>(help), "/p", options, stderr), eHostOptionsHelp);
}

// The frame clock counts whole milliseconds of the virtual clock: started inside a millisecond, the
// pattern of 16 and 17 ms steps, and so the frame a timed line lands in, would change from run to
// run. The start is on a whole millisecond, never before the real clock.
TEST(HostDisplayLinkTest, VirtualClockStartsOnAWholeMillisecond) {
    // Creating a virtual link redirects AbsoluteClock for the whole process, so the previous
    // source is kept and put back at the end.
    const AbsoluteClock::TickSource kept = AbsoluteClock::SetTickSource(nullptr);
    // Repeated because a single start could fall on a whole millisecond by chance.
    for (int32_t link = 0; link < 3; ++link) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Read before the link is created, so it is a lower bound for the start. With a reading of
        // 5,000,000,001 ns, the earliest start that passes both checks is 5,001,000,000 ns.
        const uint64_t real = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
        HostDisplayLink virtualLink(true);
        EXPECT_EQ(AbsoluteClock::GetTicks(), HostDisplayLink::GetVirtualTicks());
        EXPECT_EQ(HostDisplayLink::GetVirtualTicks() % 1000000u, 0u) << link;
        EXPECT_GE(HostDisplayLink::GetVirtualTicks(), real) << link;
    }
    AbsoluteClock::SetTickSource(kept);
}
