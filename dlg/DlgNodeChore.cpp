/*
 * Runs the dialog nodes that play a chore or an idle. A chore instance moves from not started to
 * running to done over several updates: the shared player part gates the update, watches the
 * crossfade and the end, and Update starts the chore when UpdateBeforeStart returns true. The
 * player keeps one counted PlaybackController from the start until it ends, is cleaned up,
 * replaced or destroyed. An idle instance hands its idle to a slot of the run's idle group and is
 * done in the same update. The end of the code describes both nodes' fields for reflection.
 */
#include "dlg/DlgNodeChore.h"

#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/IdleManager.h"
#include "dlg/Dlg.h"
#include "dlg/DlgMeta_local.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

constexpr int32_t kFadeKindLinear = 0;
// Used for an idle whose node does not override the value, and for stopping a run's idles.
constexpr int32_t kDefaultTransitionStyle = 1;
constexpr float kDefaultTransitionTime = -1.0f;

} // namespace

// ---- Chore player ---------------------------------------------------------------------------------

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer() { ReleaseController(); }

// Drops the earlier controller first, so the player holds at most one reference. The caller gets a
// plain pointer; the counted reference stays with the player.
PlaybackController* DlgNodeInstanceChorePlayer::MakeController() {
    ReleaseController();
    mpController = new PlaybackController();
    if (mpController)
        ++mpController->mRefCount;
    return mpController;
}

// The member is cleared before the count drops, so it never names a controller the player no
// longer holds. Calling this with none held does nothing.
void DlgNodeInstanceChorePlayer::ReleaseController() {
    if (PlaybackController* controller = mpController) {
        mpController = nullptr;
        --controller->mRefCount;
    }
}

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController)
        mpController->Pause();
}

// Plays only a controller that is flagged paused, so resuming does not restart one in any other
// state.
void DlgNodeInstanceChorePlayer::Resume() {
    if (mpController && (mpController->mFlags & PlaybackController::ePaused))
        mpController->Play();
}

// A controller that has not ended is stopped and killed before its reference goes; one that has
// ended is just released. The destructor, by contrast, only releases.
void DlgNodeInstanceChorePlayer::Cleanup() {
    PlaybackController* controller = mpController;
    if (!controller)
        return;
    if (!(controller->mFlags & PlaybackController::eEnded)) {
        controller->Stop();
        controller->Kill();
    }
    ReleaseController();
}

// Takes the crossfade time from the "Chore Crossfade" track of agents whose names end in ".scene".
// Each key overwrites the last, so keys at 2.0 and 7.5 leave 7.5, and a later matching agent
// replaces that again.
void DlgNodeInstanceChorePlayer::SetupCrossfade() {
    Handle<Chore> handle = GetChoreHandle();
    Chore* chore = handle.Get();
    if (!chore)
        return;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* agent = chore->GetAgent(i);
        if (!agent || !agent->mAgentName.EndsWith(String(".scene")))
            continue;
        DCArray<int32_t> found;
        if (!chore->FindResourcesByName(agent->mAgentName, found))
            continue;
        ChoreResource* resource = chore->GetResource(found[0]);
        // The cast gives null when the value is missing or is not a bool track, and the agent is
        // then skipped.
        auto* track =
            resource ? dynamic_cast<KeyframedValue<bool>*>(resource->FindValue(Symbol("Chore Crossfade"))) : nullptr;
        if (!track)
            continue;
        for (const auto& key : track->mSamples)
            mCrossfadeTime = key.mTime;
    }
}

// Once playback reaches the crossfade time, the node is marked done while its chore still plays,
// so the dialog can move on during the fade. The fade fills what remains: with length 10 and time
// 7.6, it lasts 2.4. Zeroing the time keeps this from firing twice; zero or less means no
// crossfade.
void DlgNodeInstanceChorePlayer::UpdateCrossfade() {
    PlaybackController* controller = mpController;
    if (!(mCrossfadeTime > 0.0f) || !controller || controller->GetTime() < mCrossfadeTime)
        return;
    mCrossfadeTime = 0.0f;
    mState = eDone;
    controller->SetPriority(controller->GetPriority() + 1);
    controller->FadeOut(kFadeKindLinear, controller->GetLength() - controller->GetTime());
}

// ---- Chore node -----------------------------------------------------------------------------------

Ptr<DlgNodeInstance> DlgNodeChore::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceChore(parent, dlg, this));
    instance->Reset();
    return instance;
}

// True only on the update that finds the node not started; on false the caller returns mState as
// it stands. While running, the crossfade is handled before the end check, and that check still
// releases an ended controller even if the crossfade has just set the state to done.
bool DlgNodeInstanceChorePlayer::UpdateBeforeStart() {
    if (!BeginUpdate() || FinishAsEvaluation())
        return false;
    if (mState == eRunning) {
        UpdateCrossfade();
        if (mpController && (mpController->mFlags & PlaybackController::eEnded)) {
            Cleanup();
            mState = eDone;
        }
        return false;
    }
    if (mState != eNotStarted)
        return false;
    CountExecution();
    // Done is set before the start is tried, so a missing node, chore or controller leaves the
    // node finished, and counted as executed, rather than stuck. Update sets running once the
    // chore has started.
    mState = eDone;
    return true;
}

