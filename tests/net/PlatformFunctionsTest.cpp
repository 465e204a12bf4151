// The Platform, GameServices, Mail, Install and Sql script groups over the shell's bridges and a
// recording platform object; the groups bound by name; the inert mail store; the reachability probe's
// request.
#include "NetTestSupport.h"
#include "core/ThreadPool_Default.h"
#include "engine/NetServices.h"
#include "engine/Platform.h"
#include "net/HttpClient.h"
#include "net/NetWiring.h"
#include "net/QVGMail.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostUserDefaults.h"
#include "platform/ios/ActivityIndicator.h"
#include "platform/ios/AlertBoxes.h"
#include "platform/ios/TextEntry.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptTestFixture.h"
#include "tests/common/BoundedWait.h"

#include <map>

namespace {

// Keeps what the rows store and set.
class RecordingPlatform final : public Platform {
public:
    // Logs the write and keeps it under "section/key", the same joined key GetGlobalData looks up.
    // The value arrives as text, so a script's number 12 is kept as "12".
    bool SetGlobalData(const String& section, const String& key, const String& value) override {
        mCalls.push_back("set " + std::string(section.c_str()) + "/" + key.c_str() + "=" + value.c_str());
        mStore[std::string(section.c_str()) + "/" + key.c_str()] = value.c_str();
        return true;
    }
    // A miss returns false and leaves value as the caller passed it; the script row then answers
    // an empty text rather than nil.
    bool GetGlobalData(const String& section, const String& key, String& value) override {
        auto it = mStore.find(std::string(section.c_str()) + "/" + key.c_str());
        if (it == mStore.end())
            return false;
        value = it->second.c_str();
        return true;
    }
    // The two overloads write different prefixes, so the log shows which type a script row picked
    // for its value.
    void SetStat(const String& name, int32_t value) override {
        mCalls.push_back("stat int " + std::string(name.c_str()) + "=" + std::to_string(value));
    }
    void SetStat(const String& name, float value) override {
        char text[64];
        // %g drops trailing zeros, so 2.5 is logged as "2.5" where std::to_string would give
        // "2.500000".
        std::snprintf(text, sizeof(text), "stat float %s=%g", name.c_str(), double(value));
        mCalls.push_back(text);
    }
    void SetUserContext(const String& key, const String& value) override {
        mCalls.push_back("context " + std::string(key.c_str()) + "=" + value.c_str());
    }
    std::vector<std::string> mCalls;
    std::map<std::string, std::string> mStore;
};

class PlatformFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The platform is a member of the fixture and is installed by pointer, so TearDown has to
        // take it out before the fixture is destroyed.
        SetPlatform(&mPlatform);
    }
    void TearDown() override {
        // All of this is reached through free functions and not through the fixture, so without
        // the resets one test's alerts, handler or defaults would show up in the next. The script
        // state goes last, after everything that may still refer to it.
        SetPlatform(nullptr);
        ReleaseAlertDelegates();
        SetHostAlertsAnsweredByInput(false);
        SetTextInputHandler(nullptr);
        ResetHostDeviceBridgeForTests();
        ResetHostUserDefaultsForTests();
        ScriptTest::TearDown();
    }
    // Puts "return" before the call, so a comma-separated list gives one text per value. Lua cuts
    // each call but the last to a single value, so a call with several results is checked alone or
    // placed last.
    std::vector<std::string> Results(const std::string& call) { return Execute(("return " + call).c_str()); }
    RecordingPlatform mPlatform;
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(PlatformFunctionsTest, LoginAndTextBoxes) {
    // Keeps each alert open until AnswerHostAlert, which lets the test look at the state between
    // showing a box and its answer.
    SetHostAlertsAnsweredByInput(true);
    // With no box shown yet the row already says finished while the results are nil, so "finished"
    // alone does not mean that there is an answer.
    EXPECT_EQ(Results("IsPasswordBoxFinished()"), Texts{"true"});
    EXPECT_EQ(Results("GetPasswordBoxResults()"), (Texts{"nil", "nil"}));
    Run("ShowPasswordBox('', 'Who?')");
    ASSERT_EQ(GetHostAlertCount(), 1);
    EXPECT_EQ(GetHostAlert(0)->mTitle, "Quorvane Login");
    EXPECT_EQ(GetHostAlert(0)->mMessage, "Who?");
    EXPECT_EQ(GetHostAlert(0)->mFocusedField, 0); // an empty name counts as none
    EXPECT_EQ(Results("IsPasswordBoxFinished()"), Texts{"false"});
    EXPECT_EQ(Results("GetPasswordBoxResults()"), (Texts{"nil", "nil"}));
    // Button 1 confirms and hands over both fields. Button 0, used further down, cancels.
    ASSERT_TRUE(AnswerHostAlert(1, "a", "b"));
    EXPECT_EQ(Results("IsPasswordBoxFinished()"), Texts{"true"});
    EXPECT_EQ(Results("GetPasswordBoxResults()"), (Texts{"a", "b"}));
    Run("ShowPasswordBox('me')");
    // New alerts are added at the end, so the latest one is at count - 1. With a name given, the
    // focus moves on to field 1.
    EXPECT_EQ(GetHostAlert(GetHostAlertCount() - 1)->mFocusedField, 1);
    ASSERT_TRUE(AnswerHostAlert(0, nullptr, nullptr));
    // A cancelled box answers nil for both values; the "a" and "b" of the earlier box do not come
    // back.
    EXPECT_EQ(Results("GetPasswordBoxResults()"), (Texts{"nil", "nil"}));

    // The nil second argument falls back to the default message, and the true third argument
    // selects secure input.
    Run("ShowGenericTextBox('start', nil, true)");
    EXPECT_EQ(GetHostAlert(GetHostAlertCount() - 1)->mStyle, HostAlertView::kStyleSecureTextInput);
    EXPECT_EQ(GetHostAlert(GetHostAlertCount() - 1)->mMessage, "Enter Text!");
    EXPECT_EQ(Results("GetGenericTextBoxResults()"), Texts{"nil"});
    ASSERT_TRUE(AnswerHostAlert(1, "typed", nullptr));
    EXPECT_EQ(Results("IsGenericTextBoxFinished()"), Texts{"true"});
    EXPECT_EQ(Results("GetGenericTextBoxResults()"), Texts{"typed"});
}

