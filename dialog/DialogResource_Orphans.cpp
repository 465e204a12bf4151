// The orphan pass of a dialog resource: every element that nothing reaches goes, kind by kind from
// the dialogs down, each removal taking the element's subtree with it.
#include "dialog/DialogResource.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"

#include <algorithm>
#include <vector>

namespace {

// The ids the parents of one kind list, against which that kind's registry is checked. Reached ids
// are marked in a table over the registry's key range when the keys lie close together (as files
// number them); else sorted and walked beside the registry's ascending keys.
class ReachedIDs {
public:
    void Add(int32_t id) { mReached.push_back(id); }
    void Add(const DArray<int32_t>& ids) {
        for (int32_t id : ids)
            mReached.push_back(id);
    }
    // The registry's keys that were not added, ascending; the added ids are forgotten.
    template <class Registry>
    const std::vector<int32_t>& TakeOrphans(const Registry& registry) {
        mOrphans.clear();
        if (!registry.empty()) {
            const int64_t low = registry.begin()->first;
            const int64_t span = int64_t(registry.rbegin()->first) - low + 1;
            if (span <= 4 * int64_t(registry.size()) + 64)
                MarkAndWalk(registry, low, span);
            else
                SortAndWalk(registry);
        }
        mReached.clear();
        return mOrphans;
    }

private:
    template <class Registry>
    void MarkAndWalk(const Registry& registry, int64_t low, int64_t span) {
        mMarks.assign(size_t(span), 0);
        for (int32_t id : mReached) {
            if (id >= low && id - low < span)
                mMarks[size_t(id - low)] = 1;
        }
        for (const auto& entry : registry) {
            if (!mMarks[size_t(entry.first - low)])
                mOrphans.push_back(entry.first);
        }
    }
    template <class Registry>
    void SortAndWalk(const Registry& registry) {
        std::sort(mReached.begin(), mReached.end());
        auto next = mReached.begin();
        for (const auto& entry : registry) {
            while (next != mReached.end() && *next < entry.first)
                ++next;
            if (next == mReached.end() || *next != entry.first)
                mOrphans.push_back(entry.first);
        }
    }

    std::vector<int32_t> mReached;
    std::vector<int32_t> mOrphans;
    std::vector<uint8_t> mMarks;
};

// The name an orphan is reported with: a line its text, an exchange none.
String OrphanName(const DialogDialog& dialog) { return dialog.mName; }
String OrphanName(const DialogBranch& branch) { return branch.mName; }
String OrphanName(const DialogItem& item) { return item.mName; }
String OrphanName(const DialogExchange&) { return String(); }
String OrphanName(DialogLine& line) { return line.mLangResProxy.GetText(false); }
String OrphanName(const DialogText& text) { return text.mName; }

// Removes (and reports) the registry's elements whose ids were not reached; answers how many.
template <class T>
int32_t RemoveUnreached(DialogResource& resource, ReachedIDs& reached, const DialogResource::Registry<T>& registry,
                        const char* kind, void (DialogResource::*remove)(int32_t)) {
    int32_t removed = 0;
    for (int32_t id : reached.TakeOrphans(registry)) {
        auto found = registry.find(id);
        if (found == registry.end())
            continue; // gone with an earlier orphan of its kind
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: %s %d \"%s\" is not reached; removed",
                      resource.GetName().c_str(), kind, id, OrphanName(*found->second).c_str());
        (resource.*remove)(id);
        ++removed;
    }
    return removed;
}

} // namespace

int32_t DialogResource::RemoveOrphans() {
    // Each kind is checked against the ids its parents list, gathered once per kind after the kind
    // above has lost its orphans (so that a removed parent orphans its children in turn).
    ReachedIDs reached;
    int32_t removed = 0;
    reached.Add(mDialogs);
    removed += RemoveUnreached(*this, reached, mResDialogs, "dialog", &DialogResource::RemoveResDialog);
    for (const auto& entry : mResDialogs)
        reached.Add(entry.second->mBranches);
    removed += RemoveUnreached(*this, reached, mResBranches, "branch", &DialogResource::RemoveResBranch);
    reached.Add(mSoloItems);
    for (const auto& entry : mResBranches) {
        for (DialogBranch::ItemList list :
             {DialogBranch::eChoices, DialogBranch::eEnterItems, DialogBranch::eExitItems})
            reached.Add(entry.second->GetList(list));
    }
    removed += RemoveUnreached(*this, reached, mResItems, "item", &DialogResource::RemoveResItem);
    for (const auto& entry : mResItems)
        reached.Add(entry.second->mExchanges);
    removed += RemoveUnreached(*this, reached, mResExchanges, "exchange", &DialogResource::RemoveResExchange);
    for (const auto& entry : mResExchanges) {
        for (const DialogExchange::ExchangeElem& elem : entry.second->mElems) {
            if (elem.mType == DialogExchange::kElemLine)
                reached.Add(elem.mID);
        }
    }
    removed += RemoveUnreached(*this, reached, mResLines, "line", &DialogResource::RemoveResLine);
    reached.Add(mTexts);
    removed += RemoveUnreached(*this, reached, mResTexts, "display text", &DialogResource::RemoveResText);
    return removed;
}
