/*
 * Checks how the host reports the device it runs on: machine identifier, device class, render
 * scale, system version, hardware texts, language and folders. The fixture injects temporary
 * folders, fixed device facts and a list of link addresses, and the tests change one of these and
 * read the result through the platform functions. The identifier comes from a file in the user
 * folder while that is usable, and from a hash of the interface addresses otherwise. Facts,
 * folders and overrides are shared by the whole process, so each test starts by setting them and
 * ends by putting them back.
 */
#include "engine/Platform.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceId.h"
#include "platform/host/HostJson.h"
#include "platform/host/HostLocale.h"
#include "platform/ios/DeviceIdentity.h"
#include "platform/ios/FramebufferTable.h"
#include "platform/ios/Platform_iPhone.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace {

// The interface list the identity tests hand to the fallback.
std::vector<HostLinkAddress>& DeviceIdLinks() {
    // The source below is installed as a plain function pointer and cannot carry data of its own,
    // so the list it returns lives in this static. It outlasts a single test, which is why SetUp
    // clears it.
    static std::vector<HostLinkAddress> sLinks;
    return sLinks;
}
bool DeviceIdLinkSource(std::vector<HostLinkAddress>& out) {
    out = DeviceIdLinks();
    return true;
}
// Reports that the list could not be read, which the identifier code treats differently from a
// list that is empty.
bool DeviceIdNoLinkList(std::vector<HostLinkAddress>&) { return false; }

HostLinkAddress DeviceIdLink(int32_t family, int32_t type, std::vector<uint8_t> bytes) {
    HostLinkAddress address;
    address.mFamily = family;
    address.mLinkType = type;
    address.mBytes = std::move(bytes);
    return address;
}

// A file that cannot be opened gives the empty text, so a comparison with expected contents fails
// without a separate check.
std::string DeviceIdRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The empty text passes too, so callers check the length of 32 as well.
bool DeviceIdIsLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Temporary user, cache and pack folders, the test's device facts, and the shared state put back.
class DeviceIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostFolders folders;
        folders.mPackPath = mTree.Path("Game/Pack/").c_str();
        folders.mProjectPath = folders.mPackPath;
        folders.mUserPath = mTree.Path("user/").c_str();
        folders.mCachePath = mTree.Path("cache/").c_str();
        SetHostFolders(folders);
        // The facts start from the host's defaults, with the version fixed so that the texts built
        // from it are the same on every machine.
        HostDeviceFacts facts = MakeDefaultHostDeviceFacts();
        facts.mSystemVersion = "6.1.0";
        SetHostDeviceFacts(facts);
        // Hardware details are cached, so the cache is dropped whenever the facts under it are
        // replaced, here and in TearDown.
        ResetHardwareInfoCacheForTests();
        DeviceIdLinks().clear();
        SetHostLinkAddressSourceForTests(&DeviceIdLinkSource);
    }
    void TearDown() override {
        SetHostLinkAddressSourceForTests(nullptr);
        SetHostVendorIdentifierDisabledForTests(false);
        SetHostLocaleOverrideForTests(nullptr);
        SetOffscreenRenderMode(false);
        ResetHostDeviceFacts();
        ResetHardwareInfoCacheForTests();
        // The folders go back to empty ones, not to those set before the test.
        SetHostFolders(HostFolders());
    }
    static std::string Identifier(size_t length = 1024) {
        std::vector<char> buffer(length + 8, '#');
        GetMachineIdentifier(buffer.data(), length);
        for (size_t i = length; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "written past the length " << length;
        return length ? std::string(buffer.data(), strnlen(buffer.data(), length)) : std::string("<none>");
    }

    TempTree mTree;
};