TEST_F(PlatformFunctionsTest, GlobalDataAndStats) {
    // Set and Get are called under short and long names in turn, and both pairs meet in the same
    // store: 'k' written through pgds is read through PlatformGlobalData_Get.
    EXPECT_EQ(Results("pgds('s', 'k', 12)"), Texts{"true"});
    // A boolean is refused before it reaches the platform: the call list below has no "set s/b"
    // entry.
    EXPECT_EQ(Results("PlatformGlobalData_Set('s', 'b', true)"), Texts{"false"});
    EXPECT_EQ(Results("PlatformGlobalData_Get('s', 'k')"), Texts{"12"});
    EXPECT_EQ(Results("pgdg('s', 'missing')"), Texts{""});
    // Emptied here so that the count of one covers the PlatformGetStat call alone.
    mConsole.Clear();
    EXPECT_EQ(Results("PlatformGetStat('x', 'Int')"), Texts{"nil"});
    ASSERT_EQ(mConsole.Count(), 1u);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    // '12abc' as an int keeps its leading digits, 12. 2.5 without a type goes to the float
    // overload, true is dropped without a call, and 7.9 as an int is cut to 7, not rounded to 8.
    Run("PlatformSetStat('a', '12abc', 'int'); PlatformSetStat('b', 2.5); PlatformSetStat('c', true); "
        "PlatformSetStat('d', 7.9, 'int'); SetRichPresenceGameState('menu')");
    // The whole list is compared, so this also proves the order of the calls and that the two
    // booleans left no entry.
    EXPECT_EQ(mPlatform.mCalls,
              (Texts{"set s/k=12", "stat int a=12", "stat float b=2.5", "stat int d=7", "context GameState=menu"}));
}

