/*
 * Models the device's on-screen keyboard and passes what is typed to one handler. A show focuses
 * the hidden field, raises the keyboard and, when there is a toolbar, moves the focus to the
 * toolbar field. Host input then goes through ChangeFocused to shouldChangeCharacters, which
 * either reports single keys or edits the toolbar text and reports all of it. Return, Done, hiding
 * and dismissing all end in a done report, after which the handler is dropped. The handler may act
 * on the keyboard while it is being called, so focus is checked again between typed characters.
 */
#include "platform/ios/TextEntry.h"

#include <algorithm>

namespace {

// Not owned. The handler's destructor clears it if it still points to that handler.
TextInputHandler* spTextInputHandler = nullptr;
constexpr double kToolbarHeight = 44.0;
// The toolbar field's frame until the keyboard shows (then only its width changes).
constexpr TextEntryRect kToolbarFieldFrame{5.0, 7.0, 0.0, 30.0};
// The room the Done button takes beside the field.
constexpr double kDoneButtonRoom = 60.0;

// In UTF-8 every byte of a character after its first has the bit pattern 10xxxxxx.
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The text's length as the device counts it: UTF-16 units.
size_t Utf16Length(const std::string& text) {
    // Counts lead bytes only. A lead of 0xF0 or above starts a four-byte character, which takes a
    // surrogate pair in UTF-16: a one-byte, a two-byte and a four-byte character make 7 bytes but
    // 1 + 1 + 2 = 4 units.
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!IsContinuationByte(c))
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The byte offset of the first `units` UTF-16 units (clamped to the text).
size_t Utf8OffsetOfUnits(const std::string& text, size_t units) {
    size_t offset = 0;
    while (offset < text.size() && units > 0) {
        const unsigned char c = static_cast<unsigned char>(text[offset]);
        const size_t taken = c >= 0xF0 ? 2 : 1;
        // A count that ends inside a surrogate pair still takes the whole character, so the offset
        // never splits a UTF-8 sequence: 1 unit into a four-byte character gives offset 4.
        units = units > taken ? units - taken : 0;
        ++offset;
        while (offset < text.size() && IsContinuationByte(static_cast<unsigned char>(text[offset])))
            ++offset;
    }
    return offset;
}

// True for an empty text, so an empty report reaches the handler as "" and not as null.
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first character (a whole UTF-8 sequence) of the text from `offset`.
size_t CharacterLength(const char* text, size_t offset, size_t size) {
    size_t end = offset + 1;
    while (end < size && IsContinuationByte(static_cast<unsigned char>(text[end])))
        ++end;
    return end - offset;
}

} // namespace

TextInputHandler::TextInputHandler() {
    // Placed above the screen with no size. Its single space matters: ChangeFocused reports no
    // backspace for an empty field, so without the space the key mode could not see that key.
    mHiddenTextField.mFrame = {0.0, -1.0, 0.0, 0.0};
    // Not `= " "`: gcc 12's optimiser warns falsely about overlap in a string's assign from text.
    mHiddenTextField.mText.assign(1, ' ');
    mToolbarFrame = {0.0, 0.0, 1.0, kToolbarHeight};
    mToolbarTextField.mFrame = kToolbarFieldFrame;
    mToolbarTextField.mBorderStyle = 3;
    mToolbarTextField.mVerticalAlignment = 0;
}

TextInputHandler::~TextInputHandler() {
    if (spTextInputHandler == this)
        spTextInputHandler = nullptr;
}

void TextInputHandler::SetHostScreen(double width, double height, int32_t deviceOrientation) {
    mScreenWidth = width;
    mScreenHeight = height;
    // Only a change of orientation counts as a rotation; a new size alone is just stored.
    if (deviceOrientation != mDeviceOrientation) {
        mDeviceOrientation = deviceOrientation;
        deviceDidRotate();
    }
}

void TextInputHandler::showKeyboardWithText(const char* text, int32_t contentType, KeyboardTextHandler handler,
                                            void* userData) {
    // Replaces an earlier handler without sending it a done report.
    mpHandler = handler;
    mpUserData = userData;
    // Key mode ignores the given text, since the hidden field keeps its own.
    if (contentType != kContentKeys) {
        mbAccessory = true;
        mToolbarTextField.mText = text ? text : "";
        mToolbarTextField.mbSecure = contentType == kContentSecureText;
        mbHasToolbar = true;
    } else {
        mbAccessory = false;
        mbHasToolbar = false;
    }
    showKeyboard();
}

