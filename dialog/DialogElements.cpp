/*
 * Walks and edits a tree whose nodes hold the ids of their children instead of pointers. A
 * recursive call enters at one element and runs down through branches, items and exchanges towards
 * the lines, resolving each id through the resource and passing over ids that give null. Removal
 * takes two steps: the id leaves the parent's list, then the resource is told to remove the
 * element. Style guide maps are merged level by level on the way down and end up in the exchanges.
 * LinkChildren hands each parent's mUID to its children, so the UIDs must be in place before it
 * runs.
 */
#include "dialog/DialogElements.h"

#include "chore/StyleGuideRef.h"
#include "dialog/DialogResource.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/resource/ObjectCache.h"

namespace {

// Asked for whenever a run state is made: the cache search is remembered.
Handle<PropertySet> DefaultSet(ObjectCacheNameMemo& name) {
    // The memo belongs to the caller, which keeps one static per element class; the handle itself
    // is built anew on each call.
    return Handle<PropertySet>(name.GetObjectInfo(GetTypeDescription<PropertySet>()));
}

// The resolver is passed in so that one loop serves branches, items and exchanges alike. Children
// are called with recurse set to true, so a caller must test its own recurse argument before
// coming here.
template <class Element>
void CollectChildren(const DArray<int32_t>& list, Element* (*resolve)(DialogResource*, int32_t),
                     DialogResource* resource, DArray<int32_t>& ids, uint32_t flags) {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (Element* child = resolve(resource, list[i]))
            child->CollectLanguageResourceIDs(ids, flags, true);
    }
}

// With a null resource each of these resolvers gives null, so an element that has no resource acts
// in the loops below as if it had no children.
DialogBranch* ResolveBranch(DialogResource* resource, int32_t id) {
    return resource ? resource->GetBranch(id) : nullptr;
}
DialogItem* ResolveItem(DialogResource* resource, int32_t id) { return resource ? resource->GetItem(id) : nullptr; }
DialogExchange* ResolveExchange(DialogResource* resource, int32_t id) {
    return resource ? resource->GetExchange(id) : nullptr;
}
DialogLine* ResolveLine(DialogResource* resource, int32_t id) { return resource ? resource->GetLine(id) : nullptr; }

// Calls f on every resolved element of the list, in order.
template <class Element, class F>
void ForEach(const DArray<int32_t>& list, Element* (*resolve)(DialogResource*, int32_t), DialogResource* resource,
             F&& f) {
    // The size is read again on each pass and the list is not copied. f must therefore not remove
    // entries from it: the next id would slide into the current slot and be passed over.
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (Element* child = resolve(resource, list[i]))
            f(*child);
    }
}

// No search for an earlier entry is made, so a text used by two lines is listed twice.
void AddID(DArray<int32_t>& ids, int32_t id) { ids.Add(id); }
// Counts references, not distinct texts: two lines with the same id raise its count by two.
void CountID(DialogLanguageIDCounts& counts, int32_t id) { ++counts[id]; }

// The merged map handed down: own style guides over the inherited ones, else a copy.
DialogStyleGuideMap MergedFor(DialogBase& element, const DialogStyleGuideMap& inherited) {
    // An element without style guides of its own skips the merge. The result is returned by value,
    // so the caller can keep it in a local and pass it by reference to its children for the whole
    // descent.
    if (!element.GetStyleGuides())
        return inherited;
    DialogStyleGuideMap merged;
    element.MergeStyleGuides(inherited, merged);
    return merged;
}

} // namespace

// ---- Dialogs --------------------------------------------------------------------------------------

DialogBranch* DialogDialog::GetBranchAt(int32_t index) const {
    // The range test has to come before the list access; an index in range can still give null
    // when its id does not resolve.
    if (index < 0 || index >= mBranches.GetSize())
        return nullptr;
    return ResolveBranch(GetResource(), mBranches[index]);
}

