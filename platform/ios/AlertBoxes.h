#pragma once
// The system alert boxes that ask for a user name and password, or for one text. One delegate of
// each kind is made on first use and kept for the process; the scripts poll it. A second alert of a
// kind resets the shared delegate.
//
// Safety: user names, passwords and texts are never logged, traced or printed, and never stored
// anywhere but the delegates and the alert's own fields; every copy is zeroed when it is replaced,
// when its delegate is reset and at exit (SecretText). Only an alert's title reaches the log.
//
// The host shows no alert: it keeps a record of each one on screen. Without scripted input an
// alert is cancelled on the shell's next turn (its title logged); with it the input's "alert"
// lines answer (AnswerHostAlert). Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A text whose bytes are zeroed before they are replaced, dropped or freed. Its buffer only grows
// (a shorter value leaves zeros behind it), so no stale copy is left in memory it let go.
class SecretText {
public:
    SecretText() = default;
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Assign(const char* text, size_t size);
    void Assign(const char* text);
    void Clear();
    const char* c_str() const { return mpBuffer ? mpBuffer : ""; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    // The whole buffer (tests check that what it held is gone).
    const char* GetBuffer() const { return mpBuffer; }
    size_t GetCapacity() const { return mCapacity; }

private:
    char* mpBuffer = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

// An alert on the host's screen.
struct HostAlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(HostAlertView& alert, int32_t index) = 0;
};

struct HostAlertView {
    static constexpr int32_t kStyleDefault = 0;
    static constexpr int32_t kStyleSecureTextInput = 1;
    static constexpr int32_t kStylePlainTextInput = 2;
    static constexpr int32_t kStyleLoginAndPasswordInput = 3;

    int32_t mStyle = kStyleDefault;
    std::string mTitle;
    std::string mMessage;
    std::vector<std::string> mButtons;
    SecretText mFieldText[2];
    std::string mFieldPlaceholder[2];
    int32_t mFocusedField = -1;
    AlertViewDelegate* mpDelegate = nullptr;
    uint32_t mSerial = 0;
};

// success: -1 unanswered (after reset), 0 cancelled, 1 accepted.
class LoginDelegate final : public AlertViewDelegate {
public:
    void reset();
    bool ready() const { return mSuccess >= 0; }
    bool success() const { return mSuccess != 0; }
    const SecretText& getUsername() const { return mUsername; }
    const SecretText& getPassword() const { return mPassword; }
    void alertViewClickedButtonAtIndex(HostAlertView& alert, int32_t index) override;

private:
    int32_t mSuccess = -1;
    SecretText mUsername;
    SecretText mPassword;
};

class GenericTextDelegate final : public AlertViewDelegate {
public:
    void reset();
    bool ready() const { return mSuccess >= 0; }
    bool success() const { return mSuccess != 0; }
    const SecretText& getValue() const { return mValue; }
    void alertViewClickedButtonAtIndex(HostAlertView& alert, int32_t index) override;

private:
    int32_t mSuccess = -1;
    SecretText mValue;
};

// The alert functions of the scripts. Show* take null for "none". The copies follow CopyUtf8String.
void ShowPasswordAlert(const char* userName, const char* message);
bool IsPasswordAlertFinished();
bool GetPasswordAlertSuccess();
void GetPasswordAlertUserName(char* buffer, int32_t* size);
void GetPasswordAlertPassword(char* buffer, int32_t* size);
void ShowTextAlert(const char* initialText, const char* message, bool secure);
bool IsTextAlertFinished();
bool GetTextAlertSuccess();
void GetTextAlertValue(char* buffer, int32_t* size);

// Without a size: answers `text`. With a size but no buffer: *size := the text's length + 1. With
// both: the buffer receives at most *size - 1 bytes of the text, never part of a UTF-8 sequence,
// then the terminating zero (nothing when *size < 1); answers the buffer.
const char* CopyUtf8String(char* buffer, int32_t* size, const char* text);

// The delegates once made (null before); LoginDelegate and GenericTextDelegate.
LoginDelegate* GetLoginDelegate();
GenericTextDelegate* GetGenericTextDelegate();
// Resets both delegates (zeroing their copies) and forgets the alerts on screen: the process ends.
void ReleaseAlertDelegates();

// ---- The host's alerts ----
// With true (qvgame --input), alerts wait for AnswerHostAlert; with false, each is cancelled on the
// shell's next turn.
void SetHostAlertsAnsweredByInput(bool answered);
// The alerts on screen, the newest last.
int32_t GetHostAlertCount();
const HostAlertView* GetHostAlert(int32_t index);
// Answers the newest alert: fields 0 and 1 get the texts given (null keeps a field), then the
// button is pressed. False without an alert or for a button it does not have.
bool AnswerHostAlert(int32_t buttonIndex, const char* field0, const char* field1);
