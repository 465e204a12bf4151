/*
 * Keeps the alerts on screen as records in sAlerts and carries their answers to two delegates that
 * the scripts poll. A Show function resets its delegate, fills a record and queues it.
 * PressAlertButton, reached from scripted input or from the posted cancel, hands the button to the
 * delegate, which copies the fields when the alert is accepted. The Get functions then copy the
 * result out through CopyUtf8String. Field texts are held in SecretText, which zeroes its buffer
 * before giving it up.
 */
#include "platform/ios/AlertBoxes.h"

#include "platform/ios/PlatformShell.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string.h>

namespace {

LoginDelegate* spLoginDelegate = nullptr;
GenericTextDelegate* spTextDelegate = nullptr;
std::vector<std::unique_ptr<HostAlertView>> sAlerts;
bool sbAnsweredByInput = false;
uint32_t sNextSerial = 1;

// At exit the delegates' copies are zeroed like any other release (after the alerts above).
struct AlertExitRelease {
    // Statics of one source file are destroyed in reverse order of construction, so this runs
    // while sAlerts, defined above it, still exists and can be cleared.
    ~AlertExitRelease() { ReleaseAlertDelegates(); }
} sAlertExitRelease;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Presses a button of an alert on screen, then takes it off (its fields are zeroed as they go).
void PressAlertButton(size_t at, int32_t index) {
    // The alert leaves the list before its delegate is called, so the list is already consistent
    // if the delegate shows another alert. The local pointer keeps the record alive for the call
    // and frees it on return.
    std::unique_ptr<HostAlertView> alert = std::move(sAlerts[at]);
    sAlerts.erase(sAlerts.begin() + std::ptrdiff_t(at));
    if (alert->mpDelegate)
        alert->mpDelegate->alertViewClickedButtonAtIndex(*alert, index);
}

// Nobody answers on the host: the alert is cancelled on the next turn, only its title logged.
void CancelWhenUnanswered(uint32_t serial) {
    // Positions shift as alerts come and go, so the posted cancel looks for the serial. If the
    // alert was answered in the meantime, nothing matches and nothing happens.
    for (size_t at = 0; at < sAlerts.size(); ++at) {
        if (sAlerts[at]->mSerial != serial)
            continue;
        ShellLog("alert \"%s\": cancelled, nobody answers", sAlerts[at]->mTitle.c_str());
        PressAlertButton(at, 0);
        return;
    }
}

void ShowAlert(std::unique_ptr<HostAlertView> alert) {
    alert->mSerial = sNextSerial++;
    const uint32_t serial = alert->mSerial;
    sAlerts.push_back(std::move(alert));
    // The flag is read only here, when the alert is shown; changing it later neither cancels a
    // waiting alert nor withdraws a posted cancel.
    if (!sbAnsweredByInput)
        PostToNextShellTurn([serial] { CancelWhenUnanswered(serial); });
}

void CopySecret(const SecretText* text, char* buffer, int32_t* size) {
    // Without a size CopyUtf8String would only answer the text's pointer, which is of no use here.
    // Without a delegate the caller's buffer and size stay untouched.
    if (text && size)
        CopyUtf8String(buffer, size, text->c_str());
}

} // namespace

// ---- SecretText ---------------------------------------------------------------------------------

SecretText::~SecretText() {
    Clear();
    delete[] mpBuffer;
}

void SecretText::Assign(const char* text, size_t size) {
    if (!text)
        size = 0;
    // One byte more than the text is needed for the terminating zero. After "secret" the capacity
    // is 7; "abc" then reuses that buffer, fully zeroed first. Both branches clear the old value
    // before the copy, so the text must not point into this object's own buffer.
    if (size + 1 > mCapacity) {
        char* grown = new char[size + 1]();
        Clear();
        delete[] mpBuffer;
        mpBuffer = grown;
        mCapacity = size + 1;
    } else {
        Clear();
    }
    if (size > 0)
        std::memcpy(mpBuffer, text, size);
    mpBuffer[size] = '\0';
    mSize = size;
}

void SecretText::Assign(const char* text) { Assign(text, text ? std::strlen(text) : 0); }

void SecretText::Clear() {
    // explicit_bzero is used because a plain memset just before a delete may be optimised away.
    // The whole capacity is wiped, not just mSize bytes, and the buffer is kept for the next
    // value.
    if (mpBuffer)
        explicit_bzero(mpBuffer, mCapacity);
    mSize = 0;
}

// ---- Delegates ----------------------------------------------------------------------------------

void LoginDelegate::reset() {
    mSuccess = -1;
    mUsername.Clear();
    mPassword.Clear();
}

void LoginDelegate::alertViewClickedButtonAtIndex(HostAlertView& alert, int32_t index) {
    // Index 1 is the accepting button, matching the order in which ShowPasswordAlert lists them.
    // Any other index records a cancel and copies no field.
    if (index != 1) {
        mSuccess = 0;
        return;
    }
    mSuccess = 1;
    mUsername.Assign(alert.mFieldText[0].c_str(), alert.mFieldText[0].size());
    mPassword.Assign(alert.mFieldText[1].c_str(), alert.mFieldText[1].size());
}

void GenericTextDelegate::reset() {
    mSuccess = -1;
    mValue.Clear();
}

void GenericTextDelegate::alertViewClickedButtonAtIndex(HostAlertView& alert, int32_t index) {
    if (index != 1) {
        mSuccess = 0;
        return;
    }
    mSuccess = 1;
    mValue.Assign(alert.mFieldText[0].c_str(), alert.mFieldText[0].size());
}

