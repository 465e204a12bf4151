// PropertySet: operations over many keys: enumeration, counting, pruning and copying.
#include "meta/PropertySet.h"

#include "core/Set.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet_local.h"

#include <vector>

void PropertySet::GetKeys(Set<Symbol>& keys, bool withParents) {
    PropertySetWalk walk(this);
    CollectKeys(keys, withParents, walk);
}

void PropertySet::CollectKeys(Set<Symbol>& keys, bool withParents, PropertySetWalk& walk) {
    for (const KeyInfo& info : mKeyMap.Get())
        keys.insert(info.mKeyName);
    if (!withParents)
        return;
    for (const Handle<PropertySet>& handle : mParentList) {
        PropertySet* parent = DerefPropertySet(handle);
        if (!parent || !walk.Enter(parent))
            continue;
        parent->CollectKeys(keys, true, walk);
        walk.Leave();
    }
}

int32_t PropertySet::GetNumKeys(bool withParents) {
    int32_t count = 0;
    for (auto it = mKeyMap.Get().begin(); it != mKeyMap.Get().end(); ++it)
        ++count;
    if (!withParents)
        return count;
    PropertySetWalk walk(this);
    return count + CountAncestorKeys(walk);
}

// Each ancestor counts once, however many paths lead to it.
int32_t PropertySet::CountAncestorKeys(PropertySetWalk& walk) {
    int32_t count = 0;
    for (const Handle<PropertySet>& handle : mParentList) {
        PropertySet* parent = DerefPropertySet(handle);
        if (!parent || !walk.Enter(parent))
            continue;
        count += parent->GetNumKeys(false) + parent->CountAncestorKeys(walk);
        walk.Leave();
    }
    return count;
}

// The names are taken first: a lookup may load a parent on demand, and code run by that load may
// change this set's keys. The chain lookup answers as the walk over the parents would, except that a
// ring of single parents leads back here, where the walk would have stopped: nothing is inherited then.
void PropertySet::PruneInheritedKeys() {
    if (mParentList.empty())
        return; // nothing to inherit
    const size_t count = size_t(GetNumKeys(false));
    constexpr size_t kInlineNames = 32;
    Symbol inlineNames[kInlineNames];
    std::vector<Symbol> spilled;
    if (count > kInlineNames)
        spilled.resize(count);
    Symbol* names = count > kInlineNames ? spilled.data() : inlineNames;
    size_t at = 0;
    for (const KeyInfo& key : mKeyMap.Get())
        names[at++] = key.mKeyName;
    for (size_t i = 0; i < count; ++i) {
        KeyInfo* own = FindOwnKey(names[i]);
        if (!own || own->mFlags.Test(eKeyLiveContainer) || !own->mValue.GetType())
            continue;
        PropertySet* holder = nullptr;
        KeyInfo* inherited = FindInheritedKey(names[i], &holder);
        if (!inherited || holder == this || inherited->mValue.GetType() != own->mValue.GetType())
            continue;
        MetaEquivalenceData data;
        data.mpOther = inherited->mValue.GetAddress();
        PerformMetaOperation(own->mValue.GetAddress(), own->mValue.GetType(), nullptr, eMetaOpEquivalence, &data);
        if (data.mbEqual)
            RemoveOwnKey(own, true);
    }
}

void PropertySet::CopyKeysFrom(PropertySet* source, bool withParentsKeys, bool addParents,
                               const Handle<PropertySet>& reference) {
    if (!source)
        return;
    PropertySet* referenceSet = DerefPropertySet(reference);
    PropertySetWalk walk(source);
    CopyKeysWalk(source, withParentsKeys, addParents, referenceSet, walk);
}

void PropertySet::CopyKeysWalk(PropertySet* source, bool withParentsKeys, bool addParents, PropertySet* reference,
                               PropertySetWalk& walk) {
    PropertySet* top = const_cast<PropertySet*>(walk.GetStart());
    if (!top)
        top = source;
    if (!source->mPropertyFlags.Test(eMeshGenerated)) {
        for (auto it = source->mKeyMap.Get().begin(); it != source->mKeyMap.Get().end();) {
            KeyInfo& key = *it++;
            if (!key.mValue.GetAddress() || (reference && reference->ExistKey(key.mKeyName, true)))
                continue;
            // An ancestor's key is copied only where the source itself sees it: a nearer set that
            // overrides it keeps its value in the copy.
            if (source != top) {
                PropertySet* holder = nullptr;
                top->FindKeyInfo(key.mKeyName, &holder, eFindRead);
                if (holder != source)
                    continue;
            }
            PropertySet* owner = nullptr;
            KeyInfo* target = FindKeyInfo(key.mKeyName, &owner, eFindWrite);
            if (target && target != &key)
                target->SetValue(owner, key.mValue.GetAddress(), key.mValue.GetType());
        }
    }
    if (!withParentsKeys && !addParents)
        return;
    for (auto it = source->mParentList.begin(); it != source->mParentList.end(); ++it) {
        Handle<PropertySet> handle = *it;
        PropertySet* parent = DerefPropertySet(handle);
        if (withParentsKeys && parent && walk.Enter(parent)) {
            CopyKeysWalk(parent, withParentsKeys, addParents, reference, walk);
            walk.Leave();
        }
        if (!addParents || (parent && parent->mPropertyFlags.Test(eMeshGenerated)))
            continue;
        bool direct = false;
        for (const Handle<PropertySet>& mine : mParentList)
            direct = direct || mine.GetHandleObjectInfo() == handle.GetHandleObjectInfo();
        if (!direct && (!reference || parent == reference))
            AddParent(handle, false);
    }
}

// A set nobody watches or reads through: nothing sees keys leave it or arrive in it.
bool PropertySet::CanGiveKeysTo(const PropertySet& target) const {
    const auto unwatched = [](const PropertySet& set) {
        return !set.mpHandleObjectInfo && set.mKeyCallbackCount == 0 && !set.mpFirstKeyCallbacks &&
               set.mChildList.empty() && !set.mPropertyFlags.Test(eMeshGenerated);
    };
    if (this == &target || !unwatched(*this) || !unwatched(target) || !mParentList.empty() ||
        !target.mKeyMap.Get().empty() || !target.mhWriteTarget.IsNull())
        return false;
    for (const KeyInfo& key : mKeyMap.Get()) {
        if (!key.mValue.GetAddress())
            return false;
    }
    return true;
}

void PropertySet::TakeKeysFrom(PropertySet& source) {
    if (!source.CanGiveKeysTo(*this)) {
        CopyKeysFrom(&source, true, true, Handle<PropertySet>());
        return;
    }
    mKeyMap.Get().swap(source.mKeyMap.Get());
    // As fresh keys: a copy's carry no marks.
    for (KeyInfo& key : mKeyMap.Get())
        key.mFlags = Flags();
}
