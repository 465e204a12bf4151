// PropertySet: key lookup through parents and write targets, key creation, change and removal.
#include "meta/PropertySet.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/PropertySet_local.h"

PropertySet::KeyInfo* PropertySet::FindInheritedKey(const Symbol& key, PropertySet** owner) {
    PropertySet* holder = nullptr;
    KeyInfo* found = nullptr;
    if (!mParentList.empty()) {
        PropertySetWalk walk(this);
        found = FindInParents(key, &holder, walk);
    }
    if (owner)
        *owner = holder;
    return found;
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
        PropertySetWalk walk(this);
        found = FindInParents(key, &holder, walk);
    } else if (mode == eFindWrite) {
        PropertySetWalk walk(this);
        PropertySet* end = this;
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
        holder = found ? end : nullptr;
    }
    if (owner)
        *owner = holder;
    return found;
}

// Depth first in list order: a parent's own keys, then its parents, before the next parent.
PropertySet::KeyInfo* PropertySet::FindInParents(const Symbol& key, PropertySet** owner, PropertySetWalk& walk) {
    for (const Handle<PropertySet>& handle : mParentList) {
        PropertySet* parent = walk.Deref(handle);
        if (!parent || !walk.Enter(parent))
            continue;
        KeyInfo* found = parent->FindOwnKey(key);
        if (found)
            *owner = parent;
        else if (!parent->mParentList.empty())
            found = parent->FindInParents(key, owner, walk);
        walk.Leave();
        if (found)
            return found;
    }
    return nullptr;
}

PropertySet::KeyInfo* PropertySet::CreateKey(const Symbol& key) {
    auto* info = new KeyInfo();
    QV_GUARD(info, nullptr, "PropertySet \"%s\": no memory for a key", GetName());
    info->mKeyName = key;
    if (mPropertyFlags.Test(eMeshGenerated))
        info->mFlags.Set(eKeyMeshGenerated);
    mKeyMap.insert_unique(*info);
    NotifyKeyChanged(this, info);
    return info;
}

// Watchers hear of the removal while the key still exists, so they see its old owner.
void PropertySet::RemoveOwnKey(KeyInfo* key, bool notify) {
    if (notify)
        NotifyKeyChanged(this, key);
    key->mFlags.Clear(eKeyChangeMark | eKeyRemoveMark);
    mKeyMap.erase(mKeyMap.iterator_to(*key));
    delete key;
}

bool PropertySet::ExistKey(const Symbol& key, bool searchParents) {
    if (FindOwnKey(key))
        return true;
    if (!searchParents || mParentList.empty())
        return false;
    PropertySetWalk walk(this);
    PropertySet* holder = nullptr;
    return FindInParents(key, &holder, walk) != nullptr;
}

void* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents) {
    if (KeyInfo* own = FindOwnKey(key))
        return own->mValue.GetAddress();
    if (!searchParents || mParentList.empty())
        return nullptr;
    PropertySetWalk walk(this);
    PropertySet* holder = nullptr;
    KeyInfo* found = FindInParents(key, &holder, walk);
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
    end->mKeyMap.clear_and_dispose([](KeyInfo* info) { delete info; });
}