// ---- Alert functions ----------------------------------------------------------------------------

void ShowPasswordAlert(const char* userName, const char* message) {
    if (!spLoginDelegate)
        spLoginDelegate = new LoginDelegate();
    // The reset comes before the alert is queued, so a script polling from now on sees it as
    // unfinished until a button is pressed.
    spLoginDelegate->reset();
    auto alert = std::make_unique<HostAlertView>();
    alert->mStyle = HostAlertView::kStyleLoginAndPasswordInput;
    alert->mpDelegate = spLoginDelegate;
    alert->mTitle = "Quorvane Login";
    alert->mMessage = message ? message : "Enter your Quorvane user name and password.";
    alert->mButtons = {"Cancel", "Login"};
    if (userName)
        alert->mFieldText[0].Assign(userName);
    alert->mFieldPlaceholder[0] = "User name";
    // With the user name filled in, the focus goes straight to the password, field 1.
    alert->mFocusedField = userName ? 1 : 0;
    ShowAlert(std::move(alert));
}

// Before the first alert there is no delegate and this answers true, so a script waiting for the
// end does not wait forever.
bool IsPasswordAlertFinished() { return !spLoginDelegate || spLoginDelegate->ready(); }
bool GetPasswordAlertSuccess() { return spLoginDelegate && spLoginDelegate->success(); }

void GetPasswordAlertUserName(char* buffer, int32_t* size) {
    CopySecret(spLoginDelegate ? &spLoginDelegate->getUsername() : nullptr, buffer, size);
}

void GetPasswordAlertPassword(char* buffer, int32_t* size) {
    CopySecret(spLoginDelegate ? &spLoginDelegate->getPassword() : nullptr, buffer, size);
}

void ShowTextAlert(const char* initialText, const char* message, bool secure) {
    if (!spTextDelegate)
        spTextDelegate = new GenericTextDelegate();
    spTextDelegate->reset();
    auto alert = std::make_unique<HostAlertView>();
    alert->mStyle = secure ? HostAlertView::kStyleSecureTextInput : HostAlertView::kStylePlainTextInput;
    alert->mpDelegate = spTextDelegate;
    alert->mMessage = message ? message : "Enter Text!";
    alert->mButtons = {"Cancel", "OK"};
    if (initialText)
        alert->mFieldText[0].Assign(initialText);
    alert->mFocusedField = 0;
    ShowAlert(std::move(alert));
}

bool IsTextAlertFinished() { return !spTextDelegate || spTextDelegate->ready(); }
bool GetTextAlertSuccess() { return spTextDelegate && spTextDelegate->success(); }

void GetTextAlertValue(char* buffer, int32_t* size) {
    CopySecret(spTextDelegate ? &spTextDelegate->getValue() : nullptr, buffer, size);
}

const char* CopyUtf8String(char* buffer, int32_t* size, const char* text) {
    if (!text)
        text = "";
    if (!size)
        return text;
    const size_t length = std::strlen(text);
    if (!buffer) {
        *size = length < size_t(INT32_MAX) ? int32_t(length + 1) : INT32_MAX;
        return nullptr;
    }
    // This must come before the subtraction below, where a size of 0 would wrap round to a huge
    // size_t.
    if (*size < 1)
        return buffer;
    size_t take = std::min(length, size_t(*size) - 1);
    // Back off to the start of a sequence cut by the limit.
    if (take < length) {
        // For "aé" (three bytes) and a size of 3, take starts at 2. The byte at 2 is a
        // continuation byte, so take drops to 1, where the sequence starts, and only "a" is
        // copied.
        while (take > 0 && IsContinuationByte(static_cast<unsigned char>(text[take])))
            --take;
    }
    std::memcpy(buffer, text, take);
    buffer[take] = '\0';
    return buffer;
}

LoginDelegate* GetLoginDelegate() { return spLoginDelegate; }
GenericTextDelegate* GetGenericTextDelegate() { return spTextDelegate; }

void ReleaseAlertDelegates() {
    // The alerts go first because they hold raw pointers to the delegates. The pointers are then
    // set to null, so a later Show function makes a new delegate.
    sAlerts.clear();
    delete spLoginDelegate;
    spLoginDelegate = nullptr;
    delete spTextDelegate;
    spTextDelegate = nullptr;
}

// ---- Host alerts --------------------------------------------------------------------------------

void SetHostAlertsAnsweredByInput(bool answered) { sbAnsweredByInput = answered; }
int32_t GetHostAlertCount() { return int32_t(sAlerts.size()); }

const HostAlertView* GetHostAlert(int32_t index) {
    // The list holds pointers to the records, so an answer stays valid while other alerts are
    // added, until its own alert is taken off.
    return index >= 0 && size_t(index) < sAlerts.size() ? sAlerts[size_t(index)].get() : nullptr;
}

bool AnswerHostAlert(int32_t buttonIndex, const char* field0, const char* field1) {
    if (sAlerts.empty())
        return false;
    HostAlertView& alert = *sAlerts.back();
    // The button is checked before any field is changed, so a refused answer leaves the alert as
    // it was.
    if (buttonIndex < 0 || size_t(buttonIndex) >= alert.mButtons.size())
        return false;
    if (field0)
        alert.mFieldText[0].Assign(field0);
    if (field1)
        alert.mFieldText[1].Assign(field1);
    PressAlertButton(sAlerts.size() - 1, buttonIndex);
    return true;
}
