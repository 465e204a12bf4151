/*
 * Keeps the live subtitles in one global list and tells callbacks when a line starts and stops
 * being heard. Display ties a subtitle to a controller and to a language record of the older or
 * newer kind; Update compares the controller's contribution with the last one seen and fires the
 * create, destroy and sequence callbacks on a change. EndDisplay undoes the tie when the
 * controller ends, on a repeated Display and in the destructor. Callbacks receive an id, which
 * FindByID resolves, and may destroy the subtitle, so EndDisplay and FireTransition test a weak
 * reference before they go on.
 */
#include "language/Subtitle.h"

#include "animation/PlaybackController.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "language/DialogLinks.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/TextMarkup.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/RenderSceneServices.h"
#include "scene/Agent.h"
#include "script/DialogServices.h"

#include <climits>
#include <vector>

namespace {

using EndCallback = MethodOptimizedImpl<Subtitle, void(PlaybackController*)>;

constinit Subtitle::List gSubtitles;
// Where the next search for an id starts. The count returns to 1 after INT_MAX, so NextID still
// checks the live subtitles.
int32_t gNextID = 1;

// State shared by the subtitles. mActiveSequences holds names, not counts: two subtitles with the
// same sequence name share one entry, and the first to end the sequence removes it.
struct CallbackLists {
    CallbackList mCreate;
    CallbackList mDestroy;
    CallbackList mBeginSequence;
    CallbackList mEndSequence;
    Set<String> mActiveSequences;
};

// Never destroyed: script callbacks may still be listed when the process ends.
CallbackLists& Lists() {
    static auto* sLists = new CallbackLists();
    return *sLists;
}

void Call(CallbackList& list, int32_t id) { list.Call(&id, GetTypeDescription<int32_t>()); }

// The flag is read from the root controller, not the line's own, so one setting covers every line
// playing below that root. Without a controller the answer is false.
bool RootShowsSilentLines(PlaybackController* controller) {
    if (!controller)
        return false;
    Ptr<PlaybackController> root = controller->GetRoot();
    return root && (root->mFlags & PlaybackController::eShowSilentSubtitles) != 0;
}

// Showing silent lines lifts only the silent flag: a line that also has kFlagHideSubtitles stays
// hidden.
bool HiddenByFlags(uint32_t flags, bool showSilent) {
    const uint32_t hiding =
        showSilent ? LanguageRes::kFlagHideSubtitles : (LanguageRes::kFlagHideSubtitles | LanguageRes::kFlagIsSilent);
    return (flags & hiding) != 0;
}

} // namespace

// The id is chosen before the subtitle enters the list, so the search does not meet this object
// with its mID still unset.
Subtitle::Subtitle() : mID(NextID()) { gSubtitles.PushBack(this); }

// EndDisplay comes first because it may fire callbacks: until then the subtitle must be in the
// list for FindByID, and its record handles must be set for HasText and IsHidden.
Subtitle::~Subtitle() {
    EndDisplay();
    gSubtitles.Remove(this);
    mhLanguageResource.ReleaseLock();
    mhLanguageRes.ReleaseLock();
    mpController.Release();
    mpDisplayAgent.Reset();
}

// Each clash moves to the next number and restarts the scan, since the new value may belong to a
// subtitle already passed. With 5 and 6 live and gNextID 5, the result is 7 and gNextID becomes 8.
int32_t Subtitle::NextID() {
    int32_t value = gNextID;
    for (bool taken = true; taken;) {
        taken = false;
        for (Subtitle* each = gSubtitles.GetFirst(); each; each = List::GetNext(each)) {
            if (each->mID == value) {
                taken = true;
                value = value == INT_MAX ? 1 : value + 1;
                gNextID = value;
                break;
            }
        }
    }
    gNextID = value == INT_MAX ? 1 : value + 1;
    return value;
}

void Subtitle::SetNextIDForTests(int32_t id) { gNextID = id; }

Subtitle::List& Subtitle::GetList() { return gSubtitles; }

Agent* Subtitle::GetDisplayAgent() const { return mpDisplayAgent.Get(); }

