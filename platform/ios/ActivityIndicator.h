#pragma once
// The shared overlay shown while loading and by scripts: a spinner, a label and an optional cancel
// button on a rounded panel near the bottom edge of the screen as the user sees it. State 0 hidden,
// 1 shown, 2 hiding (the hide animation runs); showing while hiding goes back to 1.
//
// The host draws nothing: the views are plain records. A spinner is 20 x 20 points; a label fits
// its text at 8 points per character by 21. View animations set their final values at once; their
// ends (the hide animation's stop) come on the shell's next turn. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

// Called when the cancel button is pressed; the indicator owns it.
class CancelCallback {
public:
    virtual ~CancelCallback() = default;
    virtual void Cancel() = 0;
};

struct IndicatorView {
    double mX = 0.0; // frame
    double mY = 0.0;
    double mWidth = 0.0;
    double mHeight = 0.0;
    double mCentreX = 0.0; // the rotate view is placed by its centre
    double mCentreY = 0.0;
    double mRotation = 0.0; // radians
    double mScale = 1.0;
    double mOpacity = 1.0;
    double mCornerRadius = 0.0;
    bool mbEnabled = true;
};

class ActivityIndicator {
public:
    static constexpr int32_t kHidden = 0;
    static constexpr int32_t kShown = 1;
    static constexpr int32_t kHiding = 2;
    static constexpr double kSpinnerSize = 20.0;
    static constexpr double kLabelHeight = 21.0;
    static constexpr double kCancelSize = 22.0;

    // The process's indicator, made on first use.
    static ActivityIndicator& sharedInstance();

    ActivityIndicator();
    ~ActivityIndicator();
    ActivityIndicator(const ActivityIndicator&) = delete;
    ActivityIndicator& operator=(const ActivityIndicator&) = delete;

    // The view hosting the overlay (the main GL view), by its size in points; without one, show
    // does nothing.
    void SetRootView(double width, double height);
    void ClearRootView();
    // The interface orientation (1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
    void SetInterfaceOrientation(int32_t orientation) { mInterfaceOrientation = orientation; }

    // Takes `callback` (null for none) unless there is no root view.
    void show(const char* text, std::unique_ptr<CancelCallback> callback);
    void update(const char* text);
    void hide();
    void hideAnimationDidStop(const char* animationName, bool finished);
    void refresh();
    void layout();
    void updatePositionAndRotation();
    void popup();
    void onCancel();

    int32_t GetState() const { return mState; }
    bool HasCancelCallback() const { return mpCancelCallback != nullptr; }
    bool IsSpinning() const { return mbSpinning; }
    bool IsOnRootView() const { return mbOnRootView; }
    const std::string& GetText() const { return mText; }
    // The views, for the shell and tests (the container's frame may be set to place the overlay).
    IndicatorView& RotateView() { return mRotateView; }
    IndicatorView& Container() { return mContainer; }
    const IndicatorView& Spinner() const { return mSpinner; }
    const IndicatorView& Label() const { return mLabel; }
    const IndicatorView& CancelButton() const { return mCancel; }
    // The key-frame animation "popup" is on the container until the next turn.
    bool IsPopupAnimating() const { return mbPopupAnimating; }
    // The label's points per character (tests measure other widths with it).
    void SetLabelCharacterWidthForTests(double width) { mCharacterWidth = width; }

private:
    // The hide animation ends on the next turn (unless a later animation of the container took over).
    void PostAnimationEnd(bool hide);

    std::unique_ptr<CancelCallback> mpCancelCallback;
    int32_t mState = kHidden;
    IndicatorView mRotateView;
    IndicatorView mContainer;
    IndicatorView mSpinner;
    IndicatorView mLabel;
    IndicatorView mCancel;
    std::string mText;
    bool mbHasRootView = false;
    bool mbOnRootView = false;
    bool mbSpinning = false;
    bool mbPopupAnimating = false;
    double mRootWidth = 0.0;
    double mRootHeight = 0.0;
    int32_t mInterfaceOrientation = 3;
    double mCharacterWidth = 8.0;
    // Each container animation gets a number; a hide animation taken over by a later one ends
    // unfinished.
    uint32_t mAnimation = 0;
    // The posted animation ends hold it weakly: they do nothing once the indicator is gone.
    std::shared_ptr<ActivityIndicator*> mpAlive;
};

// The engine's indicator functions (the shared instance).
void ShowActivityIndicator(const char* text, std::unique_ptr<CancelCallback> callback);
void UpdateActivityIndicator(const char* text);
void HideActivityIndicator();
