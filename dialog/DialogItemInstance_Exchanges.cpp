// An item instance's run state ("dlg visible", "dlg current exchange index", the used-exchange ids,
// the shuffle marks "sp_<index>") and the choice of the exchange its next run plays, by the item's
// playback mode.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/DCArray.h"
#include "core/RandomSource.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

namespace {

// The key text is what the stored state is found by; changing it would cut items off from values
// already saved under it. The symbol is built once, on first use.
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
// Index 3 gives "sp_3". The mark belongs to the position in the list, not to the exchange's uid.
Symbol ShuffleKey(int32_t index) { return Symbol(("sp_" + String::FromInt(index)).c_str()); }

} // namespace

int32_t DialogItemInstance::PickIndex(int32_t n) {
    if (n <= 0)
        return 0;
    const int32_t p = static_cast<int32_t>(RandomSource::Draw() * static_cast<float>(n));
    // With n = 4 a draw of 0.6 gives 2.4 and so index 2. The clamp covers a draw of 1.0, or a
    // product rounded up to n, which would give 4, one past the end.
    return p < 0 ? 0 : (p > n - 1 ? n - 1 : p);
}

// Without run state the item counts as hidden and CanPlay refuses it.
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

// Returns -1 only when there is no element or no exchange, and 0 when there is no run state. The
// stored value is not checked against the list size here; HasPlayableExchange does that.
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

// The list must not be empty; each caller tests that first. The pick is marked as used before
// anyone judges whether it may play, so a selection loop that skips it does not draw it again.
int32_t DialogItemInstance::TakeRandomExchange(const std::vector<int32_t>& free) {
    const int32_t index = free[PickIndex(static_cast<int32_t>(free.size()))];
    SetCurrentExchangeIndex(index);
    SetExchangeUsed(index, true);
    return index;
}

// Both bounds are included, and a range with from above to gives an empty list. Whether an
// exchange may play is not looked at here; the selections judge that after the draw.
void DialogItemInstance::CollectUnusedExchanges(int32_t from, int32_t to, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t i = from; i <= to; ++i) {
        if (!IsExchangeUsed(i))
            out.push_back(i);
    }
}

// Answers whether this uid was played before and records it if not, so the list holds no
// duplicates from here. It is kept apart from the shuffle marks, and a shuffle reset does not
// clear it.
bool DialogItemInstance::NoteExchangePlayed(uint32_t uid) {
    PropertySet* state = GetRunState();
    if (!state)
        return false;
    DCArray<uint32_t> used;
    state->GetKeyValue(UsedKey(), used, true);
    bool repeated = false;
    for (uint32_t each : used)
        repeated = repeated || each == uid;
    if (!repeated) {
        used.Add(uid);
        state->SetKeyValue(UsedKey(), used);
    }
    return repeated;
}

std::vector<uint32_t> DialogItemInstance::GetUsedExchangeIDs() {
    DCArray<uint32_t> used;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue(UsedKey(), used, true);
    return std::vector<uint32_t>(used.begin(), used.end());
}

// Sets missing to true but never to false, so callers must clear it first. This keeps an exchange
// that does not resolve apart from one that merely may not play now.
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
    // A null element needs no test of its own, since the index is -1 in that case.
    return index < 0 ? nullptr : mpElement->GetExchangeAt(index);
}

// Asks every exchange again on each call, so the count follows the present state of their rules.
// An exchange that does not resolve counts as disabled, without a report.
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

// Keeps the current exchange if it may play and otherwise selects another, so a true answer can
// come with a changed index. In the die-off modes a failed search also hides the item.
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

void DialogItemInstance::ResetExchanges() {
    if (!mpElement || mpElement->mExchanges.GetSize() == 0)
        return;
    // Index 0 is set before ResetShuffle, which replaces it with a random pick in the shuffle
    // modes; the sequential modes keep the 0. SetVisible then brings back an item that had died
    // off.
    SetCurrentExchangeIndex(0);
    ResetShuffle(-1);
    SetVisible(true);
}