// The record is replaced after DisplayCommon, so that ending an earlier display still reads the
// old record. The other kind's handle is then released, because the readers ask the older kind
// first.
void Subtitle::Display(PlaybackController* controller, const Handle<LanguageRes>& record) {
    DisplayCommon(controller);
    mhLanguageRes = record;
    mhLanguageResource.ReleaseLock();
}

void Subtitle::Display(PlaybackController* controller, const Handle<LanguageResource>& record) {
    DisplayCommon(controller);
    mhLanguageResource = record;
    mhLanguageRes.ReleaseLock();
}

void Subtitle::DisplayCommon(PlaybackController* controller) {
    if (mpController) {
        ConsoleReport(kConsoleLevelWarning, nullptr,
                      "Warning: DisplayCommon, Subtitle object asked to display >1 time");
        EndDisplay();
    }
    mpController = controller;
    mOwnerID = -1;
    if (!controller)
        return;
    controller->mEndCallbacks.Add(new EndCallback(this, &Subtitle::OnControllerEnd));
    // The owner is read once, here, so the controller must carry its dialog instance tag before
    // Display is called, as BeginLine arranges.
    mOwnerID = DialogInstanceID::Get(controller);
}

void Subtitle::OnControllerEnd(PlaybackController*) { EndDisplay(); }

void Subtitle::EndDisplay() {
    WeakPtr<Subtitle> self(this);
    BindDisplayAgent(nullptr);
    if (PlaybackController* controller = mpController.Get()) {
        // A local callback with the same object and method serves to find the one that
        // DisplayCommon allocated; its address is not kept.
        const EndCallback callback(this, &Subtitle::OnControllerEnd);
        controller->mEndCallbacks.Remove(&callback);
        mpController.Release();
    }
    // Only a line last seen as heard gets a destroy. The value is cleared before the callback
    // runs, so a nested EndDisplay does not fire a second one.
    if (mLastContribution > 0.0f) {
        mLastContribution = 0.0f;
        if (HasText()) {
            FireDestroy();
            if (!self.Get())
                return;
        }
    }
    // This also covers a line that was never heard, whose sequence would otherwise stay active.
    // After a normal fall the name is usually gone already and the test fails.
    if ((mFlags & kFlagEndsSequence) && Lists().mActiveSequences.count(mSequenceName))
        EndSequence();
}

// The new contribution is stored before the callbacks run: a callback that ends the display then
// sees the line as heard and pairs its create with a destroy.
void Subtitle::Update() {
    if (PlaybackController* controller = mpController.Get()) {
        const float heard = controller->GetEffectiveContribution();
        const float last = mLastContribution;
        mLastContribution = heard;
        // Only crossings of zero count: 0 to 0.4 rises, 0.4 to 0.2 does nothing, 0.2 to 0 falls.
        const bool rises = last <= 0.0f && heard > 0.0f;
        const bool falls = last > 0.0f && heard <= 0.0f;
        if ((rises || falls) && !FireTransition(rises))
            return;
    }
    if (mbAdvance)
        AdvanceToLineEnd();
}

// Times are driving times: a line that follows its chore's time keeps its own time still.
void Subtitle::AdvanceToLineEnd() {
    PlaybackController* controller = mpController.Get();
    if (!controller)
        return;
    Ptr<PlaybackController> root = controller->GetRoot();
    if (root) {
        // The root is moved by what the line has left, which takes everything under it along. For
        // a line of length 5 at time 2 and a root at 10, the root goes to 13.
        const float left = controller->GetLength() - controller->GetDrivingTime();
        root->SetTime(root->GetDrivingTime() + left);
        root->mFlags |= PlaybackController::eTimeJumped;
    }
    controller->mFlags |= PlaybackController::eLineAdvanced;
    mbAdvance = false;
}

