// The idle manager, its groups and their slot instances.
#include "chore/IdleManager.h"

#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "core/Callbacks/MethodOptimizedImpl.h"

#include <algorithm>

namespace {

using FadeCallback = MethodOptimizedImpl<IdleInstance, void(PlaybackController*)>;

// The band around -1 absorbs rounding, so -1.0000005 still asks for the default. A NaN fails both
// comparisons and is not taken as a request for it.
bool AsksDefaultTime(float time) { return time >= -1.000001f && time <= -0.999999f; }
bool IsImmediateTime(float time) { return time >= -0.000001f && time <= 0.000001f; }
// Immediate and unset are not fade styles, so callers settle those two before they come here.
bool IsFadeStyle(int32_t style) { return style == eIdleTransitionLinear || style == eIdleTransitionEase; }
// Fade kind 0 is the linear curve, 1 the smooth one.
int32_t FadeKind(int32_t style) { return style == eIdleTransitionLinear ? 0 : 1; }

void StopAndKill(PlaybackController* controller) {
    if (!controller)
        return;
    controller->Stop();
    controller->Kill();
}

// A null pointer counts as not ended, so an empty mpCurrent can be tested directly.
bool HasEnded(const Ptr<PlaybackController>& controller) {
    return controller && (controller->mFlags & PlaybackController::eEnded) != 0;
}

IdleManager gIdleManager;

} // namespace

// ---- IdleInstance ------------------------------------------------------------------------------------

IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
    // The overrides must be unset before GetBasePriority runs, because it reads
    // mOverrides.mBasePriority first and falls back to the slot defaults only when that is unset.
    mOverrides.MakeUnset();
    mNextPriority = GetBasePriority();
}

// Release nulls the entries in place without erasing them, so both loops can walk the vectors
// while they let go; the clears afterwards only drop empty pointers.
IdleInstance::~IdleInstance() {
    Release(mpCurrent, true);
    for (Ptr<PlaybackController>& controller : mFadingOut)
        Release(controller, true);
    for (Ptr<PlaybackController>& controller : mFadingIn)
        Release(controller, true);
    mFadingOut.clear();
    mFadingIn.clear();
}

// Takes this instance's callbacks off the controller, optionally ends it, and lets it go.
void IdleInstance::Release(Ptr<PlaybackController>& controller, bool stopAndKill) {
    if (!controller)
        return;
    // The local pointer keeps the controller alive while the member is emptied. The member is
    // cleared and the callbacks are taken off before Stop and Kill, so ending the controller
    // cannot call back into this instance or find it still listed here.
    Ptr<PlaybackController> held = controller;
    controller = nullptr;
    held->mFadeDoneCallbacks.RemoveForObject(this);
    if (stopAndKill)
        StopAndKill(held.Get());
}

int32_t IdleInstance::GetTransitionInStyle() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleStyle(mOverrides.mTransitionInDefault.mTransitionStyle,
                            slot ? &slot->mTransitionInDefault : nullptr);
}

int32_t IdleInstance::GetTransitionStyle() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleStyle(mOverrides.mTransitionDefault.mTransitionStyle, slot ? &slot->mTransitionDefault : nullptr);
}

int32_t IdleInstance::GetTransitionOutStyle() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleStyle(mOverrides.mTransitionOutDefault.mTransitionStyle,
                            slot ? &slot->mTransitionOutDefault : nullptr);
}

float IdleInstance::GetTransitionInTime() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleTime(mOverrides.mTransitionInDefault.mTransitionTime,
                           slot ? &slot->mTransitionInDefault : nullptr);
}

float IdleInstance::GetTransitionTime() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleTime(mOverrides.mTransitionDefault.mTransitionTime, slot ? &slot->mTransitionDefault : nullptr);
}

float IdleInstance::GetTransitionOutTime() const {
    const IdleSlotDefaults* slot = GetIdleSlotDefaults(mSlot);
    return ResolveIdleTime(mOverrides.mTransitionOutDefault.mTransitionTime,
                           slot ? &slot->mTransitionOutDefault : nullptr);
}

