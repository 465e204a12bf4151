// Text entry, alert boxes and the activity indicator: the keyboard's reports, the alerts' answers
// and what they keep, and the indicator's layout and states.
#include "platform/ios/ActivityIndicator.h"
#include "platform/ios/AlertBoxes.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/TextEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct KeyboardReport {
    std::string mText; // "(null)" for text that is not ASCII
    bool mbDone;
    bool operator==(const KeyboardReport&) const = default;
};

void RecordKeyboardReport(void* userData, const char* text, bool done) {
    static_cast<std::vector<KeyboardReport>*>(userData)->push_back({text ? text : "(null)", done});
}

std::vector<std::string>& TextEntryLogLines() {
    static std::vector<std::string> sLines;
    return sLines;
}

void KeepTextEntryLogLine(const char* line) { TextEntryLogLines().push_back(line); }

std::string CopiedAlertText(void (*get)(char*, int32_t*)) {
    int32_t size = 0;
    get(nullptr, &size);
    std::string text(size_t(size > 0 ? size : 1), '?');
    get(text.data(), &size);
    return text.c_str();
}

bool IsAllZeroBytes(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearShellTurns();
        ReleaseAlertDelegates();
        SetHostAlertsAnsweredByInput(true);
        TextEntryLogLines().clear();
        SetShellLogSinkForTests(&KeepTextEntryLogLine);
    }
    void TearDown() override {
        SetShellLogSinkForTests(nullptr);
        SetHostAlertsAnsweredByInput(false);
        ReleaseAlertDelegates();
        ClearShellTurns();
    }
    std::vector<KeyboardReport> mReports;
};

} // namespace

// Without a toolbar each key is reported as it comes and the off-screen field keeps its space.
TEST_F(TextEntryTest, KeyboardWithoutToolbarReportsKeys) {
    TextInputHandler keyboard;
    keyboard.showKeyboardWithText("ignored", TextInputHandler::kContentKeys, &RecordKeyboardReport, &mReports);
    EXPECT_TRUE(keyboard.IsShown());
    EXPECT_FALSE(keyboard.HasAccessoryView());
    EXPECT_TRUE(keyboard.TypeText("a"));
    EXPECT_TRUE(keyboard.Backspace());
    EXPECT_TRUE(keyboard.PasteText("ab"));
    EXPECT_TRUE(keyboard.TypeText("\xC3\xA9")); // one character, not ASCII
    EXPECT_EQ(keyboard.GetHiddenTextField().mText, " ");
    EXPECT_TRUE(keyboard.PressReturn());
    const std::vector<KeyboardReport> expected = {{"a", false}, {"<backspace>", false}, {"(null)", false}, {"", true}};
    EXPECT_EQ(mReports, expected);
    EXPECT_FALSE(keyboard.IsShown());
    EXPECT_FALSE(keyboard.IsKeyboardUp());
    EXPECT_FALSE(keyboard.TypeText("b")) << "the keyboard is down";
    keyboard.sendDoneEvent();
    EXPECT_EQ(mReports.size(), 4u) << "the handler was forgotten";
}

// With a secure toolbar the field shows the text given, each edit reports the whole text and Done
// reports the final text.
TEST_F(TextEntryTest, KeyboardWithToolbarReportsTheWholeText) {
    TextInputHandler keyboard;
    keyboard.showKeyboardWithText("pw", TextInputHandler::kContentSecureText, &RecordKeyboardReport, &mReports);
    EXPECT_TRUE(keyboard.HasToolbar());
    EXPECT_TRUE(keyboard.GetToolbarTextField().mbSecure);
    EXPECT_TRUE(keyboard.GetToolbarTextField().mbFirstResponder) << "typing goes into the toolbar field";
    EXPECT_EQ(keyboard.text(), "pw");
    keyboard.TypeText("xy");
    keyboard.Backspace();
    EXPECT_TRUE(keyboard.PressDone());
    const std::vector<KeyboardReport> expected = {{"pwx", false}, {"pwxy", false}, {"pwx", false}, {"pwx", true}};
    EXPECT_EQ(mReports, expected);
    EXPECT_FALSE(keyboard.HasToolbar());
}

