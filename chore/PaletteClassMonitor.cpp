// Palette class statuses and their monitor.
#include "chore/PaletteClassMonitor.h"

#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Style.h"
#include "chore/Chore.h"
#include "chore/StyleGuide.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"

#include <algorithm>
#include <cmath>

namespace {

using StatusArray = std::vector<std::unique_ptr<PaletteClassStatus>>;
using StatusMap = std::map<String, StatusArray>;
using EndCallback = MethodOptimizedImpl<PaletteClassStatus, void(PlaybackController*)>;
using FinishedCallback = MethodOptimizedImpl<PaletteClassStatus, void(PaletteClassStatus*)>;

// One map per idle kind 1..4.
StatusMap gStatusMaps[PaletteClassMonitor::kLastKind];
// Set when a status finishes; the purge walks the maps only then.
bool gPurgePending = false;
// Its Update runs PurgeDone, so a finished status is normally deleted from there and not inside
// the callback that finished it. Being defined after the maps, the monitor is destroyed before
// them at exit.
PaletteClassMonitor gMonitor;

const Symbol kTransitionTime("Style Idle Transition Time");
const Symbol kInTimeOverride("Style Idle Transition In Time Override");
const Symbol kOutTimeOverride("Style Idle Transition Out Time Override");
const Symbol kTalkingIdle("Talking Idle");
const Symbol kMumbleMouth("Mumble Mouth Animation");
const Symbol kStyleIdleKeys[5] = {Symbol("Style Idle"), Symbol("Style Idle2"), Symbol("Style Idle3"),
                                  Symbol("Style Idle4"), Symbol("Style Idle5")};
const Symbol kStyleGuideKeys[5] = {Symbol("Style Guide"), Symbol("Style Guide2"), Symbol("Style Guide3"),
                                   Symbol("Style Guide4"), Symbol("Style Guide5")};

// Times use -1 for "not given", compared with a tolerance: -1 matches, 0 and -2 do not. NaN would
// not match either, so PreferenceTime has to turn non-finite values into -1 first.
bool IsMinusOne(float t) { return std::fabs(t + 1.0f) <= 0.000001f; }

// Kinds count from 1 and the array from 0: kind 1 gives element 0, kind 4 gives element 3, and 0
// or 5 gives null.
StatusMap* MapOf(int32_t kind) {
    return kind >= PaletteClassMonitor::kFirstKind && kind <= PaletteClassMonitor::kLastKind ? &gStatusMaps[kind - 1]
                                                                                             : nullptr;
}

// A float preference (searching parents); -1 when absent or not finite.
float PreferenceTime(const Symbol& key) {
    float value = -1.0f;
    PropertySet* prefs = GameEngine::GetPreferences().Get();
    if (!prefs || !prefs->GetKeyValue(key, value) || !std::isfinite(value))
        return -1.0f;
    return value;
}

// The agent's statuses of a kind, for writing; null when none were made. Map entries are never
// erased, so the answer stays valid while statuses start, stop and finish.
StatusArray* FindStatusesForWrite(StatusMap* map, const String& agentName) {
    if (!map)
        return nullptr;
    auto found = map->find(agentName);
    return found == map->end() ? nullptr : &found->second;
}

// The last entry counts as current even when it is already eFinished and only waits for the purge,
// so a caller that cares must look at mState. The array keeps ownership.
PaletteClassStatus* CurrentOf(const StatusArray* statuses) {
    return statuses && !statuses->empty() ? statuses->back().get() : nullptr;
}

Agent* FindAgentNamed(const String& name) { return Agent::FindAgent(Symbol(name.c_str())); }

// The group a request names: -1 the default group; null when the class holds no such group.
ActingPaletteGroup* RequestedGroup(ActingPaletteClass* paletteClass, int32_t groupID) {
    return groupID == -1 ? paletteClass->GetDefaultPaletteGroup() : paletteClass->FindPaletteGroupByID(groupID);
}

} // namespace

