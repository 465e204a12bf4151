/*
 * Plays the elements of a node one after another, choosing one at a time and remembering the
 * position between runs. BuildCycle lays out an order of element instances, AdvanceToPlayableElem
 * moves the index to the next one that is visible and has uses left, and ChooseNextElement returns
 * that element's link and, in the executing modes, spends a use. Order, index, counters and
 * finished flag are written to the state properties by SaveState, and Reset restores them through
 * LoadState or starts a new cycle. Running the chosen chain is left to the executor.
 */
#include "dlg/DlgNodeSequence.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/RandomSource.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgMeta_local.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"

#include <algorithm>
#include <climits>

namespace {

const Symbol kSequenceElementsSetName("elements");

// Pairs a state key's index with its text for RegisterStateKeys.
struct SequenceKey {
    int32_t mIndex;
    const char* mText;
};
// Holds the keys that SaveState writes and LoadState reads. A value added to those two needs its
// entry here as well, or its key is not registered.
constexpr SequenceKey kSequenceKeys[] = {{DlgNodeInstanceSequence::eKeyCompleteCycles, "complete cycles"},
                                         {DlgNodeInstanceSequence::eKeyCurElemIndex, "cur elem index"},
                                         {DlgNodeInstanceSequence::eKeyFinished, "finished"},
                                         {DlgNodeInstanceSequence::eKeyFinalShuffle, "final shuffle"},
                                         {DlgNodeInstanceSequence::eKeyElemData, "elem data"},
                                         {DlgNodeInstanceSequence::eKeyElemUsesInCycle, "elem uses in cycle"}};

// Plays per cycle of a repeat setting: -1 without limit; a setting outside the enumeration plays
// once (with a level-0 line).
int32_t UsesOf(const DlgNodeSequence::Element& element) {
    // A setting from eOne to eSix is one more than its number of plays, hence the subtraction. The
    // result becomes the starting value of miCurNumUsesRemaining, where -1 means unlimited and 0
    // means used up.
    const int32_t repeat = element.mRepeat;
    if (repeat == DlgNodeSequence::Element::eIndefinitely)
        return -1;
    if (repeat >= DlgNodeSequence::Element::eOne && repeat <= DlgNodeSequence::Element::eSix)
        return repeat - 1;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "sequence element %s: repeat %d plays once",
                  element.GetID().ToScriptText().c_str(), int(repeat));
    return 1;
}

// Adds one but stays at INT_MAX, as signed overflow is undefined: 4 gives 5, while 2147483647
// stays as it is.
int32_t SaturatingAdd(int32_t value) { return value < INT_MAX ? value + 1 : value; }

} // namespace

// ---- Node and element ------------------------------------------------------------------------------

DlgNodeSequence::DlgNodeSequence() { AddChildSet(kSequenceElementsSetName, &mElements); }

// This body runs before mElements is destroyed, so the map is emptied while the set handed to
// AddChildSet still exists.
DlgNodeSequence::~DlgNodeSequence() { mChildSetMap.clear(); }

// Reset needs the instance already held by a Ptr, since the element instances it makes take a Ptr
// to it as their parent. The caller receives it with its order built or restored and its state
// saved.
Ptr<DlgNodeInstance> DlgNodeSequence::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceSequence(parent, dlg, this));
    instance->Reset();
    return instance;
}

int32_t DlgNodeSequence::GetChildSets(std::vector<DlgChildSet*>& sets) {
    sets.push_back(&mElements);
    return int32_t(sets.size());
}

DlgChildClassInfo* DlgNodeSequence::Element::GetClassInfo() const {
    return DlgClassRegistry::GetChildClassInfo(kClassID);
}

Ptr<DlgChildInstance> DlgNodeSequence::Element::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                               DlgNode* node, const DlgObjID& childID) {
    // The uses come from the element's repeat setting as it is now; nothing saved is consulted on
    // this path.
    Ptr<DlgChildInstance> instance(
        new DlgNodeInstanceSequence::ElemInstance(parent, dlg, node, childID, UsesOf(*this)));
    instance->RegisterDiedOffKey();
    return instance;
}

TypeDescription* DlgNodeSequence::DlgChildSetElement::GetChildTypeDescription() const {
    return ::GetTypeDescription<DlgNodeSequence::Element>();
}

// ---- Element instance ------------------------------------------------------------------------------

DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    DlgNode* node, const DlgObjID& elemID, int32_t usesRemaining)
    : DlgChildInstance(parent, dlg, node, elemID) {
    mData.mElemID = elemID;
    mData.miCurNumUsesRemaining = usesRemaining;
}