// A new request while the keyboard is up takes over; the earlier handler never hears "done". The
// user sending the keyboard away reports the text as done.
TEST_F(TextEntryTest, NewRequestReplacesTheHandler) {
    TextInputHandler keyboard;
    std::vector<KeyboardReport> first;
    keyboard.showKeyboardWithText("first", TextInputHandler::kContentText, &RecordKeyboardReport, &first);
    keyboard.showKeyboardWithText("go", TextInputHandler::kContentText, &RecordKeyboardReport, &mReports);
    keyboard.TypeText("!");
    EXPECT_TRUE(keyboard.DismissKeyboard());
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(mReports, (std::vector<KeyboardReport>{{"go!", false}, {"go!", true}}));
    EXPECT_FALSE(keyboard.IsShown());
}

// The toolbar takes the keyboard's width (portrait coordinates: the width when the device stands,
// the height when it lies); its field keeps x 5 and leaves room for Done.
TEST_F(TextEntryTest, ToolbarFieldWidthFollowsTheKeyboard) {
    struct Case {
        int32_t mOrientation;
        double mToolbarWidth;
        double mFieldWidth;
    };
    for (const Case& c : {Case{1, 320.0, 250.0}, Case{2, 320.0, 250.0}, Case{3, 480.0, 410.0}, Case{4, 480.0, 410.0}}) {
        TextInputHandler keyboard;
        keyboard.SetHostScreen(320.0, 480.0, c.mOrientation);
        EXPECT_EQ(keyboard.GetToolbarTextField().mFrame.mX, 5.0);
        EXPECT_EQ(keyboard.GetToolbarTextField().mFrame.mY, 7.0);
        EXPECT_EQ(keyboard.GetToolbarTextField().mFrame.mHeight, 30.0);
        keyboard.showKeyboardWithText("", TextInputHandler::kContentText, nullptr, nullptr);
        EXPECT_EQ(keyboard.GetToolbarFrame().mWidth, c.mToolbarWidth) << c.mOrientation;
        EXPECT_EQ(keyboard.GetToolbarTextField().mFrame.mWidth, c.mFieldWidth) << c.mOrientation;
        keyboard.SetHostScreen(480.0, 320.0, c.mOrientation == 1 ? 3 : 1);
        EXPECT_EQ(keyboard.GetRotationRelayoutCount(), 1);
    }
}

// CopyUtf8String: the size first, then the text; a short buffer gets whole characters only and its
// terminating zero.
TEST_F(TextEntryTest, CopyUtf8StringNeverSplitsACharacter) {
    const char* text = "a\xE2\x82\xAC"
                       "b"; // "a€b": 5 bytes
    int32_t size = 0;
    EXPECT_EQ(CopyUtf8String(nullptr, &size, text), nullptr);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(CopyUtf8String(nullptr, nullptr, text), text);
    struct Case {
        int32_t mSize;
        const char* mExpected;
    };
    const Case kCases[] = {{6, "a\xE2\x82\xAC"
                               "b"},
                           {5, "a\xE2\x82\xAC"},
                           {4, "a"},
                           {3, "a"},
                           {2, "a"},
                           {1, ""}};
    for (const Case& c : kCases) {
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        size = c.mSize;
        EXPECT_EQ(CopyUtf8String(buffer, &size, text), buffer);
        EXPECT_STREQ(buffer, c.mExpected) << c.mSize;
        EXPECT_EQ(buffer[c.mSize], 'X') << "nothing written past the size";
    }
    char untouched[2] = {'X', 'X'};
    size = 0;
    CopyUtf8String(untouched, &size, text);
    EXPECT_EQ(untouched[0], 'X');
}

