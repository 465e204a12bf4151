/*
 * Runs a loading overlay as plain view records driven by a small state machine. show and update
 * store the text, then layout sizes the panel from it and updatePositionAndRotation places the
 * panel on the root view, in that order because the placement uses the panel's height. hide
 * switches to kHiding at once, but the overlay leaves the root view only when the posted animation
 * end reaches hideAnimationDidStop. mAnimation links the two: a hide end whose number is no longer
 * current counts as unfinished.
 */
#include "platform/ios/ActivityIndicator.h"

#include "platform/ios/PlatformShell.h"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace {

constexpr double kMargin = 6.0;
constexpr double kPanelPadding = 12.0;
constexpr double kContainerCornerRadius = 16.0;
constexpr double kHiddenCancelScale = 0.2;

// Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
// so the two bytes of "é" count as one.
size_t CharacterCount(const std::string& text) {
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

ActivityIndicator& ActivityIndicator::sharedInstance() {
    // Made once under the runtime's lock for static locals.
    static ActivityIndicator instance;
    return instance;
}

ActivityIndicator::ActivityIndicator() : mpAlive(std::make_shared<ActivityIndicator*>(this)) {
    mContainer.mCornerRadius = kContainerCornerRadius;
    mSpinner.mWidth = mSpinner.mHeight = kSpinnerSize;
    mCancel.mWidth = mCancel.mHeight = kCancelSize;
    mCancel.mCornerRadius = kCancelSize / 2.0;
}

ActivityIndicator::~ActivityIndicator() = default;

void ActivityIndicator::SetRootView(double width, double height) {
    mbHasRootView = true;
    mRootWidth = width;
    mRootHeight = height;
}

void ActivityIndicator::ClearRootView() {
    mbHasRootView = false;
    mbOnRootView = false;
}

void ActivityIndicator::show(const char* text, std::unique_ptr<CancelCallback> callback) {
    const bool animate = mState != kHidden;
    if (animate) {
        // A panel that is shown or still hiding is reused without a popup. The new number makes a
        // pending hide end count as unfinished.
        ++mAnimation;
        mContainer.mOpacity = 1.0;
    } else {
        // Returning here leaves the text, state and previous callback as they were; the callback
        // passed in is destroyed with the parameter.
        if (!mbHasRootView)
            return;
        mbOnRootView = true;
        mbSpinning = true;
        mContainer.mOpacity = 0.0;
    }
    mText = text ? text : "";
    mpCancelCallback = std::move(callback);
    layout();
    updatePositionAndRotation();
    if (!animate)
        popup();
    mState = kShown;
}

void ActivityIndicator::update(const char* text) {
    if (mState == kHidden)
        return;
    ++mAnimation;
    mContainer.mOpacity = 1.0;
    mText = text ? text : "";
    layout();
    updatePositionAndRotation();
}

void ActivityIndicator::hide() {
    if (mState != kShown)
        return;
    // The number must change before the end is posted, as the end carries it. If this hide takes 5
    // and a show then takes 6, the first end reports unfinished; if a second hide takes 7, the
    // state is kHiding again, but only the end numbered 7 completes it.
    ++mAnimation;
    mContainer.mOpacity = 0.0;
    mState = kHiding;
    PostAnimationEnd(true);
}

void ActivityIndicator::hideAnimationDidStop(const char* animationName, bool finished) {
    if (!animationName || std::strcmp(animationName, "hide") != 0 || !finished || mState != kHiding)
        return;
    mbSpinning = false;
    mbOnRootView = false;
    mState = kHidden;
}

void ActivityIndicator::refresh() {
    if (mState == kShown)
        updatePositionAndRotation();
}

void ActivityIndicator::layout() {
    mLabel.mWidth = double(CharacterCount(mText)) * mCharacterWidth;
    mLabel.mHeight = kLabelHeight;
    const double sw = mSpinner.mWidth;
    const double sh = mSpinner.mHeight;
    const double lw = mLabel.mWidth;
    const double lh = mLabel.mHeight;
    mCancel.mScale = 1.0;
    const double cw = mCancel.mWidth;
    const double ch = mCancel.mHeight;
    const double height = std::max(sh, lh) + kPanelPadding;
    mSpinner.mX = kMargin;
    mSpinner.mY = (height - sh) / 2.0;
    mLabel.mX = kMargin + sw + kMargin;
    mLabel.mY = (height - lh) / 2.0;
    // For a seven-character text the label is 56 wide, the height is max(20, 21) + 12 = 33 and x
    // is 6 + 20 + 6 + 56 + 6 = 94. The panel is then 100 wide without a callback and 94 + 22 + 6 =
    // 122 with one.
    const double x = kMargin + sw + kMargin + lw + kMargin;
    double tail = kMargin;
    mCancel.mY = (height - kCancelSize) / 2.0;
    mCancel.mWidth = cw;
    mCancel.mHeight = ch;
    if (mpCancelCallback) {
        mCancel.mX = x;
        mCancel.mbEnabled = true;
        mCancel.mOpacity = 1.0;
        mCancel.mScale = 1.0;
        tail = kCancelSize + kMargin;
    } else {
        // The disabled, transparent button is tucked back so that its right edge ends at x, inside
        // the narrower panel.
        mCancel.mX = x - kCancelSize;
        mCancel.mbEnabled = false;
        mCancel.mOpacity = 0.0;
        mCancel.mScale = kHiddenCancelScale;
    }
    mRotateView.mWidth = x + tail;
    mRotateView.mHeight = height;
    mContainer.mX = 0.0;
    mContainer.mY = 0.0;
    mContainer.mWidth = mRotateView.mWidth;
    mContainer.mHeight = height;
}

void ActivityIndicator::updatePositionAndRotation() {
    const double w = mRootWidth;
    const double h = mRootHeight;
    // The centre lies two panel heights from the edge that is the bottom for the user, 66 points
    // for a height of 33. With y growing downward that is h - d in orientation 1; the quarter
    // turns move it to the left or right side.
    const double d = 2.0 * mContainer.mHeight;
    const double pi = std::numbers::pi;
    switch (mInterfaceOrientation) {
    case 1:
        mRotateView.mCentreX = w / 2.0, mRotateView.mCentreY = h - d, mRotateView.mRotation = 0.0;
        break;
    case 2:
        mRotateView.mCentreX = w / 2.0, mRotateView.mCentreY = d, mRotateView.mRotation = pi;
        break;
    case 3:
        mRotateView.mCentreX = d, mRotateView.mCentreY = h / 2.0, mRotateView.mRotation = pi / 2.0;
        break;
    case 4:
        mRotateView.mCentreX = w - d, mRotateView.mCentreY = h / 2.0, mRotateView.mRotation = -pi / 2.0;
        break;
    // Other values keep the last centre and rotation.
    default:
        break;
    }
}

void ActivityIndicator::popup() {
    // The fade from 0 ends at 1 at once; the scale key frames run until the next turn.
    ++mAnimation;
    mContainer.mOpacity = 1.0;
    mContainer.mScale = 1.0;
    mbPopupAnimating = true;
    PostAnimationEnd(false);
}

void ActivityIndicator::onCancel() {
    if (mpCancelCallback)
        mpCancelCallback->Cancel();
}

void ActivityIndicator::PostAnimationEnd(bool hide) {
    const std::weak_ptr<ActivityIndicator*> alive = mpAlive;
    const uint32_t animation = mAnimation;
    PostToNextShellTurn([alive, animation, hide] {
        const std::shared_ptr<ActivityIndicator*> indicator = alive.lock();
        if (!indicator)
            return;
        ActivityIndicator& self = **indicator;
        // Only a hide end is compared with the current number; a popup end clears its flag
        // whatever has started since.
        if (hide)
            self.hideAnimationDidStop("hide", self.mAnimation == animation);
        else
            self.mbPopupAnimating = false;
    });
}

void ShowActivityIndicator(const char* text, std::unique_ptr<CancelCallback> callback) {
    ActivityIndicator::sharedInstance().show(text, std::move(callback));
}

void UpdateActivityIndicator(const char* text) { ActivityIndicator::sharedInstance().update(text); }

void HideActivityIndicator() { ActivityIndicator::sharedInstance().hide(); }