// The weak reference is made only here: most frames change nothing, and making one costs a slot.
bool Subtitle::FireTransition(bool rises) {
    WeakPtr<Subtitle> self(this);
    if (rises) {
        // A rise begins the sequence before the create callback, and a fall fires destroy before
        // ending the sequence, so a subtitle's own callbacks lie inside its sequence. False means
        // that a callback destroyed this object and no member may be touched.
        if (mFlags & kFlagBeginsSequence) {
            BeginSequence();
            if (!self.Get())
                return false;
        }
        if (HasText()) {
            FireCreate();
            if (!self.Get())
                return false;
        }
        return true;
    }
    if (HasText()) {
        FireDestroy();
        if (!self.Get())
            return false;
    }
    if (mFlags & kFlagEndsSequence) {
        EndSequence();
        if (!self.Get())
            return false;
    }
    return true;
}

bool Subtitle::IsHidden() {
    PlaybackController* controller = mpController.Get();
    if (LanguageResource* older = mhLanguageResource.Get()) {
        if (HiddenByFlags(uint32_t(older->mFlags.mFlags), RootShowsSilentLines(controller)))
            return true;
        bool shown = true;
        // For an older record the dialog that owns the line has the last word; when no dialog is
        // found for the owner id, the line is shown. Newer records depend on their flags alone.
        if (DialogServices::Get().FindDialogSubtitlesShown(mOwnerID, shown))
            return !shown;
        return false;
    }
    if (LanguageRes* newer = mhLanguageRes.Get())
        return HiddenByFlags(uint32_t(newer->mFlags.mFlags), RootShowsSilentLines(controller));
    return false;
}

// Read in place: the record's text is neither copied nor stripped.
bool Subtitle::HasText() {
    if (LanguageResource* older = mhLanguageResource.Get())
        return HasTextOutsideComments(older->mText);
    if (LanguageRes* newer = mhLanguageRes.Get()) {
        // The record is looked up again by id because the search also yields its database, whose
        // current selector decides which variant's text is read. If either is missing, the line
        // counts as having no text.
        LanguageDB* database = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageRes(newer->mID, &database, true);
        if (record && database)
            return HasTextOutsideComments(record->GetText(database->GetCurrentLocalizeInfo(), false));
    }
    return false;
}

String Subtitle::GetPrefix() {
    if (LanguageResource* older = mhLanguageResource.Get())
        return older->GetPrefix();
    if (LanguageRes* newer = mhLanguageRes.Get()) {
        LanguageDB* database = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageRes(newer->mID, &database, true);
        if (record && database)
            return record->GetPrefix(database->GetCurrentLocalizeInfo(), false);
    }
    return String();
}

String Subtitle::GetText() {
    if (LanguageResource* older = mhLanguageResource.Get())
        return older->GetText();
    if (LanguageRes* newer = mhLanguageRes.Get()) {
        LanguageDB* database = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageRes(newer->mID, &database, true);
        if (record && database)
            return record->GetText(database->GetCurrentLocalizeInfo(), false);
    }
    return String();
}

// Ids are unique among live subtitles and this one is live: the first subtitle with its id is itself.
void Subtitle::FireCreate() {
    if (!IsHidden())
        Call(Lists().mCreate, mID);
}

void Subtitle::FireDestroy() {
    if (!IsHidden())
        Call(Lists().mDestroy, mID);
}

void Subtitle::BeginSequence() {
    const bool hidden = IsHidden();
    Set<String>& active = Lists().mActiveSequences;
    // Decided before the insertion below, which would make the set non-empty. Only the first
    // active sequence fires, so overlapping sequences appear to scripts as one. The name is stored
    // even without listeners, so that EndSequence can match it.
    const bool fire = Lists().mBeginSequence.Count() > 0 && !hidden && active.empty();
    if (!hidden)
        active.insert(mSequenceName);
    if (fire)
        Call(Lists().mBeginSequence, mID);
}

void Subtitle::EndSequence() {
    if (IsHidden())
        return;
    Set<String>& active = Lists().mActiveSequences;
    auto found = active.find(mSequenceName);
    if (found == active.end())
        return;
    active.erase(found);
    // With A and B active, ending A fires nothing and ending B fires the callback. A name that is
    // not active has already returned above.
    if (active.empty())
        Call(Lists().mEndSequence, mID);
}