TEST_F(DeviceIdentityTest, StoredIdentifierIsLowerHexAndStableAcrossRuns) {
    const std::string first = Identifier();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_TRUE(DeviceIdIsLowerHex(first)) << first;
    EXPECT_EQ(DeviceIdRead(mTree.Path("user/device-id")), first + "\n");
    EXPECT_EQ(mTree.Mode("user/device-id"), 0600u);
    // A later run reads the same file; the interfaces never count while it is usable.
    DeviceIdLinks().push_back(DeviceIdLink(17, 1, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Identifier(), first);
    Platform_iPhone platform;
    EXPECT_EQ(std::string(platform.GetMachineID().c_str()), first);
}

// The files are, in order: empty, too short, with capital digits, with letters that are no hex
// digits, and one digit too long. Each is replaced by a new identifier in the same file, without
// falling back to the interfaces.
TEST_F(DeviceIdentityTest, DamagedIdentifierFileIsLoggedAndReplaced) {
    for (const char* damaged : {"", "0123", "0123456789abcdef0123456789ABCDEF\n", "zz23456789abcdef0123456789abcdef\n",
                                "0123456789abcdef0123456789abcdef0\n"}) {
        mTree.WriteFile("user/device-id", damaged);
        ::testing::internal::CaptureStderr();
        const std::string made = Identifier();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("device-id\": damaged"), std::string::npos) << log;
        EXPECT_EQ(made.size(), 32u);
        EXPECT_TRUE(DeviceIdIsLowerHex(made));
        EXPECT_EQ(DeviceIdRead(mTree.Path("user/device-id")), made + "\n");
    }
}

// Without a usable identifier file the Ethernet addresses are hashed in list order; other entries
// are skipped, a buffer of 16 bytes or less gets the empty text.
TEST_F(DeviceIdentityTest, InterfaceBranchHashesEthernetAddresses) {
    // Turns the identifier file off, so that every case below takes the hash of the interfaces.
    SetHostVendorIdentifierDisabledForTests(true);
    const std::vector<uint8_t> first = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<uint8_t> second = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    // Only entries of family 17 with type 1 are hashed. The second case has one with the wrong
    // type and one with the wrong family, so its digest is the one of the empty list, the MD5 of
    // no input. With two usable entries both go into a single digest.
    const struct {
        std::vector<HostLinkAddress> mLinks;
        const char* mpDigest;
    } kCases[] = {
        {{}, "d41d8cd98f00b204e9800998ecf8427e"},
        {{DeviceIdLink(17, 772, {0, 0, 0, 0, 0, 0}), DeviceIdLink(2, 1, first)}, "d41d8cd98f00b204e9800998ecf8427e"},
        {{DeviceIdLink(17, 1, first), DeviceIdLink(17, 772, {9, 9})}, "0b9e0a51fe7b25e2258d346e4415df63"},
        {{DeviceIdLink(17, 1, first), DeviceIdLink(17, 1, second)}, "8daa1dc0a2c64cd82cb49ad23de06233"},
    };
    for (const auto& c : kCases) {
        DeviceIdLinks() = c.mLinks;
        EXPECT_EQ(Identifier(), c.mpDigest);
        EXPECT_EQ(Identifier(33), c.mpDigest);
        // A length of 17 holds 16 digits and the zero. One byte less gives the empty text, unlike
        // the stored identifier, which is cut to whatever fits.
        EXPECT_EQ(Identifier(17), std::string(c.mpDigest, 16));
        EXPECT_EQ(Identifier(16), "");
        EXPECT_EQ(Identifier(1), "");
    }
    // An unreadable list gives the empty text, not the digest of an empty list.
    SetHostLinkAddressSourceForTests(&DeviceIdNoLinkList);
    EXPECT_EQ(Identifier(), "");
}