int32_t IdleInstance::GetBasePriority() const {
    return ResolveIdlePriority(mOverrides.mBasePriority, GetIdleSlotDefaults(mSlot));
}

void IdleInstance::RemoveCallbacksFromFadingIn() {
    for (Ptr<PlaybackController>& controller : mFadingIn)
        controller->mFadeDoneCallbacks.RemoveForObject(this);
}

// A looping chore instance of the chore at the next priority, on a new controller held by the caller.
PlaybackController* IdleInstance::StartController(Chore* chore) {
    auto* controller = new PlaybackController();
    // Each started idle takes a priority one above the last, until one settles. With a base of 100
    // a fresh instance starts its first idle at 100 and a second at 101; once one settles it is
    // put back to 100 and the next starts at 101.
    chore->CreateInstance(mNextPriority, nullptr, controller);
    ++mNextPriority;
    return controller;
}

// Starts a chore beside whatever is already playing and leaves the replacing to OnFadeInDone,
// which runs at once for an immediate change and at the end of the fade otherwise. The old idle
// therefore keeps playing underneath during a cross-fade.
void IdleInstance::PlayIdle(const Handle<Chore>& handle, int32_t style, float time) {
    Chore* chore = handle.Get();
    if (!chore) {
        StopIdle(style, time);
        return;
    }
    // Read before the new controller is added, since it picks between the cross-fade defaults and
    // the fade-in ones. An instance whose idles are all fading out still counts as active.
    const bool active = IsActive();
    if (style == eIdleTransitionUnset)
        style = active ? GetTransitionStyle() : GetTransitionInStyle();
    // Comes after the default style is filled in, so a time of 0 overrides even an explicit linear
    // or ease style.
    if (IsImmediateTime(time))
        style = eIdleTransitionImmediate;
    if (AsksDefaultTime(time))
        time = active ? GetTransitionTime() : GetTransitionInTime();
    // Only the newest idle may settle. Earlier fade-ins keep playing but no longer report, and
    // they are ended when the newest one does.
    RemoveCallbacksFromFadingIn();
    if (style == eIdleTransitionImmediate) {
        Ptr<PlaybackController> controller(StartController(chore));
        controller->Play();
        controller->mFlags |= PlaybackController::eLooping;
        // The immediate path settles through the same method as a finished fade. This controller
        // was never put in mFadingIn, so everything found there is stopped.
        OnFadeInDone(controller.Get());
    } else if (IsFadeStyle(style)) {
        Ptr<PlaybackController> controller(StartController(chore));
        mFadingIn.push_back(controller);
        // The controller is listed and its callback attached before the fade starts, so the end of
        // the fade finds both in place.
        controller->mFadeDoneCallbacks.Add(new FadeCallback(this, &IdleInstance::OnFadeInDone));
        controller->FadeIn(FadeKind(style), time);
        controller->mFlags |= PlaybackController::eLooping;
    }
}

// Makes the controller the settled idle and ends the previous one and every other fade-in. Idles
// in mFadingOut are left to finish their own fades.
void IdleInstance::OnFadeInDone(PlaybackController* controller) {
    if (!controller)
        return;
    // Holds a reference throughout, because the swap below takes away the one mFadingIn had.
    Ptr<PlaybackController> settled(controller);
    controller->mFadeDoneCallbacks.RemoveForObject(this);
    // The identity check keeps the controller from being stopped if it is already the current one.
    if (mpCurrent && mpCurrent.Get() != controller)
        Release(mpCurrent, true);
    std::vector<Ptr<PlaybackController>> fadingIn;
    // Swapping into a local empties the member before anything is killed, so code run by a kill
    // sees no stale fade-ins.
    fadingIn.swap(mFadingIn);
    for (Ptr<PlaybackController>& other : fadingIn) {
        if (other.Get() != controller)
            StopAndKill(other.Get());
    }
    mpCurrent = settled;
    const int32_t base = GetBasePriority();
    // Back to the base priority, so the numbers do not climb with each idle played.
    controller->SetPriority(base);
    mNextPriority = base + 1;
}