// The login alert: the name given is shown and the password has the focus; Cancel gives 0, Login 1
// with both texts. Nothing was ever shown: finished, not accepted, nothing copied.
TEST_F(TextEntryTest, LoginAlertAnswers) {
    EXPECT_TRUE(IsPasswordAlertFinished());
    EXPECT_FALSE(GetPasswordAlertSuccess());
    int32_t size = 7;
    GetPasswordAlertUserName(nullptr, &size);
    EXPECT_EQ(size, 7);

    ShowPasswordAlert("alice", nullptr);
    ASSERT_EQ(GetHostAlertCount(), 1);
    const HostAlertView& alert = *GetHostAlert(0);
    EXPECT_EQ(alert.mTitle, "Quorvane Login");
    EXPECT_EQ(alert.mMessage, "Enter your Quorvane user name and password.");
    EXPECT_EQ(alert.mStyle, HostAlertView::kStyleLoginAndPasswordInput);
    EXPECT_STREQ(alert.mFieldText[0].c_str(), "alice");
    EXPECT_EQ(alert.mFieldPlaceholder[0], "User name");
    EXPECT_EQ(alert.mFocusedField, 1);
    EXPECT_FALSE(IsPasswordAlertFinished());
    EXPECT_FALSE(AnswerHostAlert(2, nullptr, nullptr)) << "two buttons";
    ASSERT_TRUE(AnswerHostAlert(0, nullptr, "typed"));
    EXPECT_TRUE(IsPasswordAlertFinished());
    EXPECT_FALSE(GetPasswordAlertSuccess());
    EXPECT_EQ(CopiedAlertText(&GetPasswordAlertPassword), "");

    ShowPasswordAlert(nullptr, "Again");
    EXPECT_EQ(GetHostAlert(0)->mFocusedField, 0);
    EXPECT_EQ(GetHostAlert(0)->mMessage, "Again");
    ASSERT_TRUE(AnswerHostAlert(1, "bob", "s3cr\xC3\xA9t"));
    EXPECT_EQ(GetHostAlertCount(), 0);
    EXPECT_TRUE(GetPasswordAlertSuccess());
    EXPECT_EQ(CopiedAlertText(&GetPasswordAlertUserName), "bob");
    EXPECT_EQ(CopiedAlertText(&GetPasswordAlertPassword), "s3cr\xC3\xA9t");

    ShowTextAlert("initial", nullptr, true);
    EXPECT_EQ(GetHostAlert(0)->mStyle, HostAlertView::kStyleSecureTextInput);
    EXPECT_EQ(GetHostAlert(0)->mMessage, "Enter Text!");
    EXPECT_TRUE(GetHostAlert(0)->mTitle.empty());
    EXPECT_FALSE(IsTextAlertFinished());
    ASSERT_TRUE(AnswerHostAlert(1, nullptr, nullptr));
    EXPECT_TRUE(GetTextAlertSuccess());
    EXPECT_EQ(CopiedAlertText(&GetTextAlertValue), "initial");
    EXPECT_FALSE(AnswerHostAlert(0, nullptr, nullptr)) << "no alert left";
}

// Without scripted answers an alert is cancelled on the shell's next turn, only its title logged.
TEST_F(TextEntryTest, UnansweredAlertIsCancelledOnTheNextTurn) {
    SetHostAlertsAnsweredByInput(false);
    ShowPasswordAlert("carol-name", nullptr);
    ShowTextAlert("carol-text", nullptr, false);
    EXPECT_EQ(GetHostAlertCount(), 2);
    RunShellTurn();
    EXPECT_EQ(GetHostAlertCount(), 0);
    EXPECT_TRUE(IsPasswordAlertFinished());
    EXPECT_FALSE(GetPasswordAlertSuccess());
    EXPECT_TRUE(IsTextAlertFinished());
    EXPECT_FALSE(GetTextAlertSuccess());
    EXPECT_EQ(TextEntryLogLines(), (std::vector<std::string>{"alert \"Quorvane Login\": cancelled, nobody answers",
                                                             "alert \"\": cancelled, nobody answers"}));
}

