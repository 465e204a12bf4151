// One run of an item: whether it may play, its scripts, the used-exchange record, and the choice of
// the exchange the next run plays by the item's playback mode.
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleCategory.h"
#include "core/Map.h"
#include "core/ConsoleGuards.h"
#include "core/DCArray.h"
#include "core/RandomSource.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "language/Subtitle.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"

#include <string>

namespace {

const Symbol& VisibleKey() {
    static const Symbol sKey("dlg visible");
    return sKey;
}
const Symbol& IndexKey() {
    static const Symbol sKey("dlg current exchange index");
    return sKey;
}
const Symbol& UsedKey() {
    static const Symbol sKey("dlg used exchange IDs");
    return sKey;
}
Symbol ShuffleKey(int32_t index) { return Symbol(("sp_" + std::to_string(index)).c_str()); }

bool HasFlag(int32_t flag) { return (DialogManager::Get().mFlags & flag) != 0; }

} // namespace

DialogItemInstance::DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceID, int32_t priority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, priority) {
    PropertySet* runtime = DialogManager::GetRuntimePropertySetObject();
    if (runtime && !runtime->FindOwnKey(mRunKey)) {
        ResetShuffle(-1);
        SetVisible(true);
    }
}

DialogItemInstance::~DialogItemInstance() {
    if (Ptr<PlaybackController> controller = mpController) {
        DropController();
        if (controller->IsActive())
            controller->Kill();
    }
}

void DialogItemInstance::DropController() {
    if (!mpController)
        return;
    MethodOptimizedImpl<DialogItemInstance, void(PlaybackController*)> probe(this, &DialogItemInstance::OnChoreEnd);
    mpController->mStopCallbacks.Remove(&probe);
    mpController = nullptr;
}

void DialogItemInstance::OnChoreEnd(PlaybackController*) { OnExchangeEnd(true); }

bool DialogItemInstance::ItemPlayTest(DialogItem& item) {
    DialogItemInstance probe(&item, String(), -1, 0);
    return probe.CanPlay();
}

int32_t DialogItemInstance::PickIndex(int32_t n) {
    if (n <= 0)
        return 0;
    const int32_t p = static_cast<int32_t>(RandomSource::Draw() * static_cast<float>(n));
    return p < 0 ? 0 : (p > n - 1 ? n - 1 : p);
}

bool DialogItemInstance::IsVisible() {
    bool visible = false;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue(VisibleKey(), visible, true);
    return visible;
}

void DialogItemInstance::SetVisible(bool visible) {
    if (PropertySet* state = GetRunState())
        state->SetKeyValue(VisibleKey(), visible);
}

int32_t DialogItemInstance::GetCurrentExchangeIndex() {
    if (!mpElement || mpElement->mExchanges.GetSize() == 0)
        return -1;
    int32_t index = 0;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue(IndexKey(), index, true);
    return index;
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
    if (PropertySet* state = GetRunState())
        state->SetKeyValue(IndexKey(), index);
}

bool DialogItemInstance::IsExchangeUsed(int32_t index) {
    bool used = false;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue(ShuffleKey(index), used, true);
    return used;
}

void DialogItemInstance::SetExchangeUsed(int32_t index, bool used) {
    if (PropertySet* state = GetRunState())
        state->SetKeyValue(ShuffleKey(index), used);
}

int32_t DialogItemInstance::TakeRandomExchange(const std::vector<int32_t>& free) {
    const int32_t index = free[PickIndex(static_cast<int32_t>(free.size()))];
    SetCurrentExchangeIndex(index);
    SetExchangeUsed(index, true);
    return index;
}

void DialogItemInstance::CollectUnusedExchanges(int32_t from, int32_t to, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t i = from; i <= to; ++i) {
        if (!IsExchangeUsed(i))
            out.push_back(i);
    }
}

std::vector<uint32_t> DialogItemInstance::GetUsedExchangeIDs() {
    DCArray<uint32_t> used;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue(UsedKey(), used, true);
    return std::vector<uint32_t>(used.begin(), used.end());
}

bool DialogItemInstance::IsEnabled(int32_t index, bool& missing) {
    DialogExchange* exchange = mpElement ? mpElement->GetExchangeAt(index) : nullptr;
    if (!exchange) {
        missing = true;
        return false;
    }
    return exchange->IsPlayable();
}

DialogExchange* DialogItemInstance::CurrentExchange() {
    const int32_t index = GetCurrentExchangeIndex();
    return index < 0 ? nullptr : mpElement->GetExchangeAt(index);
}

int32_t DialogItemInstance::CountEnabledExchanges() {
    if (!mpElement)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < mpElement->mExchanges.GetSize(); ++i) {
        bool missing = false;
        count += IsEnabled(i, missing) ? 1 : 0;
    }
    return count;
}