void IdleInstance::StopIdle(int32_t style, float time) {
    if (style == eIdleTransitionUnset)
        style = GetTransitionOutStyle();
    if (style == eIdleTransitionImmediate)
        time = 0.0f;
    else if (AsksDefaultTime(time))
        time = GetTransitionOutTime();
    // Fade-ins and fade-outs report through the same callback list. Without this, a controller
    // turned round in mid fade-in would also run OnFadeInDone when its fade-out ends, and become
    // current again.
    RemoveCallbacksFromFadingIn();
    // Written as a negated comparison so that zero, negative and NaN times all stop at once
    // instead of reaching FadeOut.
    if (!(time > 0.000001f)) {
        Release(mpCurrent, true);
        std::vector<Ptr<PlaybackController>> fadingIn;
        fadingIn.swap(mFadingIn);
        // The callbacks were taken off above, so these need only be stopped and killed.
        for (Ptr<PlaybackController>& controller : fadingIn)
            StopAndKill(controller.Get());
        return;
    }
    if (!IsFadeStyle(style))
        return;
    if (mpCurrent) {
        // The current idle joins the fade-ins so one loop fades everything out. From here the
        // instance has no current idle but stays active until mFadingOut empties.
        mFadingIn.push_back(mpCurrent);
        mpCurrent = nullptr;
    }
    std::vector<Ptr<PlaybackController>> fadingIn;
    fadingIn.swap(mFadingIn);
    for (Ptr<PlaybackController>& controller : fadingIn) {
        controller->FadeOut(FadeKind(style), time);
        controller->mFadeDoneCallbacks.Add(new FadeCallback(this, &IdleInstance::OnFadeOutDone));
        // The list keeps the controller referenced until OnFadeOutDone or DropEndedControllers
        // removes it.
        mFadingOut.push_back(controller);
    }
}

void IdleInstance::OnFadeOutDone(PlaybackController* controller) {
    if (!controller)
        return;
    controller->mFadeDoneCallbacks.RemoveForObject(this);
    // The search may find nothing, for instance when the controller was already dropped, and then
    // the list stays as it is.
    auto found = std::find_if(mFadingOut.begin(), mFadingOut.end(),
                              [controller](const Ptr<PlaybackController>& held) { return held.Get() == controller; });
    if (found != mFadingOut.end())
        mFadingOut.erase(found);
}

void IdleInstance::DropEndedControllers() {
    if (HasEnded(mpCurrent))
        Release(mpCurrent, false);
    for (std::vector<Ptr<PlaybackController>>* list : {&mFadingIn, &mFadingOut}) {
        for (auto it = list->begin(); it != list->end();) {
            if (HasEnded(*it)) {
                // A copy is taken before the erase, which would otherwise leave no pointer through
                // which to remove the callbacks. The erase returns the next element, so the loop
                // must not advance as well.
                Ptr<PlaybackController> ended = *it;
                it = list->erase(it);
                ended->mFadeDoneCallbacks.RemoveForObject(this);
            } else {
                ++it;
            }
        }
    }
}

// ---- IdleGroup ---------------------------------------------------------------------------------------

IdleGroup::~IdleGroup() {
    // The map is sorted by slot, so taking the front each time destroys slots 3, 1 and 2 in the
    // order 1, 2, 3.
    while (!mInstances.empty())
        mInstances.erase(mInstances.begin());
}

IdleInstance* IdleGroup::FindInstance(int32_t slot) const {
    auto found = mInstances.find(slot);
    return found == mInstances.end() ? nullptr : found->second.get();
}

IdleInstance* IdleGroup::GetInstance(int32_t slot) {
    IdleInstance* instance = FindInstance(slot);
    return instance ? instance : CreateInstance(slot);
}