// For callers that already have the element. It must not be null, as the id is read from it.
DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    DlgNode* node, DlgNodeSequence::Element* element,
                                                    int32_t usesRemaining)
    : DlgChildInstance(parent, dlg, node, element) {
    mData.mElemID = element->GetID();
    mData.miCurNumUsesRemaining = usesRemaining;
}

// Visibility is tested before the uses, so the conditions of a visible but used-up element are
// still evaluated. A count of 0 is not playable; a positive count or -1 is.
bool DlgNodeInstanceSequence::ElemInstance::IsPlayable() {
    DlgNodeSequence::Element* element = GetElement();
    if (!element || !EvaluateVisibility(element, this))
        return false;
    return mData.miCurNumUsesRemaining > 0 || mData.miCurNumUsesRemaining == -1;
}

// The return value tells whether a play was counted, and usable whether another remains. From 2
// the count goes to 1 with usable true; from 1 it goes to 0 with usable false; at 0 the call
// returns false. An unlimited -1 is not decremented.
bool DlgNodeInstanceSequence::ElemInstance::UseOnce(bool& usable) {
    usable = false;
    if (!GetElement())
        return false;
    if (mData.miCurNumUsesRemaining > 0) {
        --mData.miCurNumUsesRemaining;
        usable = mData.miCurNumUsesRemaining != 0;
        return true;
    }
    if (mData.miCurNumUsesRemaining == -1) {
        usable = true;
        return true;
    }
    return false;
}

// ---- Node instance ---------------------------------------------------------------------------------

DlgNodeInstanceSequence::~DlgNodeInstanceSequence() {
    // The executor lets go of its instances before the element instances are released, rather than
    // leaving the order to that of the members.
    mExecutor.RemoveAllInstances();
    mElemInstances.clear();
}

void DlgNodeInstanceSequence::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitSequence(this);
}

// With an element in hand, the instance and its died-off key are made from it directly; otherwise
// both go by the id. LoadState passes the element it found in its index.
Ptr<DlgChildInstance> DlgNodeInstanceSequence::MakeElemInstance(const DlgObjID& id, int32_t usesRemaining,
                                                                DlgNodeSequence::Element* element) {
    if (element) {
        Ptr<DlgChildInstance> instance(
            new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), element, usesRemaining));
        DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(*element, element->GetID().GetValue());
        return instance;
    }
    Ptr<DlgChildInstance> instance(
        new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), id, usesRemaining));
    instance->RegisterDiedOffKey();
    return instance;
}

Ptr<DlgChildInstance> DlgNodeInstanceSequence::CreateChildInstance(const DlgObjID& childID) {
    DlgNodeSequence* node = GetSequence();
    if (!node)
        return Ptr<DlgChildInstance>();
    auto* element = dynamic_cast<DlgNodeSequence::Element*>(node->mElements.FindChild(childID));
    // An id that matches no Element still gets an instance, with a single use.
    return MakeElemInstance(childID, element ? UsesOf(*element) : 1, element);
}

// Null covers a finished sequence, an empty order and an index past the end. Callers take it as a
// sign that there is nothing to play at this position.
DlgNodeInstanceSequence::ElemInstance* DlgNodeInstanceSequence::GetCurrent() const {
    if (mbFinished || miCurElemIndex < 0 || miCurElemIndex >= int32_t(mElemInstances.size()))
        return nullptr;
    return AsElem(mElemInstances[size_t(miCurElemIndex)]);
}