DialogBranch* DialogDialog::FindBranchByName(const String& name) const {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        DialogBranch* branch = ResolveBranch(GetResource(), mBranches[i]);
        if (branch && branch->mName.EqualsIgnoreCase(name))
            return branch;
    }
    return nullptr;
}

// Compares resolved pointers, not ids. The test for a null branch matters: an id that does not
// resolve gives null too, and would otherwise count as a match for a null argument.
int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        if (branch && ResolveBranch(GetResource(), mBranches[i]) == branch)
            return i;
    }
    return -1;
}

// A branch that is not in the list reaches DialogSwapNeighbour as index -1, so this relies on that
// helper to reject the value.
bool DialogDialog::MoveBranch(const DialogBranch* branch, bool up) {
    return DialogSwapNeighbour(mBranches, IndexOfBranch(branch), up);
}

void DialogDialog::RemoveBranchAt(int32_t index) {
    if (index < 0 || index >= mBranches.GetSize())
        return;
    // The id is copied first because the removal changes what the slot holds, and the resource
    // still needs the id afterwards.
    const int32_t id = mBranches[index];
    DialogRemoveAt(mBranches, index);
    if (GetResource())
        GetResource()->RemoveResBranch(id);
}

Handle<PropertySet> DialogDialog::GetDefaultPropertySet() {
    // Built on the first call and then shared by all dialogs, so the name is set up once.
    static ObjectCacheNameMemo sName{String("Default_Dialog_Dialog.prop")};
    return DefaultSet(sName);
}

void DialogDialog::RemoveChildren() {
    // Takes the last branch each time, so no remaining entry has to move. The index passed is in
    // range while the list is not empty, so each pass gets beyond the range test in
    // RemoveBranchAt.
    while (mBranches.GetSize() > 0)
        RemoveBranchAt(mBranches.GetSize() - 1);
}

void DialogDialog::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) {
    // A dialog adds no text id of its own, so without recurse the output stays as it was.
    if (recurse)
        CollectChildren(mBranches, &ResolveBranch, GetResource(), ids, flags);
}

void DialogDialog::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) {
    if (recurse)
        ForEach(mBranches, &ResolveBranch, GetResource(),
                [&](DialogBranch& branch) { branch.CountLanguageResourceIDs(counts, flags, true); });
}

void DialogDialog::UpdateStyleGuides(void* object, int32_t value, bool refreshAll) {
    // Only this dialog's own base update sees refreshAll; the branches are given false whatever
    // the caller passed.
    DialogBase::UpdateStyleGuides(object, value, refreshAll);
    ForEach(mBranches, &ResolveBranch, GetResource(),
            [&](DialogBranch& branch) { branch.UpdateStyleGuides(object, value, false); });
}

void DialogDialog::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // Must outlive the loop, since the branches receive it by reference and merge their own style
    // guides over it.
    const DialogStyleGuideMap merged = MergedFor(*this, inherited);
    ForEach(mBranches, &ResolveBranch, GetResource(), [&](DialogBranch& branch) { branch.CollectStyleGuides(merged); });
}

bool DialogDialog::HasValidUIDs() {
    bool valid = DialogBase::HasValidUIDs();
    // The child is asked before the old result is combined. Written the other way round, && would
    // stop calling children after the first failure, and the remaining branches would go
    // unchecked.
    ForEach(mBranches, &ResolveBranch, GetResource(),
            [&](DialogBranch& branch) { valid = branch.HasValidUIDs() && valid; });
    return valid;
}

bool DialogDialog::MoveChild(int32_t id, bool up) {
    // Tests only the direct children. The return value says whether the id was found here, not
    // whether it changed place: the result of MoveBranch is dropped, so a branch that cannot move
    // any further still gives true.
    if (!ContainsBranch(id) || !GetResource())
        return false;
    MoveBranch(GetResource()->GetBranch(id), up);
    return true;
}