// The delegates' copies are zeroed when replaced and when a new alert resets them, so no stale
// name or password stays in memory.
TEST_F(TextEntryTest, SecretCopiesAreZeroedOnReplaceAndReset) {
    SecretText secret;
    secret.Assign("a-long-password");
    const char* buffer = secret.GetBuffer();
    const size_t capacity = secret.GetCapacity();
    secret.Assign("pw");
    ASSERT_EQ(secret.GetBuffer(), buffer);
    EXPECT_STREQ(secret.c_str(), "pw");
    EXPECT_TRUE(IsAllZeroBytes(buffer + 2, capacity - 2)) << "the longer value's tail is gone";
    secret.Clear();
    EXPECT_TRUE(IsAllZeroBytes(buffer, capacity));

    ShowPasswordAlert("dave", nullptr);
    ASSERT_TRUE(AnswerHostAlert(1, nullptr, "hunter2"));
    const SecretText& name = GetLoginDelegate()->getUsername();
    const SecretText& password = GetLoginDelegate()->getPassword();
    ASSERT_STREQ(password.c_str(), "hunter2");
    ShowPasswordAlert(nullptr, nullptr);
    EXPECT_TRUE(IsAllZeroBytes(name.GetBuffer(), name.GetCapacity()));
    EXPECT_TRUE(IsAllZeroBytes(password.GetBuffer(), password.GetCapacity()));

    ShowTextAlert(nullptr, nullptr, false);
    ASSERT_TRUE(AnswerHostAlert(1, "value-one", nullptr));
    const SecretText& value = GetGenericTextDelegate()->getValue();
    ShowTextAlert(nullptr, nullptr, false);
    EXPECT_TRUE(IsAllZeroBytes(value.GetBuffer(), value.GetCapacity()));
}

// No user name, password or typed text reaches standard output, standard error or the shell's log,
// whether the alert is answered, cancelled or read back.
TEST_F(TextEntryTest, NoNameOrPasswordReachesALog) {
    const char* const kSecrets[] = {"erin-user", "erin-pass", "erin-text", "erin-keys"};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    SetShellLogSinkForTests(nullptr); // the shell's log to standard error, captured
    ShowPasswordAlert(kSecrets[0], nullptr);
    ASSERT_TRUE(AnswerHostAlert(1, nullptr, kSecrets[1]));
    CopiedAlertText(&GetPasswordAlertUserName);
    CopiedAlertText(&GetPasswordAlertPassword);
    ShowTextAlert(kSecrets[2], nullptr, true);
    SetHostAlertsAnsweredByInput(false);
    ShowPasswordAlert(kSecrets[0], nullptr);
    RunShellTurn();
    TextInputHandler keyboard;
    keyboard.showKeyboardWithText(kSecrets[3], TextInputHandler::kContentSecureText, &RecordKeyboardReport, &mReports);
    keyboard.TypeText(kSecrets[1]);
    keyboard.PressDone();
    ReleaseAlertDelegates();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Quorvane Login"), std::string::npos) << "the cancelled alert's title is logged";
    for (const char* secret : kSecrets) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    }
}

namespace {

struct CountingCancel final : CancelCallback {
    explicit CountingCancel(int32_t* count) : mpCount(count) {}
    void Cancel() override { ++*mpCount; }
    int32_t* mpCount;
};

} // namespace