// Slots count from 1 and are clamped, not rejected: 0 gives the first key and 9 the fifth.
const Symbol& GetStyleIdleKey(int32_t slot) { return kStyleIdleKeys[std::clamp(slot, 1, 5) - 1]; }
const Symbol& GetStyleGuideKey(int32_t slot) { return kStyleGuideKeys[std::clamp(slot, 1, 5) - 1]; }

// ---- PaletteClassStatus ------------------------------------------------------------------------------

PaletteClassStatus::~PaletteClassStatus() {
    // Followers are told while this status is still whole, so that their OnPreviousFinished drops
    // the mpPrevious pointer that would otherwise dangle. Release then takes this status off its
    // predecessor's and its controller's lists, so that neither calls a deleted object.
    mFinishedCallbacks.Call(this, GetTypeDescription<PaletteClassStatus>());
    Release();
    mFinishedCallbacks.Clear();
}

ActingPaletteGroup* PaletteClassStatus::GetGroup() const {
    return mpPaletteClass ? mpPaletteClass->FindPaletteGroupByID(mPaletteGroupID) : nullptr;
}

void PaletteClassStatus::UnhookController() {
    if (!mpController)
        return;
    // The probe is a temporary with the same object and method as the callback Start added; it
    // serves only to identify that one for removal.
    EndCallback probe(this, &PaletteClassStatus::OnControllerEnd);
    mpController->mEndCallbacks.Remove(&probe);
}

float PaletteClassStatus::ChooseStartTime() const {
    // The in-time override counts only when nothing is being replaced. With a predecessor, or
    // without an override, the time comes from the outgoing and incoming groups, either of which
    // may be null.
    float t = mpPrevious ? -1.0f : PreferenceTime(kInTimeOverride);
    if (IsMinusOne(t))
        t = ActingPaletteGroup::ChooseTransitionTime(mpPrevious ? mpPrevious->GetGroup() : nullptr, GetGroup());
    if (mpPaletteClass && mpPaletteClass->mInstantChange)
        t = 0.0f;
    // Keeps the fade time above zero: an instant change, or an override of -2, becomes 0.00001,
    // while 0.3 stays 0.3.
    return std::max(t, 0.00001f);
}

// The new idle continues at the same fraction of its cycle as the one it replaces. Done before the
// fade starts: a smooth fade is timed from the driving time at its start, so a later jump of the
// time would shorten it.
void PaletteClassStatus::SyncToPrevious(PlaybackController* controller) const {
    PlaybackController* previous = mpPrevious ? mpPrevious->mpController : nullptr;
    if (!previous)
        return;
    // The plain time is copied first and stands when the previous length is zero, where no
    // fraction can be formed. Otherwise the fraction replaces it: 1.5 into a cycle of 2 gives
    // 0.75, whatever the new cycle's length.
    controller->SetTime(previous->mDrivingTime);
    if (previous->GetLength() > 0.0f)
        controller->SetTimePercent(previous->mDrivingTime / previous->GetLength());
}

// The controller locks the style guide's record for its life (a handle without record locks nothing).
PlaybackController* PaletteClassStatus::PlayAnimation(Agent* agent, Animation* animation, int32_t fadeKind,
                                                      float time) {
    if (!agent) {
        ConsoleReport(kConsoleLevelError, nullptr, "style idle: no agent \"%s\"", mAgentName.c_str());
        return nullptr;
    }
    AnimationManager* manager = AnimationManager::GetForAgent(agent, true);
    if (!manager)
        return nullptr;
    auto* controller = new PlaybackController();
    // This count belongs to the status: Start keeps the returned controller in mpController, and
    // Release or a restart gives the count back.
    ++controller->mRefCount;
    if (HandleObjectInfo* record = mhStyleGuide.GetHandleObjectInfo())
        controller->AddLockedResource(record);
    // The length goes in before SyncToPrevious, which places the controller at a fraction of its
    // cycle.
    controller->SetLength(animation->mLength);
    controller->SetPriority(mPriority);
    manager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->SetName(animation->mName);
    SyncToPrevious(controller);
    controller->Play();
    controller->FadeIn(fadeKind, time);
    controller->mFlags |= PlaybackController::eLooping;
    return controller;
}