// The id is not kept in the element. The resource is asked for it each time, and 0 is the answer
// without a resource.
int32_t DialogDialog::GetID() { return GetResource() ? GetResource()->FindDialogID(this) : 0; }

void DialogDialog::LinkChildren() {
    // Each branch gets its parent UID before its own children are linked, and the same step
    // repeats one level down. After a change to mUID this must run again, or the branches keep the
    // old value.
    ForEach(mBranches, &ResolveBranch, GetResource(), [&](DialogBranch& branch) {
        branch.SetParentUID(mUID);
        branch.LinkChildren();
    });
}

// ---- Branches -------------------------------------------------------------------------------------

DArray<int32_t>& DialogBranch::GetList(ItemList list) {
    // Any value other than the enter and exit lists falls through to the choices. The result is a
    // reference, so edits made through it change the branch itself.
    return list == eEnterItems ? mEnterItems : list == eExitItems ? mExitItems : mItems;
}

DialogItem* DialogBranch::GetItemAt(int32_t index) const {
    return index >= 0 && index < mItems.GetSize() ? ResolveItem(GetResource(), mItems[index]) : nullptr;
}

DialogItem* DialogBranch::GetEnterItemAt(int32_t index) const {
    return index >= 0 && index < mEnterItems.GetSize() ? ResolveItem(GetResource(), mEnterItems[index]) : nullptr;
}

DialogItem* DialogBranch::GetExitItemAt(int32_t index) const {
    return index >= 0 && index < mExitItems.GetSize() ? ResolveItem(GetResource(), mExitItems[index]) : nullptr;
}

bool DialogBranch::ContainsItem(int32_t id) const {
    // Searches all three lists by id alone, so an id that no longer resolves is still reported as
    // contained.
    return DialogIndexOf(mItems, id) >= 0 || DialogIndexOf(mEnterItems, id) >= 0 || DialogIndexOf(mExitItems, id) >= 0;
}

int32_t DialogBranch::IndexOfItem(ItemList list, const DialogItem* item) {
    const DArray<int32_t>& ids = GetList(list);
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        // As with branches, the null test keeps an unresolved id from matching a null item.
        if (item && ResolveItem(GetResource(), ids[i]) == item)
            return i;
    }
    return -1;
}

bool DialogBranch::MoveItem(const DialogItem* item, bool up) {
    // Tries the choices first, then the enter and exit items, and stops at the first swap that
    // succeeds. An item held in two lists thus moves in one of them per call; the later list gets
    // its turn only if the swap in the earlier one fails.
    for (ItemList list : {eChoices, eEnterItems, eExitItems}) {
        if (DialogSwapNeighbour(GetList(list), IndexOfItem(list, item), up))
            return true;
    }
    return false;
}

void DialogBranch::RemoveItemAt(ItemList list, int32_t index) {
    // Only the chosen list loses the id, yet the resource is told to remove the item itself. The
    // reference is to the member list, so the removal takes effect in the branch.
    DArray<int32_t>& ids = GetList(list);
    if (index < 0 || index >= ids.GetSize())
        return;
    const int32_t id = ids[index];
    DialogRemoveAt(ids, index);
    if (GetResource())
        GetResource()->RemoveResItem(id);
}

void DialogBranch::FoldLegacyItems() {
    // Zero stands for no item. With mEnterItemID 12 and mEnterItems holding 7, the list becomes 7,
    // 12 and the field 0. An id already listed is not added again, and since the field is cleared
    // either way, a second call changes nothing.
    if (mEnterItemID != 0) {
        if (DialogIndexOf(mEnterItems, mEnterItemID) < 0)
            mEnterItems.Add(mEnterItemID);
        mEnterItemID = 0;
    }
    if (mExitItemID != 0) {
        if (DialogIndexOf(mExitItems, mExitItemID) < 0)
            mExitItems.Add(mExitItemID);
        mExitItemID = 0;
    }
}