// Appends to mElemInstances without clearing it, so NewCycle empties the list first. Elements are
// grouped by play position and keep the node's order within a group, except for a shuffled middle.
// For A (last), B, C (first) and D, sequential playback gives C, B, D, A.
void DlgNodeInstanceSequence::BuildCycle() {
    DlgNodeSequence* node = GetSequence();
    if (!node)
        return;
    std::vector<Ptr<DlgChildInstance>> first, middle, last;
    const std::vector<DlgChild*> elements = node->mElements.GetChildren();
    for (DlgChild* child : elements) {
        auto* element = dynamic_cast<DlgNodeSequence::Element*>(child);
        if (!element)
            continue;
        Ptr<DlgChildInstance> instance = CreateChildInstance(element->GetID());
        if (!instance)
            continue;
        if (element->mPlayPosition == DlgNodeSequence::Element::eFirst)
            first.push_back(instance);
        else if (element->mPlayPosition == DlgNodeSequence::Element::eLast)
            last.push_back(instance);
        else
            middle.push_back(instance);
    }
    mElemInstances.insert(mElemInstances.end(), first.begin(), first.end());
    if (node->mPlaybackMode == DlgNodeSequence::eSequential) {
        mElemInstances.insert(mElemInstances.end(), middle.begin(), middle.end());
    } else if (node->mPlaybackMode == DlgNodeSequence::eShuffle && !middle.empty()) {
        // The element that ended the last shuffle does not start this one, when another can.
        bool avoid = middle.size() >= 2 && !mFinalShuffleElemID.IsNull() &&
                     std::any_of(middle.begin(), middle.end(), [&](const Ptr<DlgChildInstance>& entry) {
                         // At least one other id has to be present, or the redraw below would
                         // never end.
                         return AsElem(entry)->mData.mElemID != mFinalShuffleElemID;
                     });
        // Draws without replacement until the middle group is empty. The restriction covers just
        // the first pick, after which the last shuffle's final element may come anywhere.
        while (!middle.empty()) {
            const int32_t n = int32_t(middle.size());
            const int32_t r = RandomSource::NextInt();
            // Scales a number from 0 up to 2^31 to an index below n: with n = 4, r = 1610612736 is
            // three quarters of the range and gives 3.
            int32_t i = int32_t(float(r) * (1.0f / 2147483648.0f) * float(n));
            // The conversion to float can round up: r = 2147483647 becomes 2^31 and the product is
            // n itself, one past the end. The clamp brings that back to n - 1.
            i = std::clamp(i, 0, n - 1);
            if (avoid && AsElem(middle[size_t(i)])->mData.mElemID == mFinalShuffleElemID)
                continue;
            // Pushed before the erase, which shifts the later entries down.
            mElemInstances.push_back(middle[size_t(i)]);
            middle.erase(middle.begin() + i);
            avoid = false;
        }
        // Taken before the last group is appended, so back() is the final shuffled element and not
        // one with a fixed place at the end.
        mFinalShuffleElemID = AsElem(mElemInstances.back())->mData.mElemID;
    }
    mElemInstances.insert(mElemInstances.end(), last.begin(), last.end());
    // Whichever element ends the whole order gets unlimited uses, whatever its own repeat setting.
    // The sequence then stays on it while it is visible.
    if (node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && !mElemInstances.empty())
        AsElem(mElemInstances.back())->mData.miCurNumUsesRemaining = -1;
    miCurElemIndex = 0;
}

// The use counter is cleared before saving, so the saved order and counter belong to the same
// cycle. The completed-cycle count and the final shuffle id carry over.
void DlgNodeInstanceSequence::NewCycle() {
    mElemInstances.clear();
    BuildCycle();
    miElemUsesInCycle = 0;
    SaveState();
}

// Moves to the next playable element, or returns false if there is none. An existing current
// element is stepped over without a test, so call this only when that element cannot play;
// ChooseNextElement checks this before both of its calls.
bool DlgNodeInstanceSequence::AdvanceToPlayableElem() {
    DlgNodeSequence* node = GetSequence();
    if (!node || node->mElements.GetChildCount() == 0)
        return false;
    // With no current element a new cycle is built, and its first element is tested here because
    // the step below would skip it.
    if (!GetCurrent()) {
        NewCycle();
        ElemInstance* current = GetCurrent();
        if (!current)
            return false;
        if (current->IsPlayable())
            return true;
    }
    int32_t restarts = 0;
    ++miCurElemIndex;
    for (;;) {
        if (miCurElemIndex >= 0 && miCurElemIndex < int32_t(mElemInstances.size())) {
            if (AsElem(mElemInstances[size_t(miCurElemIndex)])->IsPlayable())
                return true;
            ++miCurElemIndex;
        } else {
            // A cycle in which nothing was used does not count as completed, for example when
            // every element was hidden.
            if (miElemUsesInCycle >= 1)
                miCompleteCycles = SaturatingAdd(miCompleteCycles);
            // The node is looked up again, since visibility tests may have run since the first
            // lookup.
            node = GetSequence();
            if (!node)
                return false;
            if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
                // From here GetCurrent returns null, ChooseNextElement returns at once and
                // EvaluateVisibility is false.
                mbFinished = true;
                miCurElemIndex = 0;
                return false;
            }
            // NewCycle puts the index back at 0, so the next pass tests the new order from its
            // start.
            NewCycle();
            ++restarts;
        }
        // One rebuilt cycle is searched in full; running off its end makes restarts 2 and gives
        // up. Without this bound the loop would never end when no element is playable.
        if (restarts > 1)
            return false;
    }
}