// "default" in any of its three spellings plays on the status's agent; the chore plays even without it.
PlaybackController* PaletteClassStatus::PlayChore(Agent* agent, Chore* chore, int32_t fadeKind, float time) {
    Map<String, String> remap;
    if (agent) {
        for (const char* name : {"default", "Default", "DEFAULT"})
            remap[String(name)] = agent->GetName();
    }
    auto* controller = new PlaybackController();
    ++controller->mRefCount;
    if (HandleObjectInfo* record = mhStyleGuide.GetHandleObjectInfo())
        controller->AddLockedResource(record);
    // The instance is built on the controller before the time is synced and playback starts. The
    // priority is passed in here, where PlayAnimation sets it on the controller itself.
    chore->CreateInstance(mPriority, &remap, controller);
    SyncToPrevious(controller);
    controller->Play();
    controller->FadeIn(fadeKind, time);
    controller->mFlags |= PlaybackController::eLooping;
    return controller;
}

// The group's talking idle (an empty pair without a group) and, when it resolves, its mumble mouth.
void PaletteClassStatus::HandToAgent(Agent* agent, ActingPaletteGroup* group) {
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    if (!props)
        return;
    if (group) {
        props->SetKeyValue(kTalkingIdle, group->mTalkingIdle);
        // The mumble mouth key is written only for a value that resolves; otherwise the agent
        // keeps whatever the key held before.
        if (group->mMumbleMouth.IsValid())
            props->SetKeyValue(kMumbleMouth, group->mMumbleMouth);
    } else {
        props->SetKeyValue(kTalkingIdle, AnimOrChore());
    }
}

void PaletteClassStatus::Start() {
    // Start acts only on a pending status, so a restart must first set the state back to
    // eStartPending.
    if (mState != eStartPending)
        return;
    const float t = ChooseStartTime();
    if (mpPrevious) {
        // Removing before adding keeps a single registration when the same status is started a
        // second time.
        FinishedCallback probe(this, &PaletteClassStatus::OnPreviousFinished);
        mpPrevious->mFinishedCallbacks.Remove(&probe);
        mpPrevious->mFinishedCallbacks.Add(new FinishedCallback(this, &PaletteClassStatus::OnPreviousFinished));
    }
    if (mpController) {
        // The old controller is unhooked before its count is dropped; otherwise its end would call
        // OnControllerEnd and release the status that is just being restarted.
        UnhookController();
        PlaybackController* old = mpController;
        mpController = nullptr;
        --old->mRefCount;
    }
    ActingPaletteGroup* group = GetGroup();
    const int32_t fadeKind = group && group->IsEaseInOut() ? 1 : 0;
    // An explicit resource wins over the group's idle. A class status leaves mResource at its
    // default and so reaches the group; a resource status has no class, hence no group, and fades
    // with kind 0.
    const AnimOrChore* resource = !mResource.GetName().empty() ? &mResource : group ? &group->mIdle : nullptr;
    Agent* agent = FindAgentNamed(mAgentName);
    PlaybackController* controller = nullptr;
    if (resource) {
        if (Animation* animation = resource->GetAnimation())
            controller = PlayAnimation(agent, animation, fadeKind, t);
        else if (Chore* chore = resource->mhChore.Get())
            controller = PlayChore(agent, chore, fadeKind, t);
    }
    mpController = controller;
    if (controller) {
        controller->mEndCallbacks.Add(new EndCallback(this, &PaletteClassStatus::OnControllerEnd));
        mState = eFadingIn;
    }
    HandToAgent(agent, group);
    // Nothing could be played, so no fade-in will ever reach full contribution and let Update stop
    // the predecessor. That is done here instead, and the status counts as active without a
    // controller.
    if (mState != eFadingIn) {
        if (mpPrevious)
            mpPrevious->Stop(0.01f);
        mState = eActive;
    }
}