Handle<PropertySet> DialogBranch::GetDefaultPropertySet() {
    static ObjectCacheNameMemo sName{String("Default_Dialog_Branch.prop")};
    return DefaultSet(sName);
}

void DialogBranch::RemoveChildren() {
    for (ItemList list : {eChoices, eEnterItems, eExitItems}) {
        // GetList is asked again on each pass, so the size tested is the one left by the removal
        // before it.
        while (GetList(list).GetSize() > 0)
            RemoveItemAt(list, GetList(list).GetSize() - 1);
    }
}

void DialogBranch::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) {
    if (!recurse)
        return;
    // This order decides the order of the ids in the output: enter items, exit items, then
    // choices.
    CollectChildren(mEnterItems, &ResolveItem, GetResource(), ids, flags);
    CollectChildren(mExitItems, &ResolveItem, GetResource(), ids, flags);
    CollectChildren(mItems, &ResolveItem, GetResource(), ids, flags);
}

void DialogBranch::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) {
    if (!recurse)
        return;
    // The braces hold pointers because a list of DArray values would copy all three arrays. The
    // recurse test above has to match the one in CollectLanguageResourceIDs, or counts and
    // collected ids drift apart.
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems})
        ForEach(*list, &ResolveItem, GetResource(),
                [&](DialogItem& item) { item.CountLanguageResourceIDs(counts, flags, true); });
}

void DialogBranch::UpdateStyleGuides(void* object, int32_t value, bool refreshAll) {
    // The walk goes no deeper than the items, whose override of this method is empty.
    DialogBase::UpdateStyleGuides(object, value, refreshAll);
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems})
        ForEach(*list, &ResolveItem, GetResource(),
                [&](DialogItem& item) { item.UpdateStyleGuides(object, value, false); });
}

void DialogBranch::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // Merged once and shared by the three lists, so an item inherits the same guides whichever
    // list it is in.
    const DialogStyleGuideMap merged = MergedFor(*this, inherited);
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems})
        ForEach(*list, &ResolveItem, GetResource(), [&](DialogItem& item) { item.CollectStyleGuides(merged); });
}

bool DialogBranch::HasValidUIDs() {
    bool valid = DialogBase::HasValidUIDs();
    // All items are asked even after a failure, because the call stands to the left of &&.
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems})
        ForEach(*list, &ResolveItem, GetResource(), [&](DialogItem& item) { valid = item.HasValidUIDs() && valid; });
    return valid;
}

bool DialogBranch::MoveChild(int32_t id, bool up) {
    // The lists are checked first, so an id known to the resource but belonging to another branch
    // is refused.
    if (!ContainsItem(id) || !GetResource())
        return false;
    MoveItem(GetResource()->GetItem(id), up);
    return true;
}

int32_t DialogBranch::GetID() { return GetResource() ? GetResource()->FindBranchID(this) : 0; }

void DialogBranch::LinkChildren() {
    // An item that appears in more than one list is linked once for each, with the same parent
    // UID, so the repeat does no harm to the result.
    for (const DArray<int32_t>* list : {&mItems, &mEnterItems, &mExitItems})
        ForEach(*list, &ResolveItem, GetResource(), [&](DialogItem& item) {
            item.SetParentUID(mUID);
            item.LinkChildren();
        });
}

// ---- Items ----------------------------------------------------------------------------------------

DialogExchange* DialogItem::GetExchangeAt(int32_t index) const {
    return index >= 0 && index < mExchanges.GetSize() ? ResolveExchange(GetResource(), mExchanges[index]) : nullptr;
}

int32_t DialogItem::IndexOfExchange(const DialogExchange* exchange) const {
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i) {
        if (exchange && ResolveExchange(GetResource(), mExchanges[i]) == exchange)
            return i;
    }
    return -1;
}

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool up) {
    return DialogSwapNeighbour(mExchanges, IndexOfExchange(exchange), up);
}