void DlgNodeInstanceChore::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitChore(this);
}

Handle<Chore> DlgNodeInstanceChore::GetChoreHandle() const {
    auto* node = static_cast<DlgNodeChore*>(mpNode.Get());
    return node ? node->mChore : Handle<Chore>();
}

int32_t DlgNodeInstanceChore::Update() {
    if (!UpdateBeforeStart())
        return mState;
    auto* node = static_cast<DlgNodeChore*>(mpNode.Get());
    Handle<Chore> handle = GetChoreHandle();
    Chore* chore = handle.Get();
    if (!node || !chore)
        return mState;
    // Zero means no fade: either the chore lacks the flag or the default fade time is itself zero.
    // Playback then begins with Play instead of FadeIn.
    const float fade = chore->mFlags.Test(DlgNodeChore::kChoreFlagFadeIn) ? Chore::GetDefaultFadeTime() : 0.0f;
    PlaybackController* controller = nullptr;
    {
        DlgChoreStartScope starting(miUniqueID);
        controller = MakeController();
        if (controller)
            chore->CreateInstance(node->mPriority, nullptr, controller);
    }
    if (!controller)
        return mState;
    // The flag is set or cleared explicitly, so the node's setting wins over whatever the
    // controller held after the chore instance was created.
    if (node->mLooping)
        controller->mFlags |= PlaybackController::eLooping;
    else
        controller->mFlags &= ~uint32_t(PlaybackController::eLooping);
    if (fade > 0.0f)
        controller->FadeIn(kFadeKindLinear, fade);
    else
        controller->Play();
    SetupCrossfade();
    return mState = eRunning;
}

// ---- Idle node ------------------------------------------------------------------------------------

void DlgNodeIdle::StopIdlesOfRun(const DlgContext& run) {
    // A run without an idle group has nothing to stop.
    if (IdleGroup* group = IdleManager::Get().GetGroup(run.GetContextSymbol(), false))
        group->StopAll(kDefaultTransitionStyle, kDefaultTransitionTime);
}

Ptr<DlgNodeInstance> DlgNodeIdle::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceIdle(parent, dlg, this));
    instance->Reset();
    return instance;
}

void DlgNodeInstanceIdle::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitIdle(this);
}

// Never reports running: the idle is started and the node is done at once, without waiting for the
// transition. A missing node, group or slot plays nothing, but the execution is still counted and
// the node still completes.
int32_t DlgNodeInstanceIdle::Update() {
    if (!BeginUpdate() || FinishAsEvaluation())
        return mState;
    if (mState == eNotStarted) {
        CountExecution();
        auto* node = static_cast<DlgNodeIdle*>(mpNode.Get());
        IdleGroup* group = node ? IdleManager::Get().GetGroup(GetContextSymbol(), true) : nullptr;
        if (IdleInstance* slot = group ? group->GetInstance(node->mIdleSlot) : nullptr) {
            // Style and time are overridden independently, so a node may set its own time and keep
            // the default style.
            const int32_t style = node->mOverrideOptionStyle == DlgNodeIdle::eOverride ? node->mTransitionStyleOverride
                                                                                       : kDefaultTransitionStyle;
            const float time = node->mOverrideOptionTime == DlgNodeIdle::eOverride ? node->mTransitionTimeOverride
                                                                                   : kDefaultTransitionTime;
            slot->PlayIdle(node->mhIdle, style, time);
        }
    }
    return mState = eDone;
}

// ---- Descriptions ---------------------------------------------------------------------------------

TypeDescription* DlgNodeChore::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeChore>(); }
TypeDescription* DlgNodeIdle::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeIdle>(); }

// Built on the first call and returned as is afterwards. The member descriptions are static so
// that they live as long as the description they are added to.
TypeDescription* TypeDescriptionGetter<DlgNodeChore>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeChore> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeChore>);
    static MemberDescription sChore, sPriority, sLooping, sBase;
    QV_META_MEMBER(builder, sChore, DlgNodeChore, mChore);
    QV_META_MEMBER(builder, sPriority, DlgNodeChore, mPriority);
    QV_META_MEMBER(builder, sLooping, DlgNodeChore, mLooping);
    QV_META_BASE(builder, sBase, DlgNodeChore, DlgNode);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeIdle>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeIdle> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeIdle>);
    static MemberDescription sBase, sIdle, sOptionTime, sOptionStyle, sTime, sStyle, sSlot;
    QV_META_BASE(builder, sBase, DlgNodeIdle, DlgNode);
    QV_META_MEMBER(builder, sIdle, DlgNodeIdle, mhIdle);
    QV_META_MEMBER(builder, sOptionTime, DlgNodeIdle, mOverrideOptionTime);
    QV_META_MEMBER(builder, sOptionStyle, DlgNodeIdle, mOverrideOptionStyle);
    QV_META_MEMBER(builder, sTime, DlgNodeIdle, mTransitionTimeOverride);
    QV_META_MEMBER(builder, sStyle, DlgNodeIdle, mTransitionStyleOverride);
    QV_META_MEMBER(builder, sSlot, DlgNodeIdle, mIdleSlot);
    return builder.Get();
}