// Starts a new shuffle cycle and picks its first exchange, leaving out the index to avoid when
// possible; -1 avoids none. The sequential modes are left untouched, and so are all marks when no
// exchange is enabled.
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
        // Index 0 is not marked as used, as SelectFirstThenShuffle draws only from index 1 on.
        SetCurrentExchangeIndex(0);
        return;
    }
    if (mode != Mode::eShuffleRepeatAll && mode != Mode::eShuffleRepeatFinal && mode != Mode::eShuffleDieOff)
        return;
    for (int32_t i = 0; i < count; ++i)
        SetExchangeUsed(i, false);
    std::vector<int32_t> candidates;
    // Repeat-final holds the last exchange back: with four exchanges the first pick comes from 0
    // to 2. Index 3 is taken only if none of those is enabled.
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
        // With a single enabled exchange every index becomes a candidate, even the one to avoid.
        // If exchange 1 of three is the enabled one, the pick may be 0; a selection then judges
        // it, skips it and draws on until it reaches 1.
        if (CountEnabledExchanges() < 2) {
            for (int32_t i = 0; i < count; ++i)
                candidates.push_back(i);
        } else {
            // At least two are enabled, so one is left after the avoided index is dropped and the
            // list cannot be empty.
            for (int32_t i = 0; i < count; ++i) {
                bool missing = false;
                if (i != avoid && IsEnabled(i, missing))
                    candidates.push_back(i);
            }
        }
        chosen = candidates[PickIndex(static_cast<int32_t>(candidates.size()))];
    }
    SetCurrentExchangeIndex(chosen);
    // The pick counts as the first of the new cycle, so later draws leave it out.
    SetExchangeUsed(chosen, true);
}

namespace {

// Takes every entry equal to the value out of the list, the others keeping their order.
void RemoveValue(std::vector<int32_t>& list, int32_t value) {
    // Compacts in place: the write position never passes the read position. Taking 2 out of {1, 2,
    // 3} leaves {1, 3}.
    size_t kept = 0;
    for (int32_t entry : list) {
        if (entry != value)
            list[kept++] = entry;
    }
    list.resize(kept);
}

} // namespace

// One selection per playback mode, in the order of its values. Each moves the current exchange on
// by its mode's rule and answers whether the exchange it settles on may play.
const DialogItemInstance::Selection DialogItemInstance::kSelections[kModeCount] = {
    &DialogItemInstance::SelectSequentialLooping,  // eSequentialLooping
    &DialogItemInstance::SelectSequentialOnce,     // eSequentialRepeatFinal
    &DialogItemInstance::SelectSequentialOnce,     // eSequentialDieOff
    &DialogItemInstance::SelectShuffleRepeatAll,   // eShuffleRepeatAll
    &DialogItemInstance::SelectShuffleRepeatFinal, // eShuffleRepeatFinal
    &DialogItemInstance::SelectShuffleDieOff,      // eShuffleDieOff
    &DialogItemInstance::SelectFirstThenShuffle,   // eFirstThenShuffleRepeatRemaining
};

bool DialogItemInstance::SelectExchange() {
    if (!mpElement)
        return false;
    const int32_t count = mpElement->mExchanges.GetSize();
    const int32_t mode = mpElement->mPlaybackMode.mVal;
    const int32_t cur = GetCurrentExchangeIndex();
    // The mode indexes the selection table, so a value outside it has to be turned away before the
    // call.
    if (count < 1 || mode < 0 || mode >= kModeCount)
        return false;
    return (this->*kSelections[mode])(count, cur);
}

// Separates an exchange that may not play now, which a selection passes over, from one that does
// not resolve, which ends the selection with a warning.
DialogItemInstance::Verdict DialogItemInstance::Judge(int32_t index) {
    bool missing = false;
    const bool enabled = IsEnabled(index, missing);
    if (!missing)
        return enabled ? Verdict::ePlay : Verdict::eSkip;
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                  "item \"%s\": an exchange id resolves to nothing; selection stopped", mpElement->mName.c_str());
    return Verdict::eStop;
}

// The shuffles end: every pass marks one more index used, or resets once with an enabled exchange to
// find. The bound only guards against a rule that changes its mind mid-selection.
int32_t DialogItemInstance::MaxShufflePasses(int32_t count) { return 4 * count + 4; }

