// PropertySet: key lookup through parents and write targets, key creation, change and removal.
#include "meta/PropertySet.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/PropertySet_local.h"

PropertySet::KeyInfo* PropertySet::FindOwnKey(const Symbol& key) const {
    auto found = mKeyMap.Get().find(key);
    return found == mKeyMap.Get().end() ? nullptr : const_cast<KeyInfo*>(&*found);
}

PropertySet::KeyInfo* PropertySet::FindReadKey(const Symbol& key, bool searchParents) {
    if (KeyInfo* own = FindOwnKey(key))
        return own;
    return searchParents ? FindInheritedKey(key, nullptr) : nullptr;
}

// Most sets have one parent, so read mode first follows the chain of single parents without a
// visited list. Within such a chain a revisited set closes a cycle of single parents, every set of
// which was searched already, so the answer is the full walk's. At a set with several parents the
// walk goes on from there with the chain marked, as the recursive walk has it at that point; a
// chain longer than kChainLength (or a cycle) is handed to the full walk from the start.
PropertySet::KeyInfo* PropertySet::FindInheritedKey(const Symbol& key, PropertySet** owner) {
    PropertySet* chain[kChainLength];
    PropertySetFrameStamp stamp;
    PropertySet* holder = nullptr;
    KeyInfo* found = nullptr;
    PropertySet* set = this;
    int32_t length = 0;
    for (;;) {
        size_t parents = set->mParentList.size();
        if (parents == 0)
            break;
        if (parents > 1 || length == kChainLength) {
            found = FindBeyondChain(key, &holder, chain, length);
            break;
        }
        PropertySet* parent = DerefPropertySet(set->mParentList.front(), stamp);
        if (!parent)
            break;
        if ((found = parent->FindOwnKey(key)) != nullptr) {
            holder = parent;
            break;
        }
        chain[length++] = parent;
        set = parent;
    }
    if (owner)
        *owner = holder;
    return found;
}

// The walk from the chain's last set on. The full walk from the start when the chain is longer
// than kChainLength (it may be a cycle), or cannot be marked as it was followed (a set loaded on
// demand changed a parent list meanwhile).
PropertySet::KeyInfo* PropertySet::FindBeyondChain(const Symbol& key, PropertySet** owner, PropertySet* const* chain,
                                                   int32_t length) {
    PropertySetWalk walk(this);
    for (int32_t i = 0; i < length && length < kChainLength; ++i) {
        if (!walk.Enter(chain[i]))
            length = kChainLength;
    }
    if (length == kChainLength) {
        PropertySetWalk full(this);
        return FindInParents(key, owner, full);
    }
    PropertySet* last = length > 0 ? chain[length - 1] : this;
    return last->FindInParents(key, owner, walk);
}

PropertySet::KeyInfo* PropertySet::FindKeyInfo(const Symbol& key, PropertySet** owner, int32_t mode) {
    if (KeyInfo* own = FindOwnKey(key)) {
        if (owner)
            *owner = this;
        return own;
    }
    PropertySet* holder = nullptr;
    KeyInfo* found = nullptr;
    if (mode == eFindRead && !mParentList.empty()) {
        found = FindInheritedKey(key, &holder);
    } else if (mode == eFindWrite) {
        return FindInWriteChain(key, owner);
    }
    if (owner)
        *owner = holder;
    return found;
}

PropertySet::KeyInfo* PropertySet::FindInWriteChain(const Symbol& key, PropertySet** owner) {
    PropertySetWalk walk(this);
    PropertySet* end = this;
    KeyInfo* found = nullptr;
    while (!end->mhWriteTarget.IsNull()) {
        PropertySet* next = DerefPropertySet(end->mhWriteTarget);
        if (!next || !walk.Enter(next))
            break;
        end = next;
        if ((found = end->FindOwnKey(key)) != nullptr)
            break;
    }
    if (!found)
        found = end->CreateKey(key);
    if (owner)
        *owner = found ? end : nullptr;
    return found;
}