TEST_F(PlatformFunctionsTest, KeyboardReportsThroughTheNamedFunction) {
    TextInputHandler handler;
    SetTextInputHandler(&handler);
    // Each report is kept as "text|done", so one joined string checks the texts, their order and
    // which report was the last.
    Run("keys = {}; function OnKey(text, done) keys[#keys + 1] = text .. '|' .. tostring(done) end");
    Run("PlatformShowKeyboard('none', nil, 'OnKey')");
    ASSERT_TRUE(handler.TypeText("a"));
    ASSERT_TRUE(handler.TypeText("b"));
    ASSERT_TRUE(handler.Backspace());
    Run("PlatformHideKeyboard()");
    // The script gets an update before keys is read, so that calls handed over to it have had
    // their turn.
    ScriptUpdate(0.0f);
    // With type 'none' a report carries just the key pressed, with backspace as a marker text, and
    // hiding the keyboard sends a closing report with an empty text and done set.
    EXPECT_EQ(Results("table.concat(keys, ',')"), Texts{"a|false,b|false,<backspace>|false,|true"});
    // An unknown type is reported and shows a text keyboard; the return key ends it.
    mConsole.Clear();
    Run("keys = {}; PlatformShowKeyboard('Text', 'abc', 'OnKey')");
    EXPECT_EQ(mConsole.Count(), 1u);
    EXPECT_TRUE(handler.HasToolbar());
    ASSERT_TRUE(handler.TypeText("d"));
    ASSERT_TRUE(handler.PressReturn());
    ScriptUpdate(0.0f);
    // A text keyboard reports the whole text instead of the key: 'abc' plus "d" gives "abcd", and
    // the return key repeats it with done set.
    EXPECT_EQ(Results("table.concat(keys, ',')"), Texts{"abcd|false,abcd|true"});
}

TEST_F(PlatformFunctionsTest, ActivityIndicatorCancelCallsTheNamedFunction) {
    // The indicator is shared by the whole process, so the root view set here is cleared again at
    // the end of the test.
    ActivityIndicator& indicator = ActivityIndicator::sharedInstance();
    indicator.SetRootView(1024.0, 768.0);
    Run("function OnCancel() cancelled = true end");
    Run("PlatformShowActivityIndicator('loading')");
    EXPECT_FALSE(indicator.HasCancelCallback());
    EXPECT_EQ(indicator.GetText(), "loading");
    // An explicit nil differs from a left-out argument: the cancel callback is installed but names
    // no function, so the cancel below runs nothing and the global stays nil.
    Run("PlatformShowActivityIndicator('again', nil)");
    EXPECT_TRUE(indicator.HasCancelCallback());
    indicator.onCancel();
    ScriptUpdate(0.0f);
    EXPECT_EQ(Global("cancelled"), "nil");
    // Updating the text keeps the callback of the third call, which is why the cancel after it
    // still reaches OnCancel.
    Run("PlatformShowActivityIndicator('third', 'OnCancel'); PlatformUpdateActivityIndicator('new text')");
    EXPECT_EQ(indicator.GetText(), "new text");
    indicator.onCancel();
    ScriptUpdate(0.0f);
    EXPECT_EQ(Global("cancelled"), "true");
    Run("PlatformHideActivityIndicator()");
    indicator.ClearRootView();
}

TEST_F(PlatformFunctionsTest, LinksRatingAndNotifications) {
    EXPECT_EQ(Results("PlatformCanOpenURL('https://example.invalid/'), PlatformCanOpenURL('mailto:x')"),
              (Texts{"true", "false"}));
    Run("PlatformRatingSetStrings('Title')");
    ASSERT_FALSE(GetHostRatingCalls().empty());
    EXPECT_NE(GetHostRatingCalls().back().find("title=Title"), std::string::npos);
    // Strings the script leaves out are missing from the recorded call, not sent as empty ones.
    EXPECT_EQ(GetHostRatingCalls().back().find("message="), std::string::npos);
    // Static, so that the lambda can read it without a capture while the test moves the clock.
    static double sNow = 1.0e9;
    SetHostDeviceClockForTests([] { return sNow; });
    // 2100: a date still to come.
    EXPECT_EQ(Results("PlatformUpdateNotification('ev', 1, 1, 2100, 0, 0)"), Texts{"false"});
    ASSERT_EQ(GetHostScheduledNotifications().size(), 1u);
    EXPECT_EQ(GetHostScheduledNotifications()[0].mBadgeNumber, 1);
    // Takes the clock past the year 2100. The same call then answers true once, and false when it
    // is repeated.
    sNow = 5.0e9;
    EXPECT_EQ(Results("PlatformUpdateNotification('ev', 1, 1, 2100, 0, 0)"), Texts{"true"});
    EXPECT_EQ(Results("PlatformUpdateNotification('ev', 1, 1, 2100, 0, 0)"), Texts{"false"});
    // The stack is kept: the row answers its arguments.
    EXPECT_EQ(Results("PlatformClearNotifications('x', 2)"), (Texts{"x", "2"}));
    EXPECT_EQ(GetHostIconBadgeNumber(), 0);
}