void Subtitle::BindDisplayAgent(Agent* agent) {
    if (agent == mpDisplayAgent.Get())
        return;
    // The old agent's text is detached from the controller before the new agent is bound, so two
    // agents do not show the same line.
    if (Agent* current = mpDisplayAgent.Get())
        RenderSceneServices::Get().SetAgentTextPlaybackController(current, nullptr);
    mpDisplayAgent = agent;
    if (!agent)
        return;
    PlaybackController* controller = mpController.Get();
    // A controller that already has a scene keeps it; one without takes the agent's.
    if (controller && !controller->GetScene())
        controller->SetScene(agent->GetScene());
    RenderSceneServices::Get().SetAgentTextPlaybackController(agent, controller);
}

Subtitle* Subtitle::FindByID(int32_t id) {
    for (Subtitle* each = gSubtitles.GetFirst(); each; each = List::GetNext(each)) {
        if (each->mID == id)
            return each;
    }
    return nullptr;
}

// An owner can have several subtitles, so those not heard at present are passed over and the first
// heard one in list order is returned.
Subtitle* Subtitle::FindPlayingByOwnerID(int32_t ownerID) {
    for (Subtitle* each = gSubtitles.GetFirst(); each; each = List::GetNext(each)) {
        PlaybackController* controller = each->mpController.Get();
        if (each->mOwnerID == ownerID && controller && controller->GetEffectiveContribution() > 0.0f)
            return each;
    }
    return nullptr;
}

void Subtitle::AdvanceSoonestEnding() {
    Subtitle* soonest = nullptr;
    float least = 0.0f;
    for (Subtitle* each = gSubtitles.GetFirst(); each; each = List::GetNext(each)) {
        PlaybackController* controller = each->mpController.Get();
        if (!controller || !(controller->GetEffectiveContribution() > 0.0f))
            continue;
        const float left = controller->GetLength() - controller->GetDrivingTime();
        // The strict comparison lets the earlier subtitle in the list win a tie. With 3, 1.5 and
        // 1.5 seconds left, the second is advanced.
        if (!soonest || left < least) {
            soonest = each;
            least = left;
        }
    }
    if (soonest)
        soonest->RequestAdvance();
}

// A display's end may fire callbacks that destroy other subtitles: the ids are taken first and each
// subtitle is found again before its end.
void Subtitle::EndAll() {
    // Subtitles that callbacks create during the loop are not among these ids.
    std::vector<int32_t> ids;
    for (Subtitle* each = gSubtitles.GetFirst(); each; each = List::GetNext(each))
        ids.push_back(each->mID);
    for (int32_t id : ids) {
        if (Subtitle* subtitle = FindByID(id))
            subtitle->EndDisplay();
    }
}

void Subtitle::ClearSequences() {
    Set<String>& active = Lists().mActiveSequences;
    if (active.empty())
        return;
    ConsoleReport(kConsoleLevelError, nullptr, "subtitles: %d sequence(s) still active, cleared",
                  int32_t(active.size()));
    // The names go without end callbacks, and a later EndSequence for one of them finds nothing
    // and stays quiet.
    active.clear();
}

int32_t Subtitle::GetActiveSequenceCount() { return int32_t(Lists().mActiveSequences.size()); }

CallbackList& Subtitle::GetCreateCallback() { return Lists().mCreate; }
CallbackList& Subtitle::GetDestroyCallback() { return Lists().mDestroy; }
CallbackList& Subtitle::GetBeginSequenceCallback() { return Lists().mBeginSequence; }
CallbackList& Subtitle::GetEndSequenceCallback() { return Lists().mEndSequence; }

void Subtitle::ClearCallbackLists() {
    Lists().mCreate.ClearAll();
    Lists().mDestroy.ClearAll();
    Lists().mBeginSequence.ClearAll();
    Lists().mEndSequence.ClearAll();
}

// No operation of this system copies a subtitle: the description makes none.
TypeDescription* TypeDescriptionGetter<Subtitle>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Subtitle> builder(sDescription);
    // The one function given deletes the object through its real type, so the destructor runs and
    // a display still open is ended.
    static constexpr TypeFunctionTable kFunctions = {
        nullptr, [](void* object) { delete static_cast<Subtitle*>(object); }, nullptr, nullptr, nullptr, nullptr};
    builder.SetFunctions(&kFunctions);
    return builder.Get();
}