void PaletteClassStatus::Update() {
    // A pending status starts and then falls into the checks below within the same call, so its
    // fade is already tested once.
    if (mState == eStartPending)
        Start();
    if (mState == eFadingOut) {
        if (mpController && std::fabs(mpController->mEffectiveContribution) <= 0.000001f)
            Finish();
    } else if (mState == eFadingIn) {
        const float c = mpController ? mpController->mEffectiveContribution : 0.0f;
        // The predecessor keeps playing underneath until the new controller contributes fully,
        // give or take 0.000001. Only then is it stopped, with a short fade of 0.01, so the pose
        // has no gap.
        if (c >= 0.999999f && c <= 1.000001f) {
            if (mpPrevious)
                mpPrevious->Stop(0.01f);
            mState = eActive;
        }
    }
}

void PaletteClassStatus::Stop(float seconds) {
    // Only a status that is fading in or active gets a fade-out. One that is pending, already
    // fading out or without a controller goes straight to Finish, so a second Stop cuts a running
    // fade-out short.
    if (mpController && (mState == eFadingIn || mState == eActive)) {
        // StopCurrent passes -1 when no out-time override is set, and the group then chooses the
        // time for a change to nothing.
        if (IsMinusOne(seconds))
            seconds = ActingPaletteGroup::ChooseTransitionTime(GetGroup(), nullptr);
        if (seconds > 0.0f) {
            mpController->FadeOut(0, seconds);
            // A fade-out from no contribution ends the controller at once; its end released us.
            if (mpController)
                mState = eFadingOut;
            return;
        }
        // For a time of zero or less the controller is ended here. It is unhooked first, since its
        // end would otherwise run Release through OnControllerEnd, clearing this status before
        // Finish has stopped the predecessor.
        UnhookController();
        mpController->Stop();
        mpController->End();
    }
    Finish();
}

void PaletteClassStatus::Finish() {
    // Stopping the predecessor carries down the chain: if it finishes at once it stops its own
    // predecessor in turn, and its callback clears mpPrevious here.
    if (mpPrevious)
        mpPrevious->Stop(0.01f);
    mState = eActive;
    // Followers are called before Release, while this status still has its class and controller.
    mFinishedCallbacks.Call(this, GetTypeDescription<PaletteClassStatus>());
    Release();
}

void PaletteClassStatus::Release() {
    // Leaving the predecessor's list keeps it from calling this status later. Both pointers are
    // cleared as they are given up, so a repeated Release does not return the controller's count
    // twice.
    if (mpPrevious) {
        FinishedCallback probe(this, &PaletteClassStatus::OnPreviousFinished);
        mpPrevious->mFinishedCallbacks.Remove(&probe);
        mpPrevious = nullptr;
    }
    if (mpController) {
        UnhookController();
        PlaybackController* controller = mpController;
        mpController = nullptr;
        --controller->mRefCount;
    }
    // The object is only marked, not deleted, because Release can run inside the controller's own
    // end callback. PurgeDone deletes it later.
    mState = eFinished;
    gPurgePending = true;
    // With the class gone GetGroup answers null, and neither RequestPaletteClass nor
    // DeleteStatusesOfClass matches this status any more.
    mpPaletteClass = nullptr;
}

// This path does not call the finished callbacks; followers hear of it from the destructor, once
// the purge deletes the status.
void PaletteClassStatus::OnControllerEnd(PlaybackController*) { Release(); }

void PaletteClassStatus::OnPreviousFinished(PaletteClassStatus* previous) {
    // With nothing left underneath, the raised priority is no longer needed. Falling back keeps
    // priorities from climbing with each change: -600, then -599 during the fade, then -600 again.
    mPriority = kBasePriority;
    if (mpController)
        mpController->SetPriority(kBasePriority);
    if (previous) {
        FinishedCallback probe(this, &PaletteClassStatus::OnPreviousFinished);
        previous->mFinishedCallbacks.Remove(&probe);
    }
    mpPrevious = nullptr;
}

// ---- PaletteClassMonitor ----------------------------------------------------------------------------

void PaletteClassMonitor::Update() { PurgeDone(); }

const StatusArray* PaletteClassMonitor::FindStatuses(int32_t kind, const String& agentName) {
    StatusMap* map = MapOf(kind);
    if (!map)
        return nullptr;
    // Uses find, not the index operator, so that a query adds no entry. Since entries outlive
    // their statuses, the answer can also be an array that is empty.
    auto found = map->find(agentName);
    return found == map->end() ? nullptr : &found->second;
}