bool DlgNodeInstanceSequence::UseCurrentElem(bool markDiedOff) {
    ElemInstance* current = GetCurrent();
    if (!current)
        return false;
    bool usable = false;
    if (!current->UseOnce(usable))
        return false;
    // True once the last counted use is spent. An unlimited element remains usable, so it is not
    // marked here.
    if (!usable && markDiedOff) {
        if (DlgNodeSequence::Element* element = current->GetElement())
            current->MarkDiedOff(element, current);
    }
    miElemUsesInCycle = SaturatingAdd(miElemUsesInCycle);
    return true;
}

// Returns the id of the node the chosen element links to and puts the element's own id in elemID;
// both are null when nothing can play. The evaluating mode spends no use, but it may still move
// the index and save the state.
DlgObjID DlgNodeInstanceSequence::ChooseNextElement(int32_t mode, DlgObjID& elemID, bool visit, bool markDiedOff,
                                                    Handle<Dlg>* dlg) {
    elemID = DlgObjID::kNull;
    if (mbFinished)
        return DlgObjID::kNull;
    if (dlg)
        *dlg = Handle<Dlg>(GetDlg());
    // These two modes spend a use; any other mode just looks.
    const bool execute = mode == eModeExecute || mode == eModeEvaluateVariant;
    ElemInstance* current = GetCurrent();
    if (!current || !current->IsPlayable()) {
        const bool found = AdvanceToPlayableElem();
        SaveState();
        if (!found) {
            if (execute)
                SaveState();
            return DlgObjID::kNull;
        }
    }
    DlgObjID result = DlgObjID::kNull;
    // Held: visitors may run scripts that change the lists.
    const Ptr<DlgChildInstance> hold(mElemInstances[size_t(miCurElemIndex)]);
    current = AsElem(hold);
    if (DlgNodeSequence::Element* element = current->GetElement()) {
        if (visit)
            current->VisitOnce();
        // Fetched again because the visit may have changed or removed the element.
        element = current->GetElement();
        if (element) {
            // Both ids are read before the use is spent, as the step that follows may move on or
            // rebuild the order.
            result = element->mLink.GetID();
            elemID = element->GetID();
        }
    }
    if (execute) {
        // After the use the index moves on only if the element can no longer play. One with 2 uses
        // is therefore chosen twice in a row, and one with a single use at index 0 leaves the
        // index at 1 if the next element is playable.
        UseCurrentElem(markDiedOff);
        current = GetCurrent();
        if (!current || !current->IsPlayable())
            AdvanceToPlayableElem();
        SaveState();
    }
    return result;
}

// Asks for the element that would play now, without visiting it or spending a use.
bool DlgNodeInstanceSequence::GetActiveChildID(DlgObjID& out) {
    ChooseNextElement(eModeEvaluate, out, false, false, nullptr);
    return !out.IsNull();
}

// A finished sequence is not visible, even where its own conditions pass.
bool DlgNodeInstanceSequence::EvaluateVisibility(DlgStatePropKeyOwner* owner, DlgContext* context) {
    return DlgNodeInstance::EvaluateVisibility(owner, context) && !mbFinished;
}

// Reset calls this before it looks for saved state, so the keys are registered by the time they
// are read or written.
void DlgNodeInstanceSequence::RegisterStateKeys() {
    DlgNode* node = GetNode();
    if (!node)
        return;
    for (const SequenceKey& key : kSequenceKeys)
        node->AddKey(node->GetID().GetValue(), key.mIndex, String(key.mText));
}

// The completed-cycle key stands for the whole record, since SaveState writes it together with the
// others.
bool DlgNodeInstanceSequence::HasSavedState() {
    PropertySet* state = GetStateProperties();
    DlgNode* node = GetNode();
    return state && node && state->ExistKey(node->GetKey(eKeyCompleteCycles), true);
}