IdleInstance* IdleGroup::CreateInstance(int32_t slot) {
    // Indexing adds an empty entry for a new slot, and an entry that exists but is null is filled
    // rather than refused.
    std::unique_ptr<IdleInstance>& entry = mInstances[slot];
    if (entry)
        return nullptr;
    entry = std::make_unique<IdleInstance>(slot);
    return entry.get();
}

bool IdleGroup::RemoveInstance(int32_t slot) {
    auto found = mInstances.find(slot);
    if (found == mInstances.end())
        return false;
    // The entry leaves before the instance dies: callbacks its kills run find no half-destroyed entry.
    std::unique_ptr<IdleInstance> instance = std::move(found->second);
    mInstances.erase(found);
    return true;
}

// Each instance resolves an unset style or default time from its own slot, so one call can give
// different fades.
void IdleGroup::StopAll(int32_t style, float time) {
    for (auto& [slot, instance] : mInstances) {
        if (instance)
            instance->StopIdle(style, time);
    }
}

int32_t IdleGroup::CountActive() const {
    int32_t count = 0;
    for (const auto& [slot, instance] : mInstances)
        count += instance && instance->IsActive() ? 1 : 0;
    return count;
}

void IdleGroup::DropEndedControllers() {
    for (auto& [slot, instance] : mInstances) {
        if (instance)
            instance->DropEndedControllers();
    }
}

int32_t IdleGroup::DropEndedControllersAndCountActive() {
    int32_t count = 0;
    for (auto& [slot, instance] : mInstances) {
        if (!instance)
            continue;
        instance->DropEndedControllers();
        count += instance->IsActive() ? 1 : 0;
    }
    return count;
}

// ---- IdleManager -------------------------------------------------------------------------------------

IdleManager& IdleManager::Get() { return gIdleManager; }

// Groups are removed while the manager's members are still whole, ahead of the map's own
// destruction.
IdleManager::~IdleManager() { RemoveAllGroups(); }

IdleGroup* IdleManager::FindGroup(const Symbol& key) const {
    auto found = mGroups.find(key);
    return found == mGroups.end() ? nullptr : found->second.get();
}

IdleGroup* IdleManager::CreateGroup(const Symbol& key) {
    std::unique_ptr<IdleGroup>& entry = mGroups[key];
    if (entry)
        return nullptr;
    entry = std::make_unique<IdleGroup>();
    return entry.get();
}

// CreateGroup cannot refuse here, because it is reached only when the lookup gave null.
IdleGroup* IdleManager::GetGroup(const Symbol& key, bool create) {
    IdleGroup* group = FindGroup(key);
    return group || !create ? group : CreateGroup(key);
}

bool IdleManager::RemoveGroup(const Symbol& key) {
    auto found = mGroups.find(key);
    if (found == mGroups.end())
        return false;
    // As with instances, the group is taken out of the map first and dies on return, when lookups
    // by its key already find nothing.
    std::unique_ptr<IdleGroup> group = std::move(found->second);
    mGroups.erase(found);
    return true;
}

void IdleManager::RemoveAllGroups() {
    // The key passed lives inside the entry being removed, so RemoveGroup must not read it after
    // its erase.
    while (!mGroups.empty())
        RemoveGroup(mGroups.begin()->first);
}

// A group that was created but has played nothing is discarded here too, so a pointer from
// GetGroup or CreateGroup should not be kept across frames unless an idle is active in it. An
// active group keeps its inactive instances.
void IdleManager::Update() {
    std::vector<Symbol> inactive;
    for (auto& [key, group] : mGroups) {
        // Keys are collected first because erasing during the walk would invalidate the loop's
        // iterator.
        if (!group || group->DropEndedControllersAndCountActive() == 0)
            inactive.push_back(key);
    }
    for (const Symbol& key : inactive)
        RemoveGroup(key);
}