void DialogItem::RemoveExchangeAt(int32_t index) {
    if (index < 0 || index >= mExchanges.GetSize())
        return;
    // Saved before the slot is overwritten, as the resource is told only after the list has been
    // changed.
    const int32_t id = mExchanges[index];
    DialogRemoveAt(mExchanges, index);
    if (GetResource())
        GetResource()->RemoveResExchange(id);
}

bool DialogItem::IsDefaultName(const String& name) {
    String lower(name);
    lower.ToLower();
    // The words may stand anywhere in the name, and the search goes on after a miss. "New Item 3"
    // matches at 4 and has its digit at 9, so it counts. In "item a, item 2" the match at 0 is
    // followed by a letter, and the one at 8 decides.
    for (size_t at = lower.find("item "); at != String::npos; at = lower.find("item ", at + 1)) {
        // A name that ends right after the space has no character to test; the null character
        // stands in for it and fails the digit test. "item 0" fails as well, since 0 is outside
        // the range.
        const char digit = at + 5 < lower.size() ? lower[at + 5] : '\0';
        if (digit >= '1' && digit <= '9')
            return true;
    }
    return false;
}

Handle<PropertySet> DialogItem::GetDefaultPropertySet() {
    static ObjectCacheNameMemo sName{String("Default_Dialog_Item.prop")};
    return DefaultSet(sName);
}

void DialogItem::RemoveChildren() {
    while (mExchanges.GetSize() > 0)
        RemoveExchangeAt(mExchanges.GetSize() - 1);
}

void DialogItem::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) {
    // kSkipOwnText leaves out the display texts of items and exchanges, because the flags are
    // passed on. The lines further down ignore it and still report their ids.
    if (!(flags & kSkipOwnText) && mDispTextProxy.IsValid())
        AddID(ids, mDispTextProxy.mLangID);
    if (recurse)
        CollectChildren(mExchanges, &ResolveExchange, GetResource(), ids, flags);
}

void DialogItem::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) {
    // The condition has to stay the same as in CollectLanguageResourceIDs, so that each id
    // collected there is counted once here.
    if (!(flags & kSkipOwnText) && mDispTextProxy.IsValid())
        CountID(counts, mDispTextProxy.mLangID);
    if (recurse)
        ForEach(mExchanges, &ResolveExchange, GetResource(),
                [&](DialogExchange& exchange) { exchange.CountLanguageResourceIDs(counts, flags, true); });
}

String DialogItem::GetDisplayName(bool refresh) {
    // A name that was really chosen wins over everything else. An empty or default name falls
    // through to the item's own text, then to the first exchange's text, then to that exchange's
    // first line.
    if (!mName.empty() && !IsDefaultName(mName))
        return mName;
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty())
        return own;
    if (mExchanges.GetSize() > 0) {
        // Later exchanges are never consulted. If the first id does not resolve, the stored name
        // is returned, even if it is a default or empty one.
        DialogExchange* first = GetExchangeAt(0);
        if (!first)
            return mName;
        const String& shown = first->mDispTextProxy.GetText(refresh);
        if (!shown.empty())
            return shown;
        // The text of the line is returned even when it is empty; the stored name is used only if
        // there is no such line.
        if (DialogLine* line = first->GetLineAt(0))
            return line->mLangResProxy.GetText(refresh);
    }
    return mName;
}

void DialogItem::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    const DialogStyleGuideMap merged = MergedFor(*this, inherited);
    ForEach(mExchanges, &ResolveExchange, GetResource(),
            [&](DialogExchange& exchange) { exchange.CollectStyleGuides(merged); });
}

bool DialogItem::HasValidUIDs() {
    bool valid = DialogBase::HasValidUIDs();
    ForEach(mExchanges, &ResolveExchange, GetResource(),
            [&](DialogExchange& exchange) { valid = exchange.HasValidUIDs() && valid; });
    return valid;
}

