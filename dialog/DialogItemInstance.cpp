// One run of an item: whether it may play, its scripts, and the play of its current exchange (a
// chore, or timed text) with the exit side that follows. The run state and the choice of the next
// exchange are DialogItemInstance_Exchanges.cpp.
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "language/Subtitle.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"

namespace {

bool HasFlag(int32_t flag) { return (DialogManager::Get().mFlags & flag) != 0; }

} // namespace

// Run state is set up only when the item has none under its key, so a later instance carries on
// where the last one stopped. SetVisible(true) matters here: IsVisible starts from false.
DialogItemInstance::DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceID, int32_t priority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, priority) {
    PropertySet* runtime = DialogManager::GetRuntimePropertySetObject();
    if (runtime && !runtime->FindOwnKey(mRunKey)) {
        ResetShuffle(-1);
        SetVisible(true);
    }
}

DialogItemInstance::~DialogItemInstance() {
    // The local pointer keeps the controller reachable after DropController clears the member. The
    // callback comes off before Kill, which would otherwise call OnChoreEnd on an object being
    // destroyed.
    if (Ptr<PlaybackController> controller = mpController) {
        DropController();
        if (controller->IsActive())
            controller->Kill();
    }
}

void DialogItemInstance::DropController() {
    if (!mpController)
        return;
    // The probe binds the same object and method as the callback added in PlayNextExchange, so
    // Remove can match it by what it calls. The controller itself is not stopped here.
    MethodOptimizedImpl<DialogItemInstance, void(PlaybackController*)> probe(this, &DialogItemInstance::OnChoreEnd);
    mpController->mStopCallbacks.Remove(&probe);
    mpController = nullptr;
}

void DialogItemInstance::OnChoreEnd(PlaybackController*) { OnExchangeEnd(true); }

// Asks through a temporary instance that belongs to no dialog instance. This is no pure query: it
// may set up the item's run state and, through CanPlay, move its current exchange on.
bool DialogItem::IsPlayable() {
    DialogItemInstance probe(this, String(), -1, 0);
    return probe.CanPlay();
}

bool DialogItemInstance::CanPlay() {
    if (!mpElement)
        return false;
    const bool visible = IsVisible();
    // An item with no exchanges passes this test and can still play for its scripts and callbacks.
    // For others the call may select a new exchange, even when the item is hidden.
    const bool noExchange = mpElement->mExchanges.GetSize() > 0 ? !HasPlayableExchange() : false;
    bool result = visible && !noExchange && mpElement->IsVisibleByDependentBranch();
    if (mpElement->mFlags.Test(DialogBase::kFlagHasRule))
        result = result && mpElement->GetRule()->Evaluate();
    return result;
}

void DialogItemInstance::StartBGChore() {
    if (mbBGChoreTried)
        return;
    // Marked before the attempt, so each instance asks once whether or not a chore starts; Exit
    // likewise gives back at most one request.
    mbBGChoreTried = true;
    StartElementBGChore();
}

void DialogItemInstance::PlayNextExchange() {
    DialogRunScope scope;
    mbExchangeStarted = false;
    // Decides what Exit does for an item that cannot play: with the flag set, its scripts, link
    // and next selection still run; without it, Exit only releases the chore and marks itself
    // done.
    mbPlayed = HasFlag(DialogManager::kDialogFlagBCItemExecute);
    if (!CanPlay()) {
        OnExchangeEnd(true);
        return;
    }
    mbPlayed = true;
    DialogUI::Get().CallItemBegin(mDialogInstanceID);
    if (DialogInstance* owner = GetDialogInstance())
        owner->mbSpoken = mpElement->mbSpoken;
    StartBGChore();
    DialogBranchInstance::RunScript(mpElement->mEnterScript);
    const int32_t index = GetCurrentExchangeIndex();
    DialogExchange* exchange = index < 0 ? nullptr : mpElement->GetExchangeAt(index);
    // An index of -1 means the item has no exchanges: it ends quietly after its enter script. An
    // index that resolves to nothing is reported first.
    if (index < 0 || !exchange) {
        if (index >= 0)
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                          "item \"%s\": exchange %d resolves to nothing; the item ends", mpElement->mName.c_str(),
                          index);
        OnExchangeEnd(true);
        return;
    }
    // Pairs the begin call with one end call: OnExchangeEnd reports an end only while this is set.
    mbExchangeStarted = true;
    DialogUI::Get().CallExchangeBegin(mDialogInstanceID);
    if (NoteExchangePlayed(exchange->mUID))
        DialogManager::Get().OnExchangeRepeated(static_cast<int32_t>(exchange->mUID));
    DialogBranchInstance::RunScript(exchange->mEnterScript);
    Chore* chore = exchange->mhChore.GetObjectName().empty() ? nullptr : exchange->mhChore.Get();
    if (chore) {
        DialogManager& manager = DialogManager::Get();
        // The owner id is set only around the creation of the chore and goes back to -1 before it
        // plays.
        manager.mChoreOwnerID = mDialogInstanceID;
        Ptr<PlaybackController> controller(new PlaybackController());
        Map<String, String> remap;
        for (const auto& entry : manager.mChoreAgentRemap)
            remap[entry.first] = entry.second;
        chore->CreateInstance(9900, &remap, controller.Get());
        // Added before Play, so that even a chore that stops at once ends the exchange.
        controller->mStopCallbacks.Add(new MethodOptimizedImpl<DialogItemInstance, void(PlaybackController*)>(
            this, &DialogItemInstance::OnChoreEnd));
        // The exchange ends when its chore stops, and a looping chore would not stop by itself.
        controller->mFlags &= ~PlaybackController::eLooping;
        // The previous controller loses its callback first; its late stop would otherwise end the
        // new exchange.
        DropController();
        mpController = controller;
        manager.mChoreOwnerID = -1;
        controller->Play();
    } else {
        DropController();
        // Without a chore the exchange's lines show as timed text, which ends the exchange through
        // the owning dialog instance.
        DialogUI::Get().ShowTimedText(mDialogInstanceID, exchange);
    }
}