TEST_F(PlatformFunctionsTest, FixedAnswerRows) {
    struct Case {
        // May join several calls with commas, with one expected text per value. A row that returns
        // nothing stands alone, because inside a list it would count as nil.
        const char* mCall;
        Texts mResults;
    };
    // Rows that leave the script stack as it is answer their own arguments: MailInit(1, 'a') gives
    // 1 and a. SQLConnect('x', 'y') puts its false after them, giving x, y, false.
    const Case cases[] = {
        // Platform services
        {"StartPlayingGame()", {}},
        {"IsUserOnline()", {"true"}},
        {"GetConnectionStatus()", {"Connected"}},
        {"GetCurrentUserXUID()", {""}},
        {"IsSaveGameCorrupt(), IsSystemUIShowing(), GameRelaunched()", {"false", "false", "false"}},
        {"IsStorageSelected(), IsUserSignedIn(), GetPrefsLoaded()", {"true", "true", "true"}},
        {"InputIsJoystickEnabled()", {"true"}},
        {"UpdateFriendsAndWait(1, 2)", {}},
        {"UpdateStatsAndWait()", {}},
        {"UpdateAchievementsAndWait()", {}},
        {"UpdateProfileAndWait()", {}},
        {"GetAchievements()", {"nil"}},
        {"GetStats(), GetStatsMeta(), GetProfile(), GetFriends()", {"nil", "nil", "nil", "nil"}},
        {"ShowSystemMessageUI('x')", {"false"}},
        {"PlatformGetAchievements()", {"nil"}},
        {"PlatformIsAgeRestricted(), PlatformIsUserSpaceAvailable()", {"false", "true"}},
        {"PlatformGetRegion(), PlatformGetUserID()", {"", ""}},
        // Mail
        {"MailInit()", {}},
        {"MailInit(1, 'a')", {"1", "a"}},
        {"MailBeginSession(), MailEndSession()", {"false", "false"}},
        {"#MailGetAllContactIDs()", {"0"}},
        {"MailGetContactName(1)", {""}},
        {"MailGetContactProps(1), MailGetContactAddressType(1)", {"nil", "nil"}},
        {"MailCreateEmail('PUBLIC_EMAIL'), MailCreateEmail('fax')", {"0", "nil"}},
        {"MailSetEmailSubject(0, 's'), MailAddEmailFileAttachment(0, 'f'), MailCanBeSent(0)",
         {"false", "false", "false"}},
        {"MailSendAllEmails()", {"0"}},
        {"#MailGetMailboxEmailIDs('Inbox'), MailGetMailboxEmailIDs('trash')", {"0", "nil"}},
        {"MailGetNumMailboxEmails('inbox', 'console_app', true), MailGetNumMailboxEmails('trash')", {"0", "0"}},
        {"MailGetMailboxEmailSubject('inbox', 0), MailGetMailboxEmailNumAttachments('inbox', 0)", {"", "0"}},
        {"MailSaveMailboxEmailAttachmentAs('inbox', 0, 0, 'f'), MailDeleteMailboxEmail('inbox', 0)",
         {"false", "false"}},
        // Install and SQL
        {"InstallGetPath('k'), InstallGetLanguage(), InstallGetUninstaller(3)", {"nil", "nil", "nil"}},
        {"SQLConnect()", {"false"}},
        {"SQLConnect('x', 'y')", {"x", "y", "false"}},
        {"SQLDisconnect(7)", {"7"}},
        {"SQLSetLanguage(1)", {}},
        {"SQLSetProjectName('p')", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Results(test.mCall), test.mResults) << test.mCall;
}

TEST_F(PlatformFunctionsTest, EveryNetworkAndPlatformRowIsBoundAfterEachStart) {
    struct Group {
        ScriptFunctionGroupId mId;
        int32_t mSize;
    };
    // The sizes add up to the total checked below: 11 + 5 + 47 + 38 + 22 + 6 + 4 = 133. Adding or
    // removing a row changes its group's size and that total.
    const Group groups[] = {
        {eScriptGroupHttp, 11}, {eScriptGroupSyncFs, 5},  {eScriptGroupPlatform, 47}, {eScriptGroupGameServices, 38},
        {eScriptGroupMail, 22}, {eScriptGroupInstall, 6}, {eScriptGroupSql, 4}};
    // The first pass checks the fixture's own start, the second the state made by the restart at
    // the end of the loop.
    for (int32_t start = 0; start < 2; ++start) {
        int32_t total = 0;
        for (const Group& group : groups) {
            int32_t size = 0;
            for (const ScriptFunctionNode* node = GetScriptFunctionGroup(group.mId).mpHead; node; node = node->mpNext) {
                ++size;
                // Looks the name up as a script would; a row that is listed but not bound would
                // give "nil".
                EXPECT_EQ(Results(std::string("type(") + node->mpName + ")"), Texts{"function"}) << node->mpName;
            }
            EXPECT_EQ(size, group.mSize) << group.mId;
            total += size;
        }
        EXPECT_EQ(total, 133);
        // A restart of the script state binds them again.
        ScriptManagerShutdown();
        ScriptManagerInitialize();
        // The fixture's L still points to the state just shut down, so it has to be read again
        // before the next pass and before TearDown use it.
        L = GetScriptState();
    }
}

TEST(QVGMailTest, TheStoreAnswersNothing) {
    QVGMail& mail = QVGMail::GetInstance();
    EXPECT_EQ(&mail, &QVGMail::GetInstance());
    EXPECT_EQ(mail.SendAllEmails(), 0);
    EXPECT_EQ(mail.CreateEmail(), -1);
    EXPECT_EQ(mail.DeleteEmail(3), 0);
    EXPECT_EQ(mail.FindEmail(3), nullptr);
    EXPECT_EQ(mail.AddAttachment(3, "f"), 0);
    mail.Update();
    // Starts at a value other than 0, so the check below shows that the call really writes the
    // count.
    int32_t count = 5;
    EXPECT_EQ(mail.GetMailboxCount(0, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mail.GetContactCount(), 0);
    EXPECT_TRUE(mail.mContacts.empty());
    // Still empty after CreateEmail above, which answered -1 and stored nothing.
    EXPECT_TRUE(mail.mAuthoredEmails.empty());
}

TEST(ReachabilityRequestTest, OneRequestAtATimeWithoutTheEnginesLines) {
    TempTree tree;
    std::unique_ptr<CloudServer> server = StartCloudServer(tree);
    // The probe is held until released: the requests after it find it in flight.
    ContentFault hold;
    hold.mbHold = true;
    server->SetContent("probe", std::string(2000, 'p'));
    server->SetContentFault("probe", hold);
    ThreadPool_Default::Create();
    InstallNetFolder();
    NetServices::Get().HttpGlobalInitialize();
    const String url(server->ContentUrl("probe").c_str());
    // The first call starts the request and the other 99 find it still held, so they must be
    // dropped rather than queued.
    for (int32_t i = 0; i < 100; ++i)
        NetServices::Get().SendReachabilityRequest(url);
    NetServices::Get().SendReachabilityRequest(String("ftp://127.0.0.1/x"));
    // Waits until the server really holds the reply, so the release below comes after the request
    // has arrived.
    ASSERT_TRUE(WaitUntil([&] { return server->GetHeldReplies() == 1; }));
    server->ReleaseHeld();
    // The pool ends while the HTTP layer is still up, and the services are uninstalled last
    // because the shutdown call is reached through them.
    ThreadPool_Default::Destroy();
    NetServices::Get().HttpGlobalShutdown();
    NetServices::Install(nullptr);
    // Read after everything has stopped, so a second request sent late would be counted too.
    const std::vector<CloudRequest> requests = server->GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    for (const std::string& line : requests[0].mHeaderLines) {
        EXPECT_EQ(line.find("X-QVG-"), std::string::npos) << line;
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
    }
}
