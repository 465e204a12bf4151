// Contribution, fades and the parent-child hierarchy of playback controllers. Every setter compares
// first: children and mixer entries hear only of real changes.
#include "animation/PlaybackController.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/DebugString.h"

#include <cmath>

namespace {

using DetachCallback = MethodOptimizedImpl<PlaybackController, void(PlaybackController*)>;

// Takes -1 with a tolerance of a millionth, so a value that picked up rounding still counts. NaN
// fails both comparisons and stays an ordinary target.
bool IsOldContribution(float target) { return target >= -1.000001f && target <= -0.999999f; }

} // namespace

// ---- Contribution ----------------------------------------------------------------------------------

void PlaybackController::SetContribution(float c) {
    mContribution = c;
    // A frozen controller stores its own value, but its effective contribution stays put, so
    // neither children nor mixers hear of it.
    if (mFlags & eContributionFrozen)
        return;
    // The effective value is the product down the parent chain: 0.5 under a parent whose effective
    // contribution is 0.4 gives 0.2.
    SetEffectiveContribution(true, mpParent ? c * mpParent->mEffectiveContribution : c);
}

void PlaybackController::SetEffectiveContribution(bool push, float x) {
    if (x == mEffectiveContribution)
        return;
    mEffectiveContribution = x;
    // Each child scales its own contribution by the new value and recurses. A frozen child shields
    // its whole subtree, and a child whose product is unchanged stops the descent there.
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get()) {
        if (!(child->mFlags & eContributionFrozen))
            child->SetEffectiveContribution(push, child->mContribution * x);
    }
    // Callers that pass push as false follow up with a forced SetActiveInHierarchy, which hands
    // the mixers the final value once.
    if (push && IsActiveInHierarchy())
        SetMixerContribution(x);
}

void PlaybackController::SetMixerContribution(float x) {
    if (x == mMixerContribution)
        return;
    const float old = mMixerContribution;
    mMixerContribution = x;
    // The next entry is read after the call, so an entry must still be linked when its callback
    // returns.
    for (ControllerMixerEntry* entry = mMixerEntries.GetFirst(); entry; entry = mMixerEntries.GetNext(entry))
        entry->OnContributionChanged(old, x);
}

void PlaybackController::SetAdditiveMix(float x) {
    if (x == mAdditiveMix)
        return;
    const float old = mAdditiveMix;
    mAdditiveMix = x;
    for (ControllerMixerEntry* entry = mMixerEntries.GetFirst(); entry; entry = mMixerEntries.GetNext(entry))
        entry->OnAdditiveMixChanged(old, x);
}

// ---- Fades -----------------------------------------------------------------------------------------

void PlaybackController::ClearFade() {
    mFadeStartTime = 0.0f;
    mFadeDuration = 0.0f;
    mFadeFrom = 0.0f;
    mFadeTo = 0.0f;
}

void PlaybackController::StartFade(bool pauseAtEnd, int32_t kind, float duration, float from, float to) {
    // A zero, negative or NaN duration, or equal ends, skips the fade: the target is applied at
    // once and the fade done callbacks are not called.
    if (duration > 0.0f && from != to) {
        mFadeStartTime = mDrivingTime;
        mFadeDuration = duration;
        mFadeFrom = from;
        mFadeTo = to;
        mFadeKind = kind;
        SetContribution(from);
        mFlags |= pauseAtEnd ? (eFading | ePauseAtFadeEnd) : eFading;
        return;
    }
    SetContribution(to);
    mFlags &= ~(eFadingIn | eFadingOut | eFading | ePauseAtFadeEnd);
    if (pauseAtEnd) {
        if (!IsActiveInHierarchy())
            SetActive(true);
        mFlags |= ePaused | eSkipNextStep;
    }
}

void PlaybackController::FadeIn(int32_t kind, float time) {
    if (time > 0.0f) {
        // Drops what an earlier fade left behind; a stale ePauseAtFadeEnd would pause the
        // controller when this fade completes.
        mFlags = (mFlags & ~(eFadingIn | eFadingOut | eFading | ePauseAtFadeEnd)) | eFadingIn;
        // The target is read before StartFade sets the contribution to 0, so the fade climbs back
        // to the level in force now.
        StartFade(false, kind, time, 0.0f, mEffectiveContribution);
    }
    Play();
}

void PlaybackController::FadeOut(int32_t kind, float time) {
    if (time > 0.0f && mEffectiveContribution > 0.0f) {
        mFlags = (mFlags & ~(eFadingIn | eFadingOut | eFading | ePauseAtFadeEnd)) | eFadingOut;
        StartFade(false, kind, time, mEffectiveContribution, 0.0f);
        return;
    }
    // With no time to fade, or nothing left to fade, the controller ends here instead of waiting
    // for a later pass.
    mFlags &= ~(ePaused | eSkipNextStep);
    if (IsActiveInHierarchy())
        SetActive(false);
    End();
}