// Layout: spinner 20 x 20, label 100 x 21 give a panel 33 high and 144 wide, or 166 with the cancel
// button (at x 138).
TEST_F(TextEntryTest, IndicatorLayout) {
    int32_t cancels = 0;
    ActivityIndicator indicator;
    indicator.SetLabelCharacterWidthForTests(10.0);
    indicator.SetRootView(320.0, 480.0);
    indicator.show("Loading...", nullptr);
    EXPECT_EQ(indicator.Label().mWidth, 100.0);
    EXPECT_EQ(indicator.Container().mHeight, 33.0);
    EXPECT_EQ(indicator.RotateView().mWidth, 144.0);
    EXPECT_FALSE(indicator.CancelButton().mbEnabled);
    EXPECT_EQ(indicator.CancelButton().mOpacity, 0.0);
    EXPECT_EQ(indicator.CancelButton().mX, 116.0);
    indicator.show("Loading...", std::make_unique<CountingCancel>(&cancels));
    EXPECT_EQ(indicator.RotateView().mWidth, 166.0);
    EXPECT_EQ(indicator.CancelButton().mX, 138.0);
    EXPECT_EQ(indicator.CancelButton().mY, 5.5);
    EXPECT_TRUE(indicator.CancelButton().mbEnabled);
    indicator.onCancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kShown);

    ActivityIndicator plain;
    plain.SetRootView(320.0, 480.0);
    plain.show("Loading . . .", nullptr);
    EXPECT_EQ(plain.Label().mWidth, 13 * 8.0) << "8 points per character";
    EXPECT_EQ(plain.Label().mHeight, 21.0);
    EXPECT_EQ(plain.Spinner().mWidth, 20.0);
}

// The overlay sits near the screen's bottom edge as the user sees it: portrait 320 x 480 with a
// container 32 high puts its centre at (160, 416).
TEST_F(TextEntryTest, IndicatorPlacementByOrientation) {
    struct Case {
        int32_t mOrientation;
        double mX;
        double mY;
        double mRotation;
    };
    const double pi = 3.14159265358979323846;
    const Case kCases[] = {
        {1, 160.0, 416.0, 0.0}, {2, 160.0, 64.0, pi}, {3, 64.0, 240.0, pi / 2}, {4, 256.0, 240.0, -pi / 2}};
    for (const Case& c : kCases) {
        ActivityIndicator indicator;
        indicator.SetRootView(320.0, 480.0);
        indicator.SetInterfaceOrientation(c.mOrientation);
        indicator.Container().mHeight = 32.0;
        indicator.updatePositionAndRotation();
        EXPECT_EQ(indicator.RotateView().mCentreX, c.mX) << c.mOrientation;
        EXPECT_EQ(indicator.RotateView().mCentreY, c.mY) << c.mOrientation;
        EXPECT_DOUBLE_EQ(indicator.RotateView().mRotation, c.mRotation) << c.mOrientation;
    }
}

// Hidden, shown, hiding, hidden on the next turn; showing again while hiding keeps it up; without
// a root view nothing shows and the callback is not kept.
TEST_F(TextEntryTest, IndicatorStates) {
    ActivityIndicator indicator;
    int32_t cancels = 0;
    indicator.show("x", std::make_unique<CountingCancel>(&cancels));
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kHidden);
    EXPECT_FALSE(indicator.HasCancelCallback());
    indicator.update("y");
    indicator.hide();
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kHidden);

    indicator.SetRootView(320.0, 480.0);
    indicator.show("x", nullptr);
    EXPECT_TRUE(indicator.IsOnRootView());
    EXPECT_TRUE(indicator.IsSpinning());
    EXPECT_TRUE(indicator.IsPopupAnimating());
    EXPECT_EQ(indicator.Container().mOpacity, 1.0);
    indicator.hide();
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kHiding);
    EXPECT_EQ(indicator.Container().mOpacity, 0.0);
    indicator.hide();
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kHiding);
    RunShellTurn();
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kHidden);
    EXPECT_FALSE(indicator.IsOnRootView());
    EXPECT_FALSE(indicator.IsSpinning());
    EXPECT_FALSE(indicator.IsPopupAnimating());

    indicator.show("x", nullptr);
    indicator.hide();
    indicator.show("again", nullptr);
    RunShellTurn();
    EXPECT_EQ(indicator.GetState(), ActivityIndicator::kShown) << "the hide was taken over";
    EXPECT_TRUE(indicator.IsOnRootView());
    EXPECT_EQ(indicator.GetText(), "again");
    indicator.update("later");
    EXPECT_EQ(indicator.GetText(), "later");

    {
        ActivityIndicator gone;
        gone.SetRootView(10.0, 10.0);
        gone.show("x", nullptr);
        gone.hide();
    }
    RunShellTurn(); // the ended animation of an indicator no longer there does nothing
}