void TextInputHandler::showKeyboard() {
    if (mbShown)
        return;
    mbShown = true;
    mHiddenTextField.mbFirstResponder = true;
    // The keyboard rises: the device's two notifications, in order.
    mbKeyboardUp = true;
    keyboardWillShow(KeyboardFrame());
    keyboardWasShown();
}

// In landscape the keyboard runs along the long side, which is the vertical axis in portrait
// coordinates. For 1024 x 768 that gives {606, 0, 162, 1024}, while portrait gives {0, 808, 768,
// 216}.
TextEntryRect TextInputHandler::KeyboardFrame() const {
    const double shortSide = std::min(mScreenWidth, mScreenHeight);
    const double longSide = std::max(mScreenWidth, mScreenHeight);
    if (mDeviceOrientation == 3 || mDeviceOrientation == 4)
        return {shortSide - kKeyboardLandscapeHeight, 0.0, kKeyboardLandscapeHeight, longSide};
    return {0.0, longSide - kKeyboardPortraitHeight, shortSide, kKeyboardPortraitHeight};
}

void TextInputHandler::keyboardWillShow(const TextEntryRect& beginFrame) {
    if (!mbHasToolbar)
        return;
    const bool portrait = mDeviceOrientation == 1 || mDeviceOrientation == 2;
    // Takes the keyboard's extent along the screen's current horizontal: the frame's width in
    // portrait, its height otherwise. With 1024 the field becomes 1024 - 2 * 5 - 60 = 954 wide.
    const double k = portrait ? beginFrame.mWidth : beginFrame.mHeight;
    mToolbarFrame.mWidth = k;
    mToolbarTextField.mFrame.mWidth = k - 2.0 * mToolbarTextField.mFrame.mX - kDoneButtonRoom;
}

void TextInputHandler::keyboardWasShown() {
    if (!mbHasToolbar)
        return;
    // The hidden field was focused only to raise the keyboard; from here typing goes to the
    // toolbar field.
    mHiddenTextField.mbFirstResponder = false;
    mToolbarTextField.mbFirstResponder = true;
}

void TextInputHandler::hideKeyboard() {
    // Sent while mbHasToolbar is still set, because sendDoneEvent uses it to choose the toolbar
    // text. The second done event, from keyboardWasHidden, then finds no handler and reports
    // nothing.
    sendDoneEvent();
    mbShown = false;
    mbHasToolbar = false;
    mHiddenTextField.mbFirstResponder = false;
    mToolbarTextField.mbFirstResponder = false;
    // With no field focused the keyboard goes down and says so.
    if (mbKeyboardUp) {
        mbKeyboardUp = false;
        keyboardWasHidden();
    }
}

void TextInputHandler::keyboardWasHidden() {
    // Matters when the user dismissed the keyboard, since no done report has been sent by then.
    sendDoneEvent();
    mbShown = false;
}

void TextInputHandler::sendDoneEvent() { notifyHandler(mbHasToolbar ? mToolbarTextField.mText.c_str() : "", true); }

void TextInputHandler::notifyHandler(const char* text, bool done) {
    if (!mpHandler)
        return;
    // A copy, so the handler's pointer stays valid during the call even if the handler changes the
    // field's text.
    const std::string shown = text ? text : "";
    mpHandler(mpUserData, IsAscii(shown) ? shown.c_str() : nullptr, done);
    if (done) {
        mpHandler = nullptr;
        mpUserData = nullptr;
    }
}

void TextInputHandler::doneClicked() { hideKeyboard(); }

bool TextInputHandler::textFieldShouldReturn(HostTextField*) {
    hideKeyboard();
    return true;
}

void TextInputHandler::deviceDidRotate() {
    // Counted only while the keyboard is shown and for the four known orientations.
    if (mDeviceOrientation >= 1 && mDeviceOrientation <= 4 && mbShown)
        ++mRotationRelayouts;
}