// Completion is judged on the effective contribution, so a child under a parent below full never
// completes a fade to 1.
void PlaybackController::UpdateFade(float clock, float step) {
    if (!(mFlags & eFading))
        return;
    float c = 0.0f;
    if (mFadeKind == 0) {
        // Kind 0 ignores the clock and adds slope times step: from 0 to 1 over 2 seconds, a step
        // of 0.1 adds 0.05.
        c = mEffectiveContribution + (mFadeTo - mFadeFrom) / mFadeDuration * step;
    } else if (mFadeKind == 1) {
        float u = (clock - mFadeStartTime) / mFadeDuration;
        u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; // NaN to 0
        // Kind 1 eases by elapsed time: the curve is 0 at u = 0, about 0.2 at 0.25, 0.5 at 0.5 and
        // 1 at 1, steepest in the middle.
        c = mFadeFrom + (mFadeTo - mFadeFrom) * (0.5f * u + 1.5f * u * u - u * u * u);
    }
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    SetContribution(c);
    bool completed = false;
    if (mFadeTo > mFadeFrom) {
        if (mEffectiveContribution >= mFadeTo) {
            mFlags &= ~(eFadingIn | eFadingOut | eFading);
            // A step may overshoot, so the exact target is written: a fade to 0.5 that reached
            // 0.52 settles at 0.5.
            SetContribution(mFadeTo);
            if (mFlags & ePauseAtFadeEnd) {
                mFlags &= ~ePauseAtFadeEnd;
                if (!IsActiveInHierarchy())
                    SetActive(true);
                mFlags |= ePaused | eSkipNextStep;
            }
            completed = true;
        }
    } else if (mEffectiveContribution <= mFadeTo) {
        SetContribution(mFadeTo);
        mFlags &= ~eFading;
        if (mFlags & eFadingOut) {
            // Only marks the end; the next pass runs the stop callbacks and ends the controller.
            mFlags = (mFlags & ~(eFadingOut | eFading)) | eEndReached;
        } else if (mFlags & ePauseAtFadeEnd) {
            if (!IsActiveInHierarchy())
                SetActive(true);
            mFlags |= ePaused | eSkipNextStep;
        }
        mFlags &= ~ePauseAtFadeEnd;
        completed = true;
    }
    if (completed) {
        CallList(mFadeDoneCallbacks);
        ClearFade();
    }
}

// The new controller fades linearly and, for any kind but 0, pauses when its fade completes.
void PlaybackController::CrossFade(PlaybackController* from, PlaybackController* to, int32_t kind, float duration,
                                   float target) {
    // Must be resolved before FadeOut below, which may change the old controller's contribution or
    // end it.
    if (IsOldContribution(target))
        target = from ? from->mEffectiveContribution : 1.0f;
    if (from)
        from->FadeOut(kind, duration);
    // Starts from the new controller's present level, not from 0, and does not call Play.
    if (to)
        to->StartFade(kind != 0, 0, duration, to->mEffectiveContribution, target);
}

// ---- Hierarchy -------------------------------------------------------------------------------------

void PlaybackController::SetParent(PlaybackController* parent) {
    // Checked before any link changes. A loop in the chain would make this walk and the forced
    // recursion in SetActiveInHierarchy endless.
    for (PlaybackController* up = parent; up; up = up->mpParent.Get())
        QV_GUARD_VOID(up != this, "controller \"%s\": cannot be its own ancestor", mName.AsString().c_str());
    if (PlaybackController* old = mpParent.Get())
        RemoveFromParent(old);
    if (!parent)
        return;
    mpParent = parent;
    parent->mEndCallbacks.Add(new DetachCallback(this, &PlaybackController::RemoveFromParent));
    // New children go to the front, so siblings are visited latest first. The old head must be
    // saved here before the next line replaces it.
    mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = this;
    if (mFlags & eFollowParentTime)
        SetDrivingTime(parent->mDrivingTime);
    if (!(mFlags & eContributionFrozen))
        SetEffectiveContribution(false, mContribution * parent->mEffectiveContribution);
    // Forced because the flag may already match while the mixer contributions of this controller
    // and its descendants are still out of date. The parent's state decides here, not the child's
    // own eActive.
    SetActiveInHierarchy(parent->IsActiveInHierarchy(), true);
}

void PlaybackController::RemoveFromParent(PlaybackController* parent) {
    // A call naming a controller that is not the current parent does nothing.
    if (!parent || mpParent.Get() != parent)
        return;
    // A temporary callback with the same object and method serves to find the one SetParent
    // registered.
    const DetachCallback probe(this, &PlaybackController::RemoveFromParent);
    parent->mEndCallbacks.Remove(&probe);
    // Unlinking drops the count held by the parent or the previous sibling. The last release does
    // not delete a controller, so this object stays valid for the rest of the method.
    if (parent->mpFirstChild.Get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* child = parent->mpFirstChild.Get(); child; child = child->mpNextSibling.Get()) {
            if (child->mpNextSibling.Get() == this) {
                child->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    // Released only after the splice above has copied it; earlier, the siblings behind this one
    // would be lost.
    mpNextSibling.Release();
    mpParent.Release();
    if (mFlags & eFollowParentTime)
        SetDrivingTime(mTime);
    if (!(mFlags & eContributionFrozen))
        SetEffectiveContribution(false, mContribution);
    // Without a parent, the controller's own eActive flag decides again.
    SetActiveInHierarchy(IsActive(), true);
}

void PlaybackController::SetActiveInHierarchy(bool on, bool force) {
    if (!force && IsActiveInHierarchy() == on)
        return;
    mFlags = on ? (mFlags | eActiveInHierarchy) : (mFlags & ~eActiveInHierarchy);
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        child->SetActiveInHierarchy(on, force);
    // Mixers see 0 while inactive, but the effective contribution is kept, so reactivation
    // restores it without recomputing.
    SetMixerContribution(on ? mEffectiveContribution : 0.0f);
}