// Leaves the exit side to Update, so scripts do not run inside the controller's stop callback. A
// second call with true sends no second end, since mbExchangeStarted is cleared before the UI is
// told.
void DialogItemInstance::OnExchangeEnd(bool done) {
    mbExchangeDone = done;
    if (done)
        DropController();
    if (done && mbExchangeStarted) {
        mbExchangeStarted = false;
        DialogUI::Get().CallExchangeEnd(mDialogInstanceID);
    }
}

void DialogItemInstance::Update() {
    DialogRunScope scope;
    if (mbAdvanceRequested) {
        if (Subtitle* subtitle = Subtitle::FindPlayingByOwnerID(mDialogInstanceID))
            subtitle->RequestAdvance();
        // The request is used up even when no subtitle is playing, so it cannot skip a later line.
        mbAdvanceRequested = false;
    }
    if (mbExchangeDone && !mbExitDone)
        Exit();
}

// The chore's name, the owner id and the started flag are copied first, so the release at the end
// needs no member after the scripts have run. The owner is looked up by id because it may be gone
// by then.
void DialogItemInstance::Exit() {
    const bool tookBGChore = mbBGChoreStarted;
    mbBGChoreStarted = false;
    const String bgChoreName = mpElement ? mpElement->mhBackgroundChore.GetObjectName() : String();
    const int32_t ownerID = mDialogInstanceID;
    auto release = [&]() {
        if (!tookBGChore)
            return;
        if (DialogInstance* owner = DialogManager::Get().FindInstance(ownerID))
            owner->ReleaseBGChore(bgChoreName);
    };
    if (!mbPlayed || !mpElement) {
        release();
        mbExitDone = true;
        return;
    }
    // The current index still names the exchange just played. Its rule, script and link must be
    // read before SelectExchange moves the index.
    const int32_t index = GetCurrentExchangeIndex();
    String link;
    if (index >= 0) {
        if (DialogExchange* exchange = mpElement->GetExchangeAt(index)) {
            if (exchange->mFlags.Test(DialogBase::kFlagHasRule))
                exchange->GetRule()->ExecuteActions();
            DialogBranchInstance::RunScript(exchange->mExitScript);
            link = exchange->mBranchLink;
            mExitTrigger = exchange->mExitTrigger;
        }
    }
    // The exchange's link goes before the item's: with "A" on the item and "B" on the exchange,
    // the exit branch is "B". With neither, mExitBranch keeps its value.
    if (link.empty()) {
        if (!mpElement->mBranchLink.empty())
            mExitBranch = mpElement->mBranchLink;
    } else {
        mExitBranch = link;
        if (!mpElement->mBranchLink.empty())
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                          "item \"%s\": both the item and its exchange link a branch; the exchange's wins",
                          mpElement->mName.c_str());
    }
    // Chooses the exchange for the next run now. The result is not needed, as CanPlay checks again
    // before that run.
    SelectExchange();
    if (mpElement->mFlags.Test(DialogBase::kFlagHasRule))
        mpElement->GetRule()->ExecuteActions();
    // Set before the exit script and the UI call, so an Update made from within them does not run
    // Exit twice.
    mbExitDone = true;
    DialogBranchInstance::RunScript(mpElement->mExitScript);
    DialogUI::Get().CallItemEnd(ownerID);
    release();
}

// The output is written only on true; an empty string then means that no branch is linked.
bool DialogItemInstance::GetExitBranch(String& out) const {
    if (mbExitDone)
        out = mExitBranch;
    return mbExitDone;
}

String DialogItemInstance::GetDisplayText() {
    if (!mpElement)
        return String();
    // HasPlayableExchange may move the index, so the exchange is fetched after it. An exchange
    // without lines gives its text only if the manager's flag allows it; otherwise the item's own
    // text is used.
    if (mpElement->mExchanges.GetSize() > 0 && HasPlayableExchange()) {
        DialogExchange* exchange = CurrentExchange();
        if (exchange &&
            (exchange->GetNumLines() > 0 || HasFlag(DialogManager::kDialogFlagAllowDispTextForEmptyExchanges))) {
            String text = exchange->mDispTextProxy.GetText(true);
            if (!text.empty())
                return text;
        }
    }
    return mpElement->mDispTextProxy.GetText(true);
}

String DialogItemInstance::GetFirstLineText() {
    if (!mpElement || mpElement->mExchanges.GetSize() == 0 || !HasPlayableExchange())
        return String();
    DialogExchange* exchange = CurrentExchange();
    DialogLine* line = exchange ? exchange->GetLineAt(0) : nullptr;
    return line ? line->mLangResProxy.GetText(true) : String();
}

Handle<K3Texture> DialogItemInstance::GetTexture() {
    if (!mpElement)
        return Handle<K3Texture>();
    // Takes the current exchange without checking that it may play. A texture that is named but
    // has no object falls back to the item's.
    DialogExchange* exchange = CurrentExchange();
    if (exchange && !exchange->mhTexture.GetObjectName().empty() && exchange->mhTexture.HasObject())
        return exchange->mhTexture;
    return mpElement->mhTexture;
}
