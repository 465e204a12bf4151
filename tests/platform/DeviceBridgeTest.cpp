// The host's device functions: URLs, the rating record, local notifications kept in the user
// defaults (dates in a fixed time zone, an injected clock), the user defaults file itself, the
// reachability probe over injected interfaces, the country code and the battery and orientation.
#include "engine/EngineTestFixture.h"
#include "engine/NetServices.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostLocale.h"
#include "platform/host/HostReachability.h"
#include "platform/host/HostUserDefaults.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/iPhone_GameAppDelegate.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// The current time of the tests, in seconds since 1970. A test passes a date by assigning a later
// value here, since BridgeClock hands it out unchanged and nothing waits for real time.
double gBridgeNow = 0.0;
double BridgeClock() { return gBridgeNow; }

// 2030-01-01 00:00:00 UTC.
constexpr double kBridge2030 = 1893456000.0;

// Fixture that pins everything a stored date or default depends on: the time zone, the user
// folder, the in-memory defaults, the bridge state and the clock. SetUp saves the zone and the
// folders and TearDown puts them back, so other tests of the same process see their own
// environment.
class DeviceBridgeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The text is copied before setenv, because getenv points into the environment and the
        // next call may change it. The flag keeps an unset TZ apart from an empty one, which the
        // copy alone could not do.
        const char* zone = std::getenv("TZ");
        mbHadZone = zone != nullptr;
        mOldZone = zone ? zone : "";
        // With UTC a calendar date is a whole number of 86400 second days from kBridge2030, so
        // expected dates can be written as plain sums. The C library takes up the new zone for
        // certain only after tzset.
        setenv("TZ", "UTC", 1);
        tzset();
        mOldFolders = GetHostFolders();
        HostFolders folders = mOldFolders;
        folders.mUserPath = String(mTree.Path("user/").c_str());
        SetHostFolders(folders);
        // The reset comes after the folder change, so the next lookup reads the defaults from the
        // temporary folder and not from memory filled under the old one.
        ResetHostUserDefaultsForTests();
        ResetHostDeviceBridgeForTests();
        gBridgeNow = kBridge2030;
        SetHostDeviceClockForTests(&BridgeClock);
    }
    void TearDown() override {
        // Bridge and defaults are reset while the temporary folder is still set, and only then do
        // the old folders return.
        ResetHostDeviceBridgeForTests();
        ResetHostUserDefaultsForTests();
        SetHostFolders(mOldFolders);
        if (mbHadZone)
            setenv("TZ", mOldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        EngineTest::TearDown();
    }

    // The names of a stored member (an object's member names or an array's texts), read back from
    // the file; "-" when the member is missing.
    static std::string StoredNames(const char* key) {
        // Dropping the copy in memory forces the lookup to read the file, so a value that was set
        // but not written would show as missing.
        ResetHostUserDefaultsForTests();
        const HostJsonValue* value = HostUserDefaultsFind(key);
        if (!value)
            return "-";
        // An object contributes its member names and an array its texts, each followed by a space:
        // {"harvest": 1} gives "harvest ". A member that exists but is empty gives "", which
        // differs from the "-" of a missing one.
        std::string names;
        for (const auto& member : value->GetMembers())
            names += member.first + " ";
        for (const HostJsonValue& item : value->GetItems()) {
            std::string text;
            item.GetText(text);
            names += text + " ";
        }
        return names;
    }
    // The whole defaults file as text, read without going through the loaded defaults. Two calls
    // can be compared to show that nothing was written in between; an unreadable file gives the
    // empty text.
    static std::string Stored() {
        std::string text;
        HostJsonValue value;
        std::string error;
        if (ReadHostJsonFile(HostUserDefaultsPath(), value, error))
            text = WriteHostJson(value);
        return text;
    }

    HostFolders mOldFolders;
    bool mbHadZone = false;
    std::string mOldZone;
};

} // namespace