// A user folder that cannot hold the file (its parent is a plain file) falls back to the interfaces.
TEST_F(DeviceIdentityTest, UnusableIdentifierFileFallsBackToTheInterfaces) {
    // No folder can be made below a plain file, so the identifier cannot be written. The list of
    // links is empty here, which makes the expected text the MD5 of no input.
    mTree.WriteFile("plain", "x");
    HostFolders folders = GetHostFolders();
    folders.mUserPath = mTree.Path("plain/user/").c_str();
    SetHostFolders(folders);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Identifier(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be stored"), std::string::npos);
}

TEST_F(DeviceIdentityTest, ShortBuffersGetTheLeadingDigitsAndAZero) {
    const std::string whole = Identifier();
    // Eight bytes take seven digits and the zero; a single byte has room for the zero alone.
    EXPECT_EQ(Identifier(8), whole.substr(0, 7));
    EXPECT_EQ(Identifier(1), "");
    EXPECT_EQ(Identifier(0), "<none>");
}

// The idiom counts only when it is known, and an unknown one is treated as a phone. Off screen the
// scale separates Pad3 from Pad2; on screen a pad is Pad1 even at scale 2, and the scale separates
// Phone4 from Phone3GS.
TEST_F(DeviceIdentityTest, DeviceClassFromScaleIdiomAndRenderMode) {
    const struct {
        bool mbOffscreen;
        bool mbIdiomKnown;
        int32_t mIdiom;
        float mScale;
        int32_t mClass;
    } kCases[] = {
        {true, true, 1, 2.0f, eDeviceClassPad3},      {true, true, 1, 1.0f, eDeviceClassPad2},
        {true, true, 0, 2.0f, eDeviceClassPhone4S},   {true, false, 1, 2.0f, eDeviceClassPhone4S},
        {false, true, 1, 2.0f, eDeviceClassPad1},     {false, true, 0, 2.0f, eDeviceClassPhone4},
        {false, true, 0, 1.0f, eDeviceClassPhone3GS}, {false, false, 1, 1.0f, eDeviceClassPhone3GS},
    };
    for (const auto& c : kCases) {
        // Each round edits the facts of the round before, so the three fields that vary are all
        // set every time.
        HostDeviceFacts facts = GetHostDeviceFacts();
        facts.mbIdiomKnown = c.mbIdiomKnown;
        facts.mIdiom = c.mIdiom;
        facts.mScale = c.mScale;
        SetHostDeviceFacts(facts);
        SetOffscreenRenderMode(c.mbOffscreen);
        EXPECT_EQ(GetDeviceClass(), c.mClass) << c.mbOffscreen << c.mbIdiomKnown << c.mIdiom << c.mScale;
    }
    HostDeviceFacts facts = MakeDefaultHostDeviceFacts();
    facts.mbScaleKnown = false;
    // The scale of 3 must be ignored because the flag above marks it as unknown.
    facts.mScale = 3.0f;
    SetHostDeviceFacts(facts);
    SetOffscreenRenderMode(false);
    EXPECT_EQ(GetDeviceClass(), eDeviceClassPhone3GS) << "an unknown scale counts 1";
}

TEST_F(DeviceIdentityTest, RenderScaleComesFromInfoJson) {
    // The resource path is the parent of the pack folder: "Game/Pack/" gives "Game/", and
    // Info.json is looked up there.
    EXPECT_EQ(GetBundleResourcePath(), String(mTree.Path("Game/").c_str()));
    EXPECT_EQ(GetRenderScale(eDeviceClassPad3), 1.0f) << "no Info.json";
    HostJsonValue table = HostJsonValue::Object();
    table.Set("iPad3", HostJsonValue::Number(0.75));
    // A number written as text is not converted, so iPad2 keeps the scale of 1 in the loop below.
    table.Set("iPad2", HostJsonValue::Text("0.5"));
    HostJsonValue info = HostJsonValue::Object();
    info.Set("qvgslr", table);
    mTree.MakeFolder("Game");
    ASSERT_TRUE(WriteHostJsonFile(mTree.Path("Game/Info.json"), info));
    for (int32_t deviceClass = -1; deviceClass <= 6; ++deviceClass)
        EXPECT_EQ(GetRenderScale(deviceClass), deviceClass == eDeviceClassPad3 ? 0.75f : 1.0f) << deviceClass;

    // Valid JSON of an unexpected shape gives 1 without a message. Text that cannot be parsed
    // gives 1 as well but is logged: the cut object, and 1e999, which is too large for a double.
    const struct {
        const char* mpText;
        bool mbLogged;
    } kOthers[] = {{"{\"qvgslr\": [0.75]}", false},
                   {"{\"qvgslr\": {\"iPad3\": null}}", false},
                   {"[1]", false},
                   {"{\"qvgslr\": {\"iPad3\": 0.75", true},
                   {"{\"qvgslr\": {\"iPad3\": 1e999}}", true}};
    for (const auto& c : kOthers) {
        mTree.WriteFile("Game/Info.json", c.mpText);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(GetRenderScale(eDeviceClassPad3), 1.0f) << c.mpText;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("Info.json\": ") != std::string::npos, c.mbLogged) << c.mpText << log;
    }
}

// The parts are compared as numbers: "10.0" is above 5 although '1' sorts before '5' as text.
// Missing parts count as zero, so "5", "5.0" and "5.0.0" are all equal to five and not above it,
// and a suffix such as "-13-amd64" does no harm.
TEST_F(DeviceIdentityTest, SystemVersionComparedNumericallyWithFive) {
    const struct {
        const char* mpVersion;
        bool mbAbove;
    } kCases[] = {{"5.0.1", true}, {"5.1", true}, {"10.0", true},   {"6.1.0-13-amd64", true},
                  {"5.0", false},  {"5", false},  {"5.0.0", false}, {"4.3.5", false},
                  {"", false},     {"abc", false}};
    for (const auto& c : kCases)
        EXPECT_EQ(IsVersionAbove5(c.mpVersion), c.mbAbove) << c.mpVersion;
    // Uses the 6.1.0 that SetUp put into the facts.
    EXPECT_TRUE(IsSystemVersionAbove5());
}