bool TextInputHandler::shouldChangeCharacters(HostTextField* field, size_t location, size_t length,
                                              const std::string& replacement) {
    if (mbHasToolbar) {
        // Taken as typed; the editing-changed action reports the whole text.
        std::string& text = field->mText;
        // Both offsets are found before the text changes. In a one-byte character followed by a
        // two-byte one, location 1 and length 1 give bytes 1 to 3, so the whole second character
        // is replaced.
        const size_t begin = Utf8OffsetOfUnits(text, location);
        const size_t end = Utf8OffsetOfUnits(text, location + length);
        text.replace(begin, end - begin, replacement);
        updateLabelUsingContentsOfTextField(field);
        return true;
    }
    // In key mode an edit is turned into a key press: deleting one unit is a backspace, inserting
    // exactly one unit is that key. Longer insertions, and characters that need two units, are not
    // reported. The false result means the field keeps its text.
    if (length == 1 && replacement.empty())
        notifyHandler("<backspace>", false);
    else if (length == 0 && Utf16Length(replacement) == 1)
        notifyHandler(replacement.c_str(), false);
    return false;
}

void TextInputHandler::updateLabelUsingContentsOfTextField(HostTextField*) {
    if (mbHasToolbar)
        notifyHandler(mToolbarTextField.mText.c_str(), false);
}

HostTextField* TextInputHandler::FocusedField() {
    if (mToolbarTextField.mbFirstResponder)
        return &mToolbarTextField;
    if (mHiddenTextField.mbFirstResponder)
        return &mHiddenTextField;
    return nullptr;
}

// A change at the end of the focused field (where the host's caret stays).
bool TextInputHandler::ChangeFocused(const std::string& replacement, bool deleteLast) {
    HostTextField* field = FocusedField();
    if (!field || !mbKeyboardUp)
        return false;
    const size_t units = Utf16Length(field->mText);
    if (!deleteLast) {
        shouldChangeCharacters(field, units, 0, replacement);
        return true;
    }
    if (units == 0)
        return true; // nothing to delete: the device asks nobody
    const std::string& text = field->mText;
    size_t last = text.size() - 1;
    // Steps back to the lead byte of the last character. For a one-byte character followed by a
    // four-byte one, last goes from 4 to 1, lastUnits is 2, and the deletion is at location 3 - 2
    // = 1.
    while (last > 0 && IsContinuationByte(static_cast<unsigned char>(text[last])))
        --last;
    const size_t lastUnits = static_cast<unsigned char>(text[last]) >= 0xF0 ? 2 : 1;
    shouldChangeCharacters(field, units - lastUnits, lastUnits, std::string());
    return true;
}

bool TextInputHandler::TypeText(const char* utf8) {
    if (!FocusedField() || !mbKeyboardUp)
        return false;
    const size_t size = utf8 ? std::char_traits<char>::length(utf8) : 0;
    // Focus is tested for each character because the handler may hide the keyboard in the middle;
    // the rest of the text is then dropped, and the call still returns true.
    for (size_t at = 0; at < size && FocusedField();) {
        const size_t length = CharacterLength(utf8, at, size);
        ChangeFocused(std::string(utf8 + at, length), false);
        at += length;
    }
    return true;
}

// In key mode a paste longer than one unit is taken but not reported.
bool TextInputHandler::PasteText(const char* utf8) { return ChangeFocused(utf8 ? utf8 : "", false); }

bool TextInputHandler::Backspace() { return ChangeFocused(std::string(), true); }

bool TextInputHandler::PressReturn() {
    HostTextField* field = FocusedField();
    if (!field || !mbKeyboardUp)
        return false;
    textFieldShouldReturn(field);
    return true;
}

bool TextInputHandler::PressDone() {
    // mbAccessory tells whether the keyboard was raised with a toolbar, and so whether there is a
    // Done button to press.
    if (!mbKeyboardUp || !mbAccessory)
        return false;
    doneClicked();
    return true;
}

bool TextInputHandler::DismissKeyboard() {
    if (!mbKeyboardUp)
        return false;
    // Cleared before the notification, as in hideKeyboard. mbHasToolbar is left set, so the done
    // report from keyboardWasHidden still carries the toolbar's text.
    mbKeyboardUp = false;
    mHiddenTextField.mbFirstResponder = false;
    mToolbarTextField.mbFirstResponder = false;
    keyboardWasHidden();
    return true;
}

// Stores the pointer only; the caller keeps ownership.
void SetTextInputHandler(TextInputHandler* handler) { spTextInputHandler = handler; }
TextInputHandler* GetTextInputHandler() { return spTextInputHandler; }

void ShowKeyboard(const char* text, int32_t contentType, KeyboardTextHandler handler, void* userData) {
    if (spTextInputHandler)
        spTextInputHandler->showKeyboardWithText(text, contentType, handler, userData);
}

void HideKeyboard() {
    if (spTextInputHandler)
        spTextInputHandler->hideKeyboard();
}