TEST(DeviceBridgeUrlTest, OnlyHttpAndHttpsOpen) {
    const struct {
        const char* mpUrl;
        bool mbOpens;
    } kCases[] = {
        {"http://example.invalid/a", true},
        {"HTTPS://example.invalid", true},
        {"https:", true},
        {"ftp://example.invalid", false},
        {"mailto:a@b", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http//no-colon", false},
        {"", false},
        {":http", false},
        {"ht tp://x", false},
        {"1http://x", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CanOpenURL(c.mpUrl), c.mbOpens) << c.mpUrl;
    EXPECT_FALSE(CanOpenURL(nullptr));
    std::string longUrl = "http://" + std::string(kHostMaxUrlLength, 'a');
    EXPECT_FALSE(CanOpenURL(longUrl.c_str())) << "longer than 64 KiB";
    longUrl.resize(kHostMaxUrlLength);
    EXPECT_TRUE(CanOpenURL(longUrl.c_str()));

    // Opening prints one line and starts nothing; a refused URL prints nothing.
    ClearShellOpenURLRecord();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The line break in the URL comes out as '?', so one call cannot print a second line that
    // looks like another opened URL.
    OpenURL("http://example.invalid/a\nopen-url: forged");
    OpenURL("file:///bin/sh");
    OpenURL(nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "open-url: http://example.invalid/a?open-url: forged\n");
    EXPECT_NE(log.find("open-url refused"), std::string::npos) << log;
    // Three calls were made, but the refused URL and the null one are not counted.
    EXPECT_EQ(GetShellOpenURLCount(), 1);
    ClearShellOpenURLRecord();

    // Without an application delegate there is no launch URL and no export.
    if (!GetAppDelegate()) {
        EXPECT_TRUE(GetLaunchURL().empty());
        EXPECT_FALSE(IsExportMode());
    }
}

// The size counts the terminating zero, so "DE" with size 2 leaves "D" and with size 1 leaves "".
// Bytes outside ASCII are skipped and use up no room: the euro sign before "AB" still lets "A" fit
// into size 2.
TEST(DeviceBridgeUrlTest, CopyAsciiStringKeepsAsciiWithinTheBuffer) {
    const struct {
        const char* mpText;
        int32_t mSize;
        const char* mpExpected;
    } kCases[] = {
        {"DE", 16, "DE"},
        {"DE", 2, "D"},
        {"DE", 1, ""},
        {"D\xC3\xA9"
         "E",
         16, "DE"}, // é dropped without a gap
        {"\xE2\x82\xAC"
         "AB",
         2, "A"},
        {"", 4, ""},
    };
    for (const auto& c : kCases) {
        char buffer[16];
        // The buffer is filled with 'x' so that a byte the copy did not touch can be told from one
        // it wrote.
        std::memset(buffer, 'x', sizeof(buffer));
        CopyAsciiString(c.mpText, buffer, c.mSize);
        EXPECT_STREQ(buffer, c.mpExpected) << c.mpText << " " << c.mSize;
        // For a size below 16 this looks at the first byte after the allowed range, for example
        // buffer[2] with size 2. For size 16 there is no such byte in the array, so the last one
        // is checked: it shows that the rest is not padded with zeros.
        EXPECT_EQ(buffer[c.mSize - 1 < 15 ? c.mSize : 15], 'x') << "nothing written past the size";
    }
    // A size of 0 or a null buffer writes nothing, while a null text still ends the buffer with a
    // zero at its start.
    char untouched[2] = {'x', 'x'};
    CopyAsciiString("DE", untouched, 0);
    CopyAsciiString("DE", nullptr, 4);
    EXPECT_EQ(untouched[0], 'x');
    CopyAsciiString(nullptr, untouched, 2);
    EXPECT_EQ(untouched[0], 0);

    char country[16];
    // The country is the part between '_' and '.', and a locale without one, such as "C", gives
    // the empty text.
    SetHostLocaleOverrideForTests("pt_BR.UTF-8");
    GetCountryCode(country, sizeof(country));
    EXPECT_STREQ(country, "BR");
    SetHostLocaleOverrideForTests("C");
    GetCountryCode(country, sizeof(country));
    EXPECT_STREQ(country, "");
    SetHostLocaleOverrideForTests(nullptr);
}

TEST(DeviceBridgeUrlTest, RatingCallsAreRecordedOnly) {
    ResetHostDeviceBridgeForTests();
    // The second and the fifth text are null and leave no entry in the recorded line; the other
    // three appear under their own labels.
    RatingSetStrings("Rate", nullptr, "Now", "Later", nullptr);
    RatingSetParameters(3, 2, 5, 1);
    RatingEventNotify(true);
    const std::vector<std::string> expected = {"strings title=Rate rate=Now later=Later", "parameters 3 2 5 1",
                                               "event 1"};
    EXPECT_EQ(GetHostRatingCalls(), expected);
    RegisterForRemoteNotifications();
    EXPECT_EQ(TakeHostRemoteRegistrationRequest(), 5);
    EXPECT_EQ(TakeHostRemoteRegistrationRequest(), 0) << "one request, taken once";

    SetHostBattery(0.25f, kHostBatteryCharging);
    EXPECT_EQ(GetHostBatteryLevel(), 0.25f);
    EXPECT_EQ(GetHostBatteryCondition(), kHostBatteryCharging);
    // Both values are out of range. They are not clamped but replaced: the level reads -1 and the
    // condition unknown.
    SetHostBattery(7.0f, 42);
    EXPECT_EQ(GetHostBatteryLevel(), -1.0f);
    EXPECT_EQ(GetHostBatteryCondition(), kHostBatteryUnknown);
    EXPECT_EQ(GetHostDeviceOrientation(), GetHostDeviceFacts().mOrientation);
    SetHostDeviceOrientation(1);
    // An orientation that is not accepted leaves the last good one, 1, in place.
    SetHostDeviceOrientation(7);
    EXPECT_EQ(GetHostDeviceOrientation(), 1);
    // These tests do not use the fixture, so the recorded calls, the battery and the orientation
    // have to be reset here for the tests that follow.
    ResetHostDeviceBridgeForTests();
}

// Follows one name through its states: pending with a future date, fired once that date has
// passed, and pending again when a new future date is given. A name is in one of the two stored
// lists at a time.
TEST_F(DeviceBridgeTest, PassedPendingEventFiresOnce) {
    // 2030-03-01 12:30 is two months ahead: pending, scheduled with badge 1.
    EXPECT_FALSE(UpdateNotification("harvest", 3, 1, 2030, 12, 30));
    // 59 days of January and February (2030 is no leap year) and 12.5 hours: 1893456000 + 5097600
    // + 45000 = 1898598600.
    const double march = kBridge2030 + (31 + 28) * 86400.0 + 12.5 * 3600.0;
    ASSERT_EQ(GetHostScheduledNotifications().size(), 1u);
    EXPECT_EQ(GetHostScheduledNotifications()[0].mAlertAction, "harvest");
    EXPECT_EQ(GetHostScheduledNotifications()[0].mFireDate, march);
    EXPECT_EQ(GetHostScheduledNotifications()[0].mBadgeNumber, 1);
    // The badge number belongs to the scheduled notification; the icon itself stays at 0 until the
    // date has passed.
    EXPECT_EQ(GetHostIconBadgeNumber(), 0);
    EXPECT_EQ(StoredNames("pendingEvents"), "harvest ");
    EXPECT_EQ(StoredNames("firedEvents"), "");
    double stored = 0.0;
    // The pending list is an object that maps each name to its date in seconds, while the fired
    // list is an array of names.
    EXPECT_TRUE(HostUserDefaultsFind("pendingEvents")->Find("harvest")->GetNumber(stored));
    EXPECT_EQ(stored, march);

    // Once the date has passed: true the first time, false after.
    gBridgeNow = march + 1.0;
    // Rescheduling drops the passed notification and shows it on the icon, but leaves the name
    // pending, which is why the next update can still return true.
    RescheduleLocalNotifications();
    EXPECT_TRUE(GetHostScheduledNotifications().empty());
    EXPECT_EQ(GetHostIconBadgeNumber(), 1);
    EXPECT_TRUE(UpdateNotification("harvest", 3, 1, 2030, 12, 30));
    EXPECT_FALSE(UpdateNotification("harvest", 3, 1, 2030, 12, 30));
    EXPECT_EQ(StoredNames("pendingEvents"), "");
    EXPECT_EQ(StoredNames("firedEvents"), "harvest ");
    // Collecting the event takes it off the icon as well.
    EXPECT_EQ(GetHostIconBadgeNumber(), 0);
    // A passed date for a name never pending fires nothing.
    EXPECT_FALSE(UpdateNotification("other", 1, 1, 2000, 0, 0));

    // A future date takes a fired name back to pending.
    EXPECT_FALSE(UpdateNotification("harvest", 1, 1, 2031, 0, 0));
    EXPECT_EQ(StoredNames("pendingEvents"), "harvest ");
    EXPECT_EQ(StoredNames("firedEvents"), "");
}

// Dates go through calendar normalisation, and the schedule is kept in date order whatever the
// order of the calls. Badge numbers follow that order, so "a", added first but due last, gets 3.
TEST_F(DeviceBridgeTest, DatesAreNormalisedAndImpossibleOnesStoreNothing) {
    // Month 13 is January of the next year; day 0 the last day of the month before.
    EXPECT_FALSE(UpdateNotification("a", 13, 1, 2030, 0, 0));
    EXPECT_FALSE(UpdateNotification("b", 3, 0, 2030, 0, 0));
    EXPECT_FALSE(UpdateNotification("c", 2, 1, 2030, 0, 0));
    const std::vector<HostLocalNotification>& scheduled = GetHostScheduledNotifications();
    ASSERT_EQ(scheduled.size(), 3u);
    // By date: c (1 February), b (28 February), a (1 January 2031).
    EXPECT_EQ(scheduled[0].mAlertAction, "c");
    EXPECT_EQ(scheduled[0].mFireDate, kBridge2030 + 31 * 86400.0);
    EXPECT_EQ(scheduled[1].mAlertAction, "b");
    EXPECT_EQ(scheduled[1].mFireDate, kBridge2030 + 58 * 86400.0);
    EXPECT_EQ(scheduled[2].mAlertAction, "a");
    // 365 days after kBridge2030: 1893456000 + 31536000.
    EXPECT_EQ(scheduled[2].mFireDate, 1924992000.0);
    EXPECT_EQ(scheduled[2].mBadgeNumber, 3);

    // The file is compared as a whole, so neither a new name nor a changed date could go
    // unnoticed. The three calls cover a month and year too large, a year too small and a null
    // name.
    const std::string before = Stored();
    EXPECT_FALSE(UpdateNotification("d", INT_MAX, 1, INT_MAX, 0, 0));
    EXPECT_FALSE(UpdateNotification("d", 1, 1, INT_MIN, 0, 0));
    EXPECT_FALSE(UpdateNotification(nullptr, 1, 1, 2031, 0, 0));
    EXPECT_EQ(Stored(), before) << "an impossible date stores nothing";

    ClearNotifications();
    EXPECT_TRUE(GetHostScheduledNotifications().empty());
    EXPECT_EQ(GetHostIconBadgeNumber(), 0);
    // Clearing removes the member itself; it does not leave an empty list behind.
    EXPECT_EQ(HostUserDefaultsFind("pendingEvents"), nullptr);
}

TEST_F(DeviceBridgeTest, UserDefaultsPersistPrivatelyAndSurviveDamage) {
    HostUserDefaultsSet("volume", HostJsonValue::Number(0.5));
    ASSERT_TRUE(HostUserDefaultsSynchronize());
    struct stat info {};
    ASSERT_EQ(stat(HostUserDefaultsPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The value must now come from the file, since the copy in memory is gone.
    ResetHostUserDefaultsForTests();
    double volume = 0.0;
    ASSERT_NE(HostUserDefaultsFind("volume"), nullptr);
    EXPECT_TRUE(HostUserDefaultsFind("volume")->GetNumber(volume));
    EXPECT_EQ(volume, 0.5);

    // Damaged files (and a document that is not an object) go aside; the defaults start empty. A
    // member of the wrong type counts as missing.
    for (const char* damaged : {"{\"volume\":", "[1,2]", "\x01\x02"}) {
        mTree.WriteFile("user/defaults.json", damaged);
        ResetHostUserDefaultsForTests();
        ::testing::internal::CaptureStderr();
        // The first lookup after a reset loads the file, so the damage is found, logged and moved
        // aside inside this call.
        EXPECT_EQ(HostUserDefaultsFind("volume"), nullptr) << damaged;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("defaults.json.bad"), std::string::npos) << log;
        ASSERT_TRUE(mTree.Exists("user/defaults.json.bad"));
        EXPECT_FALSE(mTree.Exists("user/defaults.json"));
    }
    // The types are swapped here: the pending list is an array and the fired list an object. "x"
    // therefore does not count as pending, and its passed date fires nothing.
    mTree.WriteFile("user/defaults.json", "{\"pendingEvents\":[\"x\"],\"firedEvents\":{\"y\":1}}");
    ResetHostUserDefaultsForTests();
    EXPECT_FALSE(UpdateNotification("x", 1, 1, 2000, 0, 0));
    EXPECT_EQ(GetHostIconBadgeNumber(), 0);
    EXPECT_EQ(StoredNames("pendingEvents"), "");
    EXPECT_EQ(StoredNames("firedEvents"), "");

    // Without a user folder they live in memory only.
    HostFolders folders = GetHostFolders();
    // An empty user path leaves no place for the file, so setting and finding still work but
    // synchronizing reports false.
    folders.mUserPath = String();
    SetHostFolders(folders);
    HostUserDefaultsSet("k", HostJsonValue::Bool(true));
    EXPECT_NE(HostUserDefaultsFind("k"), nullptr);
    EXPECT_FALSE(HostUserDefaultsSynchronize());
}

namespace {

std::vector<HostNetInterface> gBridgeInterfaces;
bool gBridgeInterfacesReadable = true;
// Stands in for the system's interface list. The list is filled in even when the result is false,
// so a caller that ignored the result would see usable interfaces.
bool BridgeInterfaces(std::vector<HostNetInterface>& out) {
    out = gBridgeInterfaces;
    return gBridgeInterfacesReadable;
}

// Keeps the requested URLs in order and sends nothing, so a test can count the requests of each
// probe.
struct CountingNet final : NetServices {
    void SendReachabilityRequest(const String& url) override { mUrls.push_back(url.c_str()); }
    std::vector<std::string> mUrls;
};

} // namespace

TEST_F(DeviceBridgeTest, ReachableMeansAnInterfaceBesidesLoopbackIsUpWithAnAddress) {
    SetHostNetInterfaceSourceForTests(&BridgeInterfaces);
    // The three flags are, in order: up, loopback, has an address. Each of the first three
    // interfaces fails exactly one condition, and the last one meets them all.
    const HostNetInterface loopback{true, true, true};
    const HostNetInterface down{false, false, true};
    const HostNetInterface bare{true, false, false};
    const HostNetInterface up{true, false, true};
    const struct {
        std::vector<HostNetInterface> mList;
        bool mbReachable;
    } kCases[] = {
        {{}, false}, {{loopback}, false}, {{down}, false}, {{bare}, false}, {{loopback, down, bare, up}, true},
    };
    CountingNet net;
    // The net object lives on this function's stack, so the previous services must be installed
    // again before it goes out of scope.
    NetServices* previous = NetServices::Install(&net);
    for (const auto& c : kCases) {
        gBridgeInterfaces = c.mList;
        EXPECT_EQ(IsConnectedToInternet(), c.mbReachable) << c.mList.size();
    }
    EXPECT_TRUE(net.mUrls.empty()) << "no URL set: no request";

    // The list still holds the last case, which was reachable, so the false below can only come
    // from the failed read.
    gBridgeInterfacesReadable = false;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(IsConnectedToInternet());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error. Could not recover network reachability flags"),
              std::string::npos);
    gBridgeInterfacesReadable = true;
    NetServices::Install(previous);
    SetHostNetInterfaceSourceForTests(nullptr);
}

TEST_F(DeviceBridgeTest, ASetReachabilityUrlIsRequestedOncePerProbe) {
    WriteProp("pack/default/prefs_platform.prop", "Reachability URL | String | http://example.invalid/ping\n");
    ASSERT_TRUE(Start());
    // The preferences are loaded after Start, from the file written above, and released and set
    // back to defaults at the end so that the URL does not reach other tests.
    LoadPlatformPrefs(nullptr);
    SetHostNetInterfaceSourceForTests(&BridgeInterfaces);
    gBridgeInterfaces = {HostNetInterface{true, false, true}};
    CountingNet net;
    NetServices* previous = NetServices::Install(&net);
    EXPECT_TRUE(IsConnectedToInternet());
    // With no interface left the probe answers false but still sends its request, which is why the
    // same URL is expected twice.
    gBridgeInterfaces.clear();
    EXPECT_FALSE(IsConnectedToInternet()) << "the request's answer does not count";
    const std::vector<std::string> expected = {"http://example.invalid/ping", "http://example.invalid/ping"};
    EXPECT_EQ(net.mUrls, expected);
    NetServices::Install(previous);
    SetHostNetInterfaceSourceForTests(nullptr);
    ReleasePlatformPrefs();
    ResetPlatformPrefsToDefaults();
}
