#pragma once
// The on-screen keyboard. Without a toolbar (content type 0) every key press is reported to the
// handler as it happens and the off-screen field that raises the keyboard keeps its single space;
// with a toolbar (1 plain, 2 secure text) a field above the keyboard collects the text, and the
// handler gets the whole text at each change and when the user is done. The handler receives ASCII
// text (null when the text is not ASCII) and a done flag; after a done report it is forgotten.
//
// The host's keyboard is a record: nothing is drawn. Its frame is given in portrait coordinates
// (the screen's short side as width), like the device's keyboard notifications. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

struct TextEntryRect {
    double mX = 0.0;
    double mY = 0.0;
    double mWidth = 0.0;
    double mHeight = 0.0;
};

// A text field of the host: its frame and text (UTF-8), no drawing.
struct HostTextField {
    TextEntryRect mFrame;
    std::string mText;
    std::string mPlaceholder;
    bool mbSecure = false;
    bool mbFirstResponder = false;
    int32_t mBorderStyle = 0;
    int32_t mVerticalAlignment = 0;
};

using KeyboardTextHandler = void (*)(void* userData, const char* text, bool done);

class TextInputHandler {
public:
    static constexpr int32_t kContentKeys = 0;
    static constexpr int32_t kContentText = 1;
    static constexpr int32_t kContentSecureText = 2;
    // The keyboard's height in points, portrait and landscape.
    static constexpr double kKeyboardPortraitHeight = 216.0;
    static constexpr double kKeyboardLandscapeHeight = 162.0;

    TextInputHandler();
    ~TextInputHandler();
    TextInputHandler(const TextInputHandler&) = delete;
    TextInputHandler& operator=(const TextInputHandler&) = delete;

    // The screen in points as the device holds it now, and the device orientation (1, 2 portrait;
    // 3, 4 landscape); a change of orientation is the rotation notification.
    void SetHostScreen(double width, double height, int32_t deviceOrientation);

    void showKeyboardWithText(const char* text, int32_t contentType, KeyboardTextHandler handler, void* userData);
    void showKeyboard();
    void hideKeyboard();
    void sendDoneEvent();
    void notifyHandler(const char* text, bool done);
    void doneClicked();
    void deviceDidRotate();
    // `beginFrame` in portrait coordinates.
    void keyboardWillShow(const TextEntryRect& beginFrame);
    void keyboardWasShown();
    void keyboardWasHidden();
    bool textFieldShouldReturn(HostTextField* field);
    // A change of the field's text: `location` and `length` in UTF-16 units, as the device counts.
    bool shouldChangeCharacters(HostTextField* field, size_t location, size_t length, const std::string& replacement);
    void updateLabelUsingContentsOfTextField(HostTextField* field);
    // The toolbar field's text.
    const std::string& text() const { return mToolbarTextField.mText; }

    // ---- The host keyboard (the SDL window's text, the scripted "kbd" lines) ----
    // Each goes to the field that has the focus; false while the keyboard is down (nothing taken).
    bool TypeText(const char* utf8);  // one change per character
    bool PasteText(const char* utf8); // one change for the whole text
    bool Backspace();
    bool PressReturn();
    // The toolbar's Done button; false without a toolbar.
    bool PressDone();
    // The user sent the keyboard away (Escape): the keyboard-hidden notification.
    bool DismissKeyboard();
    // The keyboard's frame as the next show reports it (portrait coordinates).
    TextEntryRect KeyboardFrame() const;

    bool IsShown() const { return mbShown; }
    bool HasToolbar() const { return mbHasToolbar; }
    bool IsKeyboardUp() const { return mbKeyboardUp; }
    const TextEntryRect& GetToolbarFrame() const { return mToolbarFrame; }
    bool HasAccessoryView() const { return mbAccessory; }
    const HostTextField& GetToolbarTextField() const { return mToolbarTextField; }
    const HostTextField& GetHiddenTextField() const { return mHiddenTextField; }
    // Times the key window's first view was taken out and put back for a rotation.
    int32_t GetRotationRelayoutCount() const { return mRotationRelayouts; }

private:
    HostTextField* FocusedField();
    bool ChangeFocused(const std::string& replacement, bool deleteLast);

    bool mbShown = false;
    bool mbHasToolbar = false;
    bool mbAccessory = false;  // the hidden field's accessory view is the toolbar
    bool mbKeyboardUp = false; // the host keyboard is on screen
    KeyboardTextHandler mpHandler = nullptr;
    void* mpUserData = nullptr;
    TextEntryRect mToolbarFrame;
    HostTextField mHiddenTextField;
    HostTextField mToolbarTextField;
    double mScreenWidth = 1024.0;
    double mScreenHeight = 768.0;
    int32_t mDeviceOrientation = 3;
    int32_t mRotationRelayouts = 0;
};

// The application delegate's handler (made at launch, kept for the process); null: the keyboard
// functions do nothing.
void SetTextInputHandler(TextInputHandler* handler);
TextInputHandler* GetTextInputHandler();
// The engine's keyboard functions.
void ShowKeyboard(const char* text, int32_t contentType, KeyboardTextHandler handler, void* userData);
void HideKeyboard();