bool PaletteClassMonitor::GetCurrentStatus(int32_t kind, const String& agentName, PaletteClassStatus*& status) {
    const StatusArray* statuses = FindStatuses(kind, agentName);
    status = statuses && !statuses->empty() ? statuses->back().get() : nullptr;
    return status != nullptr;
}

// Finished statuses that the purge has not yet deleted are counted too.
int32_t PaletteClassMonitor::CountStatuses() {
    int32_t count = 0;
    for (StatusMap& map : gStatusMaps) {
        for (auto& [key, statuses] : map)
            count += int32_t(statuses.size());
    }
    return count;
}

PaletteClassStatus* PaletteClassMonitor::AppendStatus(int32_t kind, const String& agentName, StatusArray* statuses,
                                                      PaletteClassStatus* current, int32_t ownerID) {
    auto status = std::make_unique<PaletteClassStatus>();
    status->mAgentName = agentName;
    // A finished predecessor is ignored, so the new status starts at the base priority and fades
    // in as if nothing had played. Over a live one at -600 it gets -599.
    status->mpPrevious = current && current->mState != PaletteClassStatus::eFinished ? current : nullptr;
    status->mOwnerID = ownerID;
    status->mState = PaletteClassStatus::eStartPending;
    status->mPriority = status->mpPrevious ? status->mpPrevious->mPriority + 1 : PaletteClassStatus::kBasePriority;
    // The raw pointer stays good after the move into the array: growing the array moves the owning
    // pointers, not the statuses, which also keeps mpPrevious valid.
    PaletteClassStatus* made = status.get();
    (statuses ? *statuses : (*MapOf(kind))[agentName]).push_back(std::move(status));
    return made;
}

void PaletteClassMonitor::StopCurrent(PaletteClassStatus* current) {
    if (current)
        current->Stop(PreferenceTime(kOutTimeOverride));
}

bool PaletteClassMonitor::RequestPaletteClass(int32_t kind, const String& agentName, const Handle<StyleGuide>& guide,
                                              ActingPaletteClass* paletteClass, int32_t groupID, int32_t ownerID) {
    StatusMap* map = MapOf(kind);
    if (!map)
        return false;
    StatusArray* statuses = FindStatusesForWrite(map, agentName);
    PaletteClassStatus* current = CurrentOf(statuses);
    if (!paletteClass) {
        StopCurrent(current);
        return true;
    }
    ActingPaletteGroup* group = RequestedGroup(paletteClass, groupID);
    if (!group)
        return false;
    // Replaces -1 by the real id, so that asking for the default group matches a status already
    // playing it by number. GetGroup later looks up the same id.
    groupID = group->GetUniqueID();
    if (current && current->mStatusKind == PaletteClassStatus::eKindClass && current->mpPaletteClass == paletteClass &&
        current->mPaletteGroupID == groupID) {
        if (current->mState != PaletteClassStatus::eFadingOut && current->mState != PaletteClassStatus::eFinished)
            return false;
        current->mState = PaletteClassStatus::eStartPending;
        current->Start();
    }
    PaletteClassStatus* status = AppendStatus(kind, agentName, statuses, current, ownerID);
    // These fields must be filled before Update, which starts the status at once and reads class,
    // group and guide while doing so.
    status->mpPaletteClass = paletteClass;
    status->mPaletteGroupID = groupID;
    status->mhStyleGuide = guide;
    status->mStatusKind = PaletteClassStatus::eKindClass;
    status->Update();
    return true;
}

bool PaletteClassMonitor::RequestResource(int32_t kind, const String& agentName, const AnimOrChore& resource,
                                          int32_t ownerID) {
    StatusMap* map = MapOf(kind);
    if (!map)
        return false;
    StatusArray* statuses = FindStatusesForWrite(map, agentName);
    PaletteClassStatus* current = CurrentOf(statuses);
    // Kept as it stands: refused when exactly one of the two resolves.
    if (current && current->mStatusKind == PaletteClassStatus::eKindResource && !current->mResource.GetName().empty() &&
        current->mResource.IsValid() != resource.IsValid())
        return false;
    // Unlike a class request, naming the resource that is already playing is not refused here; it
    // appends another status that fades in over the first.
    if (resource.GetName().empty()) {
        StopCurrent(current);
        return true;
    }
    PaletteClassStatus* status = AppendStatus(kind, agentName, statuses, current, ownerID);
    status->mResource = resource;
    status->mStatusKind = PaletteClassStatus::eKindResource;
    status->Update();
    return true;
}