bool DialogItemInstance::SelectSequentialLooping(int32_t count, int32_t cur) {
    // The last step comes back to the start: with count 3 and cur 1 the order is 2, 0, 1. An
    // exchange that is the only playable one therefore repeats. The index is stored only when the
    // exchange may play.
    for (int32_t step = 1; step <= count; ++step) {
        const int32_t index = (cur + step) % count;
        const Verdict verdict = Judge(index);
        if (verdict == Verdict::ePlay)
            SetCurrentExchangeIndex(index);
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    return false;
}

// Repeat-final and die-off: on through the list once; past its end die-off hides the item.
bool DialogItemInstance::SelectSequentialOnce(int32_t count, int32_t cur) {
    for (int32_t index = cur + 1; index < count; ++index) {
        // Stored before it is judged, so a search without success leaves the index on the last
        // exchange. In repeat-final that exchange then repeats: HasPlayableExchange finds the
        // current one playable and selects nothing new.
        SetCurrentExchangeIndex(index);
        const Verdict verdict = Judge(index);
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    if (mpElement->mPlaybackMode.mVal == DialogItem::EnumPlaybackMode::eSequentialDieOff)
        SetVisible(false);
    return false;
}

bool DialogItemInstance::SelectShuffleRepeatAll(int32_t count, int32_t cur) {
    // With nothing enabled ResetShuffle returns without clearing a mark, so the passes below could
    // not get anywhere.
    if (CountEnabledExchanges() < 1)
        return false;
    std::vector<int32_t> free;
    for (int32_t pass = 0; pass < MaxShufflePasses(count); ++pass) {
        CollectUnusedExchanges(0, count - 1, free);
        // Either branch leaves a new current index that is marked as used. The reset is given cur,
        // so with two or more enabled a new cycle does not open with the exchange that was current
        // on entry.
        if (!free.empty())
            TakeRandomExchange(free);
        else
            ResetShuffle(cur);
        const Verdict verdict = Judge(GetCurrentExchangeIndex());
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    return false;
}

// The last exchange, made current and used: what repeat-final settles on once the rest are used.
bool DialogItemInstance::SelectFinalExchange(int32_t count) {
    // Once this index is current, SelectShuffleRepeatFinal comes straight back here on each call,
    // until something such as ResetExchanges moves the index.
    SetCurrentExchangeIndex(count - 1);
    SetExchangeUsed(count - 1, true);
    return Judge(count - 1) == Verdict::ePlay;
}

bool DialogItemInstance::SelectShuffleRepeatFinal(int32_t count, int32_t cur) {
    if (count == 1 || cur == count - 1)
        return SelectFinalExchange(count);
    if (CountEnabledExchanges() < 1)
        return false;
    std::vector<int32_t> free;
    for (int32_t pass = 0; pass < MaxShufflePasses(count); ++pass) {
        // The range stops before the last exchange: with count 4 it draws from 0 to 2, and only
        // when all three are used does it settle on 3. Exchanges skipped as not playable use up
        // their marks too.
        CollectUnusedExchanges(0, count - 2, free);
        if (free.empty())
            return SelectFinalExchange(count);
        const Verdict verdict = Judge(TakeRandomExchange(free));
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    return false;
}

bool DialogItemInstance::SelectShuffleDieOff(int32_t count, int32_t) {
    std::vector<int32_t> free;
    for (int32_t pass = 0; pass < MaxShufflePasses(count); ++pass) {
        CollectUnusedExchanges(0, count - 1, free);
        // There is no new cycle in this mode. Exit selects right after a run, so the item is
        // hidden as soon as its last unused exchange has ended, and it stays so until
        // SetVisible(true).
        if (free.empty()) {
            SetVisible(false);
            return false;
        }
        const Verdict verdict = Judge(TakeRandomExchange(free));
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    return false;
}

// The first exchange, then a repeating shuffle of the rest (index 0 never comes back).
bool DialogItemInstance::SelectFirstThenShuffle(int32_t count, int32_t cur) {
    // There is nothing to shuffle, so the one exchange repeats as long as it may play.
    if (count == 1) {
        SetCurrentExchangeIndex(0);
        return Judge(0) == Verdict::ePlay;
    }
    std::vector<int32_t> free;
    bool reset = false;
    for (int32_t pass = 0; pass < MaxShufflePasses(count); ++pass) {
        CollectUnusedExchanges(1, count - 1, free);
        if (free.empty()) {
            // One reset is allowed per call. If the fresh cycle runs out as well, none of the
            // exchanges from index 1 on was found playable and the search gives up.
            if (reset)
                return false;
            for (int32_t i = 1; i < count; ++i)
                SetExchangeUsed(i, false);
            reset = true;
            continue;
        }
        // With two or more left to shuffle a new cycle never starts with the exchange just played.
        if (free.size() > 1 && cur >= 1)
            RemoveValue(free, cur);
        // The index removed above is left out of this draw only and gets no mark. After a reset
        // with count 4 and cur 2 the draw is from {1, 3}, and 2 stays free for a later one.
        const Verdict verdict = Judge(TakeRandomExchange(free));
        if (verdict != Verdict::eSkip)
            return verdict == Verdict::ePlay;
    }
    return false;
}