void DlgNodeInstanceSequence::SaveState() {
    PropertySet* state = GetStateProperties();
    DlgNode* node = GetNode();
    if (!state || !node)
        return;
    state->SetKeyValue<int32_t>(node->GetKey(eKeyCompleteCycles), miCompleteCycles);
    state->SetKeyValue<int32_t>(node->GetKey(eKeyCurElemIndex), miCurElemIndex);
    state->SetKeyValue<bool>(node->GetKey(eKeyFinished), mbFinished);
    state->SetKeyValue<DlgObjID>(node->GetKey(eKeyFinalShuffle), mFinalShuffleElemID);
    state->SetKeyValue<int32_t>(node->GetKey(eKeyElemUsesInCycle), miElemUsesInCycle);
    // Records are stored in play order with their remaining uses, so a restored shuffle goes on in
    // the same order instead of being drawn again.
    DCArray<ElemInstanceData> data;
    data.Grow(int32_t(mElemInstances.size()));
    for (const Ptr<DlgChildInstance>& instance : mElemInstances)
        data.Add(AsElem(instance)->mData);
    state->SetKeyValue(node->GetKey(eKeyElemData), data);
}

// Keeps the id lookup for LoadState and rebuilds it only when the child list has changed. Both
// pointer and id are compared at every position, so a reordered list, a replaced child or a
// changed id each force a rebuild.
void DlgNodeInstanceSequence::IndexElements(DlgNodeSequence& node) {
    const std::vector<DlgChild*>& children = node.mElements.GetChildren();
    bool same = children.size() == mIndexedFrom.size();
    for (size_t i = 0; same && i < children.size(); ++i)
        same = children[i] == mIndexedFrom[i].first && children[i]->GetID().GetValue() == mIndexedFrom[i].second;
    if (same)
        return;
    mIndexedFrom.clear();
    mElemsByID.Clear();
    mIndexedFrom.reserve(children.size());
    mElemsByID.Reserve(children.size());
    for (DlgChild* child : children) {
        const uint64_t id = child->GetID().GetValue();
        mIndexedFrom.emplace_back(child, id);
        // A child that is not an Element is indexed with a null pointer, and LoadState treats a
        // record naming it as stale.
        mElemsByID.Insert(id, IndexedElement{dynamic_cast<DlgNodeSequence::Element*>(child)});
    }
}

DlgNodeSequence::Element* DlgNodeInstanceSequence::FindIndexedElement(uint64_t id) const {
    const IndexedElement* found = mElemsByID.Find(id);
    return found ? found->mpElement : nullptr;
}

// Restores the counters and the order, or starts a new cycle if the records no longer fit the
// node.
void DlgNodeInstanceSequence::LoadState() {
    PropertySet* state = GetStateProperties();
    DlgNodeSequence* node = GetSequence();
    if (!state || !node)
        return;
    state->GetKeyValue<int32_t>(node->GetKey(eKeyCompleteCycles), miCompleteCycles, true);
    state->GetKeyValue<int32_t>(node->GetKey(eKeyCurElemIndex), miCurElemIndex, true);
    state->GetKeyValue<bool>(node->GetKey(eKeyFinished), mbFinished, true);
    state->GetKeyValue<DlgObjID>(node->GetKey(eKeyFinalShuffle), mFinalShuffleElemID, true);
    state->GetKeyValue<int32_t>(node->GetKey(eKeyElemUsesInCycle), miElemUsesInCycle, true);
    mElemInstances.clear();
    DCArray<ElemInstanceData> data;
    // Without element records the order stays empty. Unless the sequence is finished, the
    // ChooseNextElement call in Reset then builds a cycle.
    if (!state->GetKeyValue(node->GetKey(eKeyElemData), data, true))
        return;
    // A record count that is not the node's is stale before anything is made of it.
    bool stale = data.GetSize() != node->mElements.GetChildCount();
    if (!stale)
        IndexElements(*node);
    for (int32_t i = 0; !stale && i < data.GetSize(); ++i) {
        // The index holds raw child pointers, so it is checked against the node's current children
        // just above, before this lookup.
        DlgNodeSequence::Element* element = FindIndexedElement(data[i].mElemID.GetValue());
        // BuildCycle gives the final element of this lifetime mode unlimited uses, so -1 is
        // accepted in the last record even if the element's own setting is limited.
        const bool lastRepeats =
            i + 1 == data.GetSize() && node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
        // A record is stale if its element is gone, if it is unlimited without a reason, or if its
        // count lies outside -1 to 6: both -2 and 7 are refused.
        if (!element ||
            (data[i].miCurNumUsesRemaining == -1 && element->mRepeat != DlgNodeSequence::Element::eIndefinitely &&
             !lastRepeats) ||
            data[i].miCurNumUsesRemaining < -1 || data[i].miCurNumUsesRemaining > 6) {
            stale = true;
            break;
        }
        mElemInstances.push_back(MakeElemInstance(data[i].mElemID, data[i].miCurNumUsesRemaining, element));
    }
    // NewCycle drops whatever part of the order was already rebuilt. The loaded cycle count,
    // finished flag and final shuffle id are kept.
    if (stale)
        NewCycle();
}