TEST_F(DeviceIdentityTest, HardwareRecordAndSystemTextsFromTheDeviceFacts) {
    HostDeviceFacts facts = GetHostDeviceFacts();
    // The literal is split because a hex escape takes all hex digits that follow it, and the 'c'
    // of "che" would become part of the last byte.
    facts.mDeviceName = "k\xc3\xbc"
                        "che";
    facts.mMachine = "x86_64";
    SetHostDeviceFacts(facts);
    PlatformHardwareInfo info;
    Platform_iPhone platform;
    platform.GetHardwareInfo(info);
    EXPECT_GE(info.mProcessorCount, 1);
    EXPECT_EQ(info.mModel, "Linux");
    EXPECT_EQ(info.mMachine, "x86_64");
    EXPECT_EQ(info.mDeviceName, "kche") << "only ASCII characters";
    EXPECT_EQ(platform.GetOsString(), "Linux 6.1.0");
    EXPECT_EQ(GetMacOsVersionString(), "Mac: Linux, 6.1.0");
    // Six bytes hold five characters and the zero, so the version text is cut right after the
    // system's name.
    char shortText[6];
    GetIosVersionString(shortText, sizeof(shortText));
    EXPECT_STREQ(shortText, "Linux");
    const HostDeviceFacts defaults = MakeDefaultHostDeviceFacts();
    EXPECT_EQ(defaults.mIdiom, 0);
    EXPECT_EQ(defaults.mScale, 1.0f);
    EXPECT_EQ(defaults.mOrientation, 3);
    EXPECT_FALSE(defaults.mDeviceName.empty());
}

TEST_F(DeviceIdentityTest, PreferredLanguageHonoursTheBufferLength) {
    SetHostLocaleOverrideForTests("pt_BR.UTF-8");
    // The encoding after the dot is dropped. "pt_BR" needs six bytes with its zero and just fits
    // at length 6, while length 3 leaves "pt".
    const struct {
        size_t mLength;
        const char* mpText;
    } kCases[] = {{1024, "pt_BR"}, {6, "pt_BR"}, {3, "pt"}, {1, ""}};
    for (const auto& c : kCases) {
        std::vector<char> buffer(c.mLength + 4, '#');
        GetPreferredLanguage(buffer.data(), c.mLength);
        EXPECT_STREQ(buffer.data(), c.mpText);
        // The first byte behind the given length must keep its mark.
        EXPECT_EQ(buffer[c.mLength], '#') << c.mLength;
    }
    char untouched = '#';
    GetPreferredLanguage(&untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(DeviceIdentityTest, FoldersEndWithOneSlashAndBackupExclusionSetsTheAttribute) {
    const String documents = GetDocumentsPath();
    EXPECT_EQ(documents, String(mTree.Path("user/").c_str()));
    EXPECT_EQ(mTree.Mode("user"), 0700u);
    EXPECT_EQ(GetCachesPath(), String(mTree.Path("cache/").c_str()));
    HostFolders folders = GetHostFolders();
    // An empty user path must give a null directory, not an empty text or the root.
    folders.mUserPath = String();
    SetHostFolders(folders);
    Platform_iPhone platform;
    EXPECT_EQ(platform.GetUserDirectory(), nullptr) << "no Documents path, no folder";

    mTree.MakeFolder("user/SyncFs");
    const std::string sync = mTree.Path("user/SyncFs");
    // Not every file system keeps user attributes. Only the two errors that say so lead to a skip;
    // any other failure fails the test. errno is read right after the call, before something else
    // can change it.
    if (!MarkExcludedFromBackup(sync.c_str())) {
        ASSERT_TRUE(errno == ENOTSUP || errno == EPERM) << std::strerror(errno);
        GTEST_SKIP() << "the file system keeps no user attributes";
    }
    unsigned char value = 0;
    // getxattr returns the size of the value, so the attribute is exactly one byte long, and that
    // byte is 1.
    EXPECT_EQ(getxattr(sync.c_str(), "user.com.apple.MobileBackup", &value, 1), 1);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(MarkExcludedFromBackup(mTree.Path("missing").c_str()));
}

} // namespace