bool DialogItemInstance::HasPlayableExchange() {
    if (!mpElement)
        return false;
    const int32_t count = mpElement->mExchanges.GetSize();
    const int32_t index = GetCurrentExchangeIndex();
    if (count < 1 || index < 0 || index >= count)
        return false;
    DialogExchange* exchange = mpElement->GetExchangeAt(index);
    if (exchange && exchange->IsPlayable())
        return true;
    return SelectExchange();
}

bool DialogItemInstance::CanPlay() {
    if (!mpElement)
        return false;
    const bool visible = IsVisible();
    const bool noExchange = mpElement->mExchanges.GetSize() > 0 ? !HasPlayableExchange() : false;
    bool result = visible && !noExchange && mpElement->IsVisibleByDependentBranch();
    if (mpElement->mFlags.Test(DialogBase::kFlagHasRule))
        result = result && mpElement->GetRule()->Evaluate();
    return result;
}

void DialogItemInstance::ResetExchanges() {
    if (!mpElement || mpElement->mExchanges.GetSize() == 0)
        return;
    SetCurrentExchangeIndex(0);
    ResetShuffle(-1);
    SetVisible(true);
}

void DialogItemInstance::ResetShuffle(int32_t avoid) {
    if (!mpElement)
        return;
    const int32_t count = mpElement->mExchanges.GetSize();
    const int32_t mode = mpElement->mPlaybackMode.mVal;
    using Mode = DialogItem::EnumPlaybackMode;
    if (count < 1 || CountEnabledExchanges() < 1)
        return;
    if (mode == Mode::eFirstThenShuffleRepeatRemaining) {
        // A fresh cycle starts with the first exchange; the rest shuffle afterwards.
        for (int32_t i = 0; i < count; ++i)
            SetExchangeUsed(i, false);
        SetCurrentExchangeIndex(0);
        return;
    }
    if (mode != Mode::eShuffleRepeatAll && mode != Mode::eShuffleRepeatFinal && mode != Mode::eShuffleDieOff)
        return;
    for (int32_t i = 0; i < count; ++i)
        SetExchangeUsed(i, false);
    std::vector<int32_t> candidates;
    int32_t chosen = count - 1;
    if (mode == Mode::eShuffleRepeatFinal) {
        for (int32_t i = 0; i < count - 1; ++i) {
            bool missing = false;
            if (IsEnabled(i, missing))
                candidates.push_back(i);
        }
        if (!candidates.empty())
            chosen = candidates[PickIndex(static_cast<int32_t>(candidates.size()))];
    } else {
        if (CountEnabledExchanges() < 2) {
            for (int32_t i = 0; i < count; ++i)
                candidates.push_back(i);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                bool missing = false;
                if (i != avoid && IsEnabled(i, missing))
                    candidates.push_back(i);
            }
        }
        chosen = candidates[PickIndex(static_cast<int32_t>(candidates.size()))];
    }
    SetCurrentExchangeIndex(chosen);
    SetExchangeUsed(chosen, true);
}

bool DialogItemInstance::SelectExchange() {
    if (!mpElement)
        return false;
    const int32_t count = mpElement->mExchanges.GetSize();
    const int32_t mode = mpElement->mPlaybackMode.mVal;
    const int32_t cur = GetCurrentExchangeIndex();
    using Mode = DialogItem::EnumPlaybackMode;
    if (count < 1 || mode < 0 || mode > Mode::eFirstThenShuffleRepeatRemaining)
        return false;
    bool missing = false;
    auto reportMissing = [&]() {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                      "item \"%s\": an exchange id resolves to nothing; selection stopped", mpElement->mName.c_str());
        return false;
    };
    // The shuffles below end: every pass marks one more index used, or resets once with an enabled
    // exchange to find. The bound only guards against a rule that changes its mind mid-selection.
    const int32_t kMaxPasses = 4 * count + 4;
    switch (mode) {
    case Mode::eSequentialLooping:
        for (int32_t step = 1; step <= count; ++step) {
            const int32_t index = (cur + step) % count;
            const bool enabled = IsEnabled(index, missing);
            if (missing)
                return reportMissing();
            if (enabled) {
                SetCurrentExchangeIndex(index);
                return true;
            }
        }
        return false;
    case Mode::eSequentialRepeatFinal:
    case Mode::eSequentialDieOff:
        for (int32_t index = cur + 1; index < count; ++index) {
            SetCurrentExchangeIndex(index);
            const bool enabled = IsEnabled(index, missing);
            if (missing)
                return reportMissing();
            if (enabled)
                return true;
        }
        if (mode == Mode::eSequentialDieOff)
            SetVisible(false);
        return false;
    case Mode::eShuffleRepeatAll: {
        if (CountEnabledExchanges() < 1)
            return false;
        std::vector<int32_t> free;
        for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
            CollectUnusedExchanges(0, count - 1, free);
            if (!free.empty()) {
                TakeRandomExchange(free);
            } else {
                ResetShuffle(cur);
            }
            const bool enabled = IsEnabled(GetCurrentExchangeIndex(), missing);
            if (missing)
                return reportMissing();
            if (enabled)
                return true;
        }
        return false;
    }
    case Mode::eShuffleRepeatFinal: {
        auto final = [&]() {
            SetCurrentExchangeIndex(count - 1);
            SetExchangeUsed(count - 1, true);
            const bool enabled = IsEnabled(count - 1, missing);
            return missing ? reportMissing() : enabled;
        };
        if (count == 1 || cur == count - 1)
            return final();
        if (CountEnabledExchanges() < 1)
            return false;
        std::vector<int32_t> free;
        for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
            CollectUnusedExchanges(0, count - 2, free);
            if (free.empty())
                return final();
            const int32_t index = TakeRandomExchange(free);
            const bool enabled = IsEnabled(index, missing);
            if (missing)
                return reportMissing();
            if (enabled)
                return true;
        }
        return false;
    }
    case Mode::eShuffleDieOff: {
        std::vector<int32_t> free;
        for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
            CollectUnusedExchanges(0, count - 1, free);
            if (free.empty()) {
                SetVisible(false);
                return false;
            }
            const int32_t index = TakeRandomExchange(free);
            const bool enabled = IsEnabled(index, missing);
            if (missing)
                return reportMissing();
            if (enabled)
                return true;
        }
        return false;
    }
    default: {
        // First, then a repeating shuffle of the rest (index 0 never comes back).
        if (count == 1) {
            SetCurrentExchangeIndex(0);
            const bool enabled = IsEnabled(0, missing);
            return missing ? reportMissing() : enabled;
        }
        std::vector<int32_t> free;
        bool reset = false;
        for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
            CollectUnusedExchanges(1, count - 1, free);
            if (free.empty()) {
                if (reset)
                    return false;
                for (int32_t i = 1; i < count; ++i)
                    SetExchangeUsed(i, false);
                reset = true;
                continue;
            }
            // With two or more left to shuffle a new cycle never starts with the exchange just played.
            if (free.size() > 1 && cur >= 1)
                free.erase(std::remove(free.begin(), free.end(), cur), free.end());
            const int32_t index = TakeRandomExchange(free);
            const bool enabled = IsEnabled(index, missing);
            if (missing)
                return reportMissing();
            if (enabled)
                return true;
        }
        return false;
    }
    }
}