// Fields get their starting values first, so a run without saved state begins clean, and LoadState
// then writes over them.
void DlgNodeInstanceSequence::Reset() {
    DlgNodeInstance::Reset();
    mState = eNotStarted;
    miCurElemIndex = 0;
    miCompleteCycles = 0;
    miElemUsesInCycle = 0;
    mbFinished = false;
    mFinalShuffleElemID = DlgObjID::kNull;
    mElemInstances.clear();
    RegisterStateKeys();
    if (HasSavedState())
        LoadState();
    else
        NewCycle();
    DlgObjID ignored;
    // Moves the index off an element that cannot play now, for instance one hidden since the state
    // was saved, without spending a use.
    ChooseNextElement(eModeEvaluate, ignored, false, false, nullptr);
    SaveState();
}

int32_t DlgNodeInstanceSequence::Update() {
    // When BeginUpdate declines, the state is returned as it stands and nothing is executed.
    if (!BeginUpdate())
        return mState;
    return Execute(*this, mState);
}

void DlgNodeInstanceSequence::Stop() {
    // The executor's runs are stopped before this instance cleans up after itself.
    mExecutor.StopAll();
    Cleanup();
}

// Null unless exactly one instance is in the executor, so there is no guessing among several.
Ptr<DlgInstance> DlgNodeInstanceSequence::GetInnerInstance() {
    return mExecutor.GetInstanceCount() == 1 ? mExecutor.GetInstances().front() : Ptr<DlgInstance>();
}

// Descends through nested runs: the inner instance's current node instance is asked the same
// question in turn. A missing link on the way gives null.
Ptr<DlgNodeInstance> DlgNodeInstanceSequence::GetActiveNodeInstance() {
    Ptr<DlgInstance> inner = GetInnerInstance();
    const Ptr<DlgNodeInstance> current = inner ? inner->GetCurrentNodeInstance() : Ptr<DlgNodeInstance>();
    return current ? current->GetActiveNodeInstance() : Ptr<DlgNodeInstance>();
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgNodeSequence::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeSequence>(); }
TypeDescription* DlgNodeSequence::Element::GetTypeDescription() const {
    return ::GetTypeDescription<DlgNodeSequence::Element>();
}

// Filled in on the first call and returned as is afterwards; the member descriptions are static so
// that they last as long as it does.
TypeDescription* TypeDescriptionGetter<DlgNodeSequence>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeSequence> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeSequence>);
    static MemberDescription sBase, sElements, sPlayback, sLifetime, sCriteria;
    QV_META_BASE(builder, sBase, DlgNodeSequence, DlgNode);
    QV_META_MEMBER(builder, sElements, DlgNodeSequence, mElements);
    QV_META_MEMBER(builder, sPlayback, DlgNodeSequence, mPlaybackMode);
    QV_META_MEMBER(builder, sLifetime, DlgNodeSequence, mLifetimeMode);
    QV_META_MEMBER(builder, sCriteria, DlgNodeSequence, mElemUseCriteria);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeSequence::Element>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeSequence::Element> builder(sDescription);
    static MemberDescription sBase, sRepeat, sPosition;
    QV_META_BASE(builder, sBase, DlgNodeSequence::Element, DlgChild);
    QV_META_MEMBER(builder, sRepeat, DlgNodeSequence::Element, mRepeat);
    QV_META_MEMBER(builder, sPosition, DlgNodeSequence::Element, mPlayPosition);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeSequence::DlgChildSetElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeSequence::DlgChildSetElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgNodeSequence::DlgChildSetElement, DlgChildSet);
    return builder.Get();
}

// SaveState stores an array of these records, and LoadState needs the id and the remaining uses of
// each, so both members are described.
TypeDescription* TypeDescriptionGetter<DlgNodeInstanceSequence::ElemInstanceData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeInstanceSequence::ElemInstanceData> builder(sDescription);
    static MemberDescription sID, sUses;
    QV_META_MEMBER(builder, sID, DlgNodeInstanceSequence::ElemInstanceData, mElemID);
    QV_META_MEMBER(builder, sUses, DlgNodeInstanceSequence::ElemInstanceData, miCurNumUsesRemaining);
    return builder.Get();
}