// Depth first in list order: a parent's own keys, then its parents, before the next parent. The
// last parent of a list is descended in place rather than by recursion (nothing follows it at its
// level), so a plain chain of sets is one loop; its walk levels are left together at the end.
PropertySet::KeyInfo* PropertySet::FindInParents(const Symbol& key, PropertySet** owner, PropertySetWalk& walk) {
    PropertySet* set = this;
    int32_t descended = 0;
    KeyInfo* found = nullptr;
    while (set) {
        PropertySet* next = nullptr;
        for (auto it = set->mParentList.begin(), end = set->mParentList.end(); it != end && !found; ++it) {
            PropertySet* parent = walk.Deref(*it);
            if (!parent || !walk.Enter(parent))
                continue;
            if ((found = parent->FindOwnKey(key)) != nullptr)
                *owner = parent;
            else if (!parent->mParentList.empty() && std::next(it) == end) {
                next = parent; // left with the others below
                ++descended;
                break;
            } else if (!parent->mParentList.empty())
                found = parent->FindInParents(key, owner, walk);
            walk.Leave();
        }
        set = found ? nullptr : next;
    }
    while (descended-- > 0)
        walk.Leave();
    return found;
}

PropertySet::KeyInfo* PropertySet::CreateKey(const Symbol& key) {
    auto* info = new KeyInfo();
    QV_GUARD(info, nullptr, "PropertySet \"%s\": no memory for a key", GetName());
    info->mKeyName = key;
    if (mPropertyFlags.Test(eMeshGenerated))
        info->mFlags.Set(eKeyMeshGenerated);
    mKeyMap.Get().insert_unique(*info);
    NotifyKeyChanged(this, info);
    return info;
}

// Watchers hear of the removal while the key still exists, so they see its old owner.
void PropertySet::RemoveOwnKey(KeyInfo* key, bool notify) {
    if (notify)
        NotifyKeyChanged(this, key);
    key->mFlags.Clear(eKeyChangeMark | eKeyRemoveMark);
    mKeyMap.Get().erase(mKeyMap.Get().iterator_to(*key));
    delete key;
}

bool PropertySet::ExistKey(const Symbol& key, bool searchParents) {
    if (FindOwnKey(key))
        return true;
    if (!searchParents || mParentList.empty())
        return false;
    PropertySet* holder = nullptr;
    return FindInheritedKey(key, &holder) != nullptr;
}

void* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents) {
    if (KeyInfo* own = FindOwnKey(key))
        return own->mValue.GetAddress();
    if (!searchParents || mParentList.empty())
        return nullptr;
    PropertySet* holder = nullptr;
    KeyInfo* found = FindInheritedKey(key, &holder);
    return found ? found->mValue.GetAddress() : nullptr;
}

TypeDescription* PropertySet::GetKeyType(const Symbol& key) {
    KeyInfo* found = FindKeyInfo(key, nullptr, eFindRead);
    return found ? found->mValue.GetType() : nullptr;
}

Handle<PropertySet> PropertySet::GetKeyOwner(const Symbol& key) {
    PropertySet* holder = nullptr;
    if (!FindKeyInfo(key, &holder, eFindRead) || !holder)
        return Handle<PropertySet>();
    return holder->GetHandle();
}

bool PropertySet::AddKey(const Symbol& key, TypeDescription* type) {
    PropertySet* end = ResolveWriteEnd();
    if (end->FindOwnKey(key) || !PropertyValue::CanHoldType(type))
        return false;
    KeyInfo* info = end->CreateKey(key);
    return info && info->SetValue(end, nullptr, type);
}

PropertySet::KeyInfo* PropertySet::CreateLocalKey(const Symbol& key) {
    PropertySet* end = ResolveWriteEnd();
    PropertySet* holder = nullptr;
    KeyInfo* found = end->FindKeyInfo(key, &holder, eFindRead);
    if (!found || holder == end)
        return found;
    PropertyValue inherited(found->mValue); // the parent's key may change while the new one is made
    KeyInfo* local = end->CreateKey(key);
    if (local && inherited.GetType())
        local->SetValue(end, inherited.GetAddress(), inherited.GetType());
    return local;
}

bool PropertySet::RemoveKey(const Symbol& key, bool remove) {
    PropertySet* end = ResolveWriteEnd();
    KeyInfo* info = end->FindOwnKey(key);
    if (!info)
        return false;
    if (remove)
        end->RemoveOwnKey(info, true);
    return true;
}

bool PropertySet::UnmarkKey(const Symbol& key) {
    KeyInfo* info = FindOwnKey(key);
    if (!info)
        return false;
    info->mFlags.Clear(eKeyChangeMark);
    return true;
}

void PropertySet::ClearKeys(bool withCallbacks) {
    if (withCallbacks)
        ClearKeyCallbacks();
    PropertySet* end = ResolveWriteEnd();
    end->mKeyMap.Get().clear_and_dispose([](KeyInfo* info) { delete info; });
}