void DialogItemInstance::StartBGChore() {
    if (mbBGChoreTried)
        return;
    mbBGChoreTried = true;
    StartElementBGChore();
}

void DialogItemInstance::PlayNextExchange() {
    DialogRunScope scope;
    mbExchangeStarted = false;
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
    if (index < 0 || !exchange) {
        if (index >= 0)
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                          "item \"%s\": exchange %d resolves to nothing; the item ends", mpElement->mName.c_str(),
                          index);
        OnExchangeEnd(true);
        return;
    }
    mbExchangeStarted = true;
    DialogUI::Get().CallExchangeBegin(mDialogInstanceID);
    if (PropertySet* state = GetRunState()) {
        DCArray<uint32_t> used;
        state->GetKeyValue(UsedKey(), used, true);
        bool repeated = false;
        for (uint32_t uid : used)
            repeated = repeated || uid == exchange->mUID;
        if (repeated) {
            DialogManager::Get().OnExchangeRepeated(static_cast<int32_t>(exchange->mUID));
        } else {
            used.Add(exchange->mUID);
            state->SetKeyValue(UsedKey(), used);
        }
    }
    DialogBranchInstance::RunScript(exchange->mEnterScript);
    Chore* chore = exchange->mhChore.GetObjectName().empty() ? nullptr : exchange->mhChore.Get();
    if (chore) {
        DialogManager& manager = DialogManager::Get();
        manager.mChoreOwnerID = mDialogInstanceID;
        Ptr<PlaybackController> controller(new PlaybackController());
        Map<String, String> remap;
        for (const auto& entry : manager.mChoreAgentRemap)
            remap[entry.first] = entry.second;
        chore->CreateInstance(9900, &remap, controller.Get());
        controller->mStopCallbacks.Add(new MethodOptimizedImpl<DialogItemInstance, void(PlaybackController*)>(
            this, &DialogItemInstance::OnChoreEnd));
        controller->mFlags &= ~PlaybackController::eLooping;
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
        mbAdvanceRequested = false;
    }
    if (mbExchangeDone && !mbExitDone)
        Exit();
}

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
    SelectExchange();
    if (mpElement->mFlags.Test(DialogBase::kFlagHasRule))
        mpElement->GetRule()->ExecuteActions();
    mbExitDone = true;
    DialogBranchInstance::RunScript(mpElement->mExitScript);
    DialogUI::Get().CallItemEnd(ownerID);
    release();
}

bool DialogItemInstance::GetExitBranch(String& out) const {
    if (mbExitDone)
        out = mExitBranch;
    return mbExitDone;
}

String DialogItemInstance::GetDisplayText() {
    if (!mpElement)
        return String();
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
    DialogExchange* exchange = CurrentExchange();
    if (exchange && !exchange->mhTexture.GetObjectName().empty() && exchange->mhTexture.HasObject())
        return exchange->mhTexture;
    return mpElement->mhTexture;
}