bool DialogItem::MoveChild(int32_t id, bool up) {
    if (!ContainsExchange(id) || !GetResource())
        return false;
    MoveExchange(GetResource()->GetExchange(id), up);
    return true;
}

int32_t DialogItem::GetID() { return GetResource() ? GetResource()->FindItemID(this) : 0; }

void DialogItem::LinkChildren() {
    ForEach(mExchanges, &ResolveExchange, GetResource(), [&](DialogExchange& exchange) {
        exchange.SetParentUID(mUID);
        exchange.LinkChildren();
    });
}

// ---- Exchanges ------------------------------------------------------------------------------------

void DialogExchange::CollectElemIDs(int32_t type, DArray<int32_t>& out) const {
    // Replaces what the caller had in the array, unlike the language id collectors, which append.
    out.Clear();
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        if (mElems[i].mType == type)
            out.Add(mElems[i].mID);
    }
}

int32_t DialogExchange::GetNumLines() const {
    int32_t count = 0;
    // Counts entries by type without resolving them, so GetLineAt can still give null for an index
    // below this count.
    for (int32_t i = 0; i < mElems.GetSize(); ++i)
        count += mElems[i].mType == kElemLine ? 1 : 0;
    return count;
}

DialogLine* DialogExchange::GetLineAt(int32_t index) const {
    if (index < 0)
        return nullptr;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        // The type test must come first, as index may only drop on line elements. With types 0, 1,
        // 1 and index 1, the first entry is passed over, the second lowers index to 0, and the
        // third is resolved.
        if (mElems[i].mType == kElemLine && index-- == 0)
            return ResolveLine(GetResource(), mElems[i].mID);
    }
    return nullptr;
}

bool DialogExchange::HasLine(int32_t id) const {
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        if (mElems[i].mType == kElemLine && mElems[i].mID == id)
            return true;
    }
    return false;
}

bool DialogExchange::RemoveLastLine() {
    for (int32_t i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType != kElemLine)
            continue;
        const int32_t id = mElems[i].mID;
        // Closes the gap by moving the later elements, which are not lines, down by one. Entries
        // (4, line), (9, line), (2, type 0) become (4, line), (2, type 0), and their order is
        // kept.
        for (int32_t j = i + 1; j < mElems.GetSize(); ++j)
            mElems[j - 1] = mElems[j];
        // Lowers the size directly. An element is just two integers, so the slot left behind needs
        // no cleaning up.
        --mElems.mSize;
        if (GetResource())
            GetResource()->RemoveResLine(id);
        return true;
    }
    return false;
}

Handle<PropertySet> DialogExchange::GetDefaultPropertySet() {
    static ObjectCacheNameMemo sName{String("Default_Dialog_Exchange.prop")};
    return DefaultSet(sName);
}

void DialogExchange::RemoveChildren() {
    // The lines have to go one at a time before the array is cleared, since each call also tells
    // the resource to remove the line. Clearing first would lose the ids. What remains for Clear
    // are elements of other types.
    while (RemoveLastLine()) {
    }
    mElems.Clear();
    mNotes.Clear();
}

void DialogExchange::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) {
    if (!(flags & kSkipOwnText) && mDispTextProxy.IsValid())
        AddID(ids, mDispTextProxy.mLangID);
    if (!recurse)
        return;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        // The type is checked before resolving because the ids of other elements are not line ids
        // and must not be looked up as such.
        DialogLine* line = mElems[i].mType == kElemLine ? ResolveLine(GetResource(), mElems[i].mID) : nullptr;
        if (line)
            line->CollectLanguageResourceIDs(ids, flags, true);
    }
}

void DialogExchange::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) {
    if (!(flags & kSkipOwnText) && mDispTextProxy.IsValid())
        CountID(counts, mDispTextProxy.mLangID);
    if (!recurse)
        return;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        DialogLine* line = mElems[i].mType == kElemLine ? ResolveLine(GetResource(), mElems[i].mID) : nullptr;
        if (line)
            line->CountLanguageResourceIDs(counts, flags, true);
    }
}