void PaletteClassMonitor::ClearStyleKeys(PropertySet* set) {
    if (!set)
        return;
    for (int32_t slot = 0; slot < 5; ++slot) {
        // The keys stay in the set with empty values. All five slots are covered, including the
        // fifth, for which the monitor holds no statuses.
        set->SetKeyValue(kStyleIdleKeys[slot], String());
        set->SetKeyValue(kStyleGuideKeys[slot], String());
    }
}

// A key that the actor map does not list names the agent itself.
void PaletteClassMonitor::StopOwner(int32_t ownerID) {
    for (StatusMap& map : gStatusMaps) {
        for (auto& [key, statuses] : map) {
            bool matched = false;
            for (size_t i = 0; i < statuses.size(); ++i) {
                PaletteClassStatus* status = statuses[i].get();
                if (status->mOwnerID != ownerID)
                    continue;
                matched = true;
                // Stop begins the usual fade, but Finish follows directly and releases the status,
                // so an ended dialog's statuses are all finished when this loop is done.
                status->Stop(-1.0f);
                status->Finish();
            }
            if (!matched)
                continue;
            String agentName = ActorAgentMapper::ActorToAgent(key);
            Agent* agent = FindAgentNamed(agentName.empty() ? key : agentName);
            if (PropertySet* props = agent ? agent->GetProps() : nullptr) {
                Style::SetStyleIdlesOn(props, false);
                ClearStyleKeys(props);
            }
        }
    }
    // Deletion waits until all arrays have been walked, so no entry disappears while the loops
    // above still index into them.
    PurgeDone();
}

void PaletteClassMonitor::PurgeDone() {
    if (!gPurgePending)
        return;
    // Cleared before the walk, so that a status finishing meanwhile is caught next time. Deleting
    // a status sets the flag again through Release, so a purge that deleted something is followed
    // by one more walk.
    gPurgePending = false;
    for (StatusMap& map : gStatusMaps) {
        for (auto& [key, statuses] : map) {
            // Holds the finished statuses until this array has been walked. Their destructors call
            // into followers, which should not happen halfway through the erasing.
            StatusArray done;
            for (auto it = statuses.begin(); it != statuses.end();) {
                if ((*it)->mState == PaletteClassStatus::eFinished) {
                    done.push_back(std::move(*it));
                    it = statuses.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

void PaletteClassMonitor::ResetAll() {
    for (StatusMap& map : gStatusMaps) {
        for (auto& [key, statuses] : map) {
            StatusArray gone;
            // The swap leaves the agent's array empty before any destructor runs. The order of
            // destruction does not matter: a dying predecessor clears its follower's pointer, and
            // a dying follower leaves its predecessor's list.
            gone.swap(statuses);
            gone.clear();
        }
    }
}

// Statuses hold the class uncounted, so they must go before it does. They are destroyed without a
// fade, and followers playing another class survive with mpPrevious cleared.
void PaletteClassMonitor::DeleteStatusesOfClass(ActingPaletteClass* paletteClass) {
    if (!paletteClass)
        return;
    for (StatusMap& map : gStatusMaps) {
        for (auto& [key, statuses] : map) {
            StatusArray gone;
            for (auto it = statuses.begin(); it != statuses.end();) {
                if ((*it)->mpPaletteClass == paletteClass) {
                    gone.push_back(std::move(*it));
                    it = statuses.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

// Built on first use and without members; it describes the argument that the finished callbacks
// receive.
TypeDescription* TypeDescriptionGetter<PaletteClassStatus>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PaletteClassStatus> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PaletteClassStatus*>::Get() { return GetTypeDescription<PaletteClassStatus>(); }