String DialogExchange::GetDisplayName(bool refresh) {
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty())
        return own;
    DArray<int32_t> lines;
    CollectElemIDs(kElemLine, lines);
    if (lines.GetSize() > 0) {
        // Only the first line element is tried. If it does not resolve, the result is an empty
        // string, not the text of a later line.
        if (DialogLine* line = ResolveLine(GetResource(), lines[0]))
            return line->mLangResProxy.GetText(refresh);
    }
    return String();
}

void DialogExchange::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // Emptied before the merge so that guides from an earlier pass do not linger. The inherited
    // map must therefore not be this same member, or it would be empty by the time it is read.
    mEffectiveStyleGuides.clear();
    MergeStyleGuides(inherited, mEffectiveStyleGuides);
}

// An exchange without the flag is playable at once and its rule is not looked at. With the flag
// set, GetRule has to return a rule, as the result is used directly.
bool DialogExchange::IsPlayable() { return mFlags.Test(kFlagHasRule) ? GetRule()->Evaluate() : true; }

bool DialogExchange::HasValidUIDs() {
    bool valid = DialogBase::HasValidUIDs();
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        DialogLine* line = mElems[i].mType == kElemLine ? ResolveLine(GetResource(), mElems[i].mID) : nullptr;
        if (line)
            valid = line->HasValidUIDs() && valid;
    }
    return valid;
}

int32_t DialogExchange::GetID() { return GetResource() ? GetResource()->FindExchangeID(this) : 0; }

void DialogExchange::LinkChildren() {
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        DialogLine* line = mElems[i].mType == kElemLine ? ResolveLine(GetResource(), mElems[i].mID) : nullptr;
        // The descent ends here: a line has no children to link, so only its parent UID is set.
        if (line)
            line->SetParentUID(mUID);
    }
}

// ---- Lines and display texts ----------------------------------------------------------------------

DialogLine::DialogLine(const DialogLine& other) : DialogBase(other.GetResource()) {
    // The base is constructed from the resource alone, so the remaining base state comes over
    // through CopyFrom. The proxy is a member of this class and is assigned separately.
    CopyFrom(other);
    mLangResProxy = other.mLangResProxy;
}

void DialogLine::ReplaceLangID(int32_t oldID, int32_t newID) {
    // A line with another id is left alone, so the call can be made on a whole set of lines to
    // redirect one text.
    if (mLangResProxy.mLangID == oldID)
        mLangResProxy.mLangID = newID;
}

Handle<PropertySet> DialogLine::GetDefaultPropertySet() {
    static ObjectCacheNameMemo sName{String("Default_Dialog_Line.prop")};
    return DefaultSet(sName);
}

void DialogLine::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t, bool) {
    // Both the flags and recurse are ignored: a valid line text is reported even under
    // kSkipOwnText.
    if (mLangResProxy.IsValid())
        AddID(ids, mLangResProxy.mLangID);
}

void DialogLine::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t, bool) {
    if (mLangResProxy.IsValid())
        CountID(counts, mLangResProxy.mLangID);
}

int32_t DialogLine::GetID() { return GetResource() ? GetResource()->FindLineID(this) : 0; }

void DialogText::CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool) {
    // Unlike a line, a display text counts as own text and is left out under kSkipOwnText.
    if (!(flags & kSkipOwnText) && mLangResProxy.IsValid())
        AddID(ids, mLangResProxy.mLangID);
}

void DialogText::CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool) {
    if (!(flags & kSkipOwnText) && mLangResProxy.IsValid())
        CountID(counts, mLangResProxy.mLangID);
}

int32_t DialogText::GetID() { return GetResource() ? GetResource()->FindTextID(this) : 0; }
