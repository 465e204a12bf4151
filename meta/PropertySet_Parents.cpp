// PropertySet: parents and children.
#include "meta/PropertySet.h"

#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/PropertySet_local.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

// Links property sets to their parents and children and answers questions about ancestry. A set
// names its parents by handle in mParentList, and a parent keeps plain pointers to linked children
// in mChildList; AddParent and RemoveParent change both sides together. A parent's record is
// locked once while it has children, however many there are. Searches that climb several levels
// carry a PropertySetWalk, so a ring of parents read from files cannot keep them going. Changes to
// child lists advance one counter shared by all sets.
uint32_t gChildListGeneration = 0;

// Two handles without a record do not match, so empty entries in a parent list are not taken for
// one another.
bool SameRecord(const HandleBase& a, const HandleBase& b) {
    return a.GetHandleObjectInfo() && a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
}

} // namespace

uint32_t PropertySetChildListGeneration() { return gChildListGeneration; }
void PropertySetChildListChanged() { ++gChildListGeneration; }

// Names compare byte-wise over the shorter length, a prefix first; nameless records (equal names)
// are told apart by address so that none is lost.
bool std::less<Handle<PropertySet>>::operator()(const Handle<PropertySet>& a, const Handle<PropertySet>& b) const {
    const String& left = a.GetObjectName();
    const String& right = b.GetObjectName();
    size_t common = std::min(left.size(), right.size());
    int order = common ? memcmp(left.data(), right.data(), common) : 0;
    if (order != 0)
        return order < 0;
    if (left.size() != right.size())
        return left.size() < right.size();
    // std::less orders unrelated pointers consistently, which the built-in comparison does not
    // promise.
    return std::less<const HandleObjectInfo*>()(a.GetHandleObjectInfo(), b.GetHandleObjectInfo());
}

// True with nothing added when the handle yields no set; false when the parent is refused.
bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool notifyKeys) {
    PropertySet* set = DerefPropertySet(parent);
    if (!set)
        return true;
    // The recursive test also refuses a set that is already a more distant ancestor, not just a
    // direct parent.
    if (IsMyParent(parent, true))
        return false;
    // The opposite question: if this set is already above the new parent, the link would close a
    // ring.
    PropertySetWalk walk(set);
    if (set == this || set->HasAncestor(this, mpHandleObjectInfo, walk))
        return false;
    mParentList.push_back(parent);
    set->AddChild(this, parent);
    if (!notifyKeys)
        return true;
    // The keys are collected before the first notice, so a key held by several ancestors is
    // reported once.
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    for (const Symbol& key : keys)
        NotifyKeyChanged(this, FindKeyInfo(key, nullptr, eFindRead));
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int32_t mode) {
    PropertySet* set = DerefPropertySet(parent);
    if (!set)
        return;
    Set<Symbol> overridden;
    if (mode == 1) {
        // Origins must be looked up while the parent is still listed. The keys are only collected
        // here, because RemoveKey erases from the map. A key that the parent itself inherits from
        // its own parent has that set as its origin, so it stays.
        for (const KeyInfo& info : mKeyMap.Get()) {
            if (SameRecord(FindKeyOrigin(info.mKeyName), parent))
                overridden.insert(info.mKeyName);
        }
    }
    set->RemoveChild(this);
    mParentList.remove_if([&parent](const Handle<PropertySet>& h) { return SameRecord(h, parent); });
    for (const Symbol& key : overridden) {
        ConsoleReport(kConsoleLevelWarning, nullptr,
                      "PropertySet \"%s\": key %016" PRIx64 " removed with its parent \"%s\"", GetName(), key.mCrc64,
                      parent.GetObjectName().c_str());
        RemoveKey(key, true);
    }
}

// Only loaded parents are told; nothing is loaded here.
void PropertySet::ClearParents() {
    while (!mParentList.empty()) {
        HandleObjectInfo* info = mParentList.front().GetHandleObjectInfo();
        if (info && info->GetTypeDescription() == GetTypeDescription<PropertySet>() && info->GetObject())
            static_cast<PropertySet*>(info->GetObject())->RemoveChild(this);
        mParentList.pop_front();
    }
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool recursive) {
    if (handle.IsNull())
        return false;
    if (HandleNamesSet(handle, this))
        return true;
    // Direct parents are compared by record, without dereferencing them, which could load a set.
    for (const Handle<PropertySet>& parent : mParentList) {
        if (SameRecord(parent, handle))
            return true;
    }
    if (!recursive)
        return false;
    // A null target is allowed: HasAncestor skips parents that yield no set, so only the record
    // can then match.
    PropertySet* target = DerefPropertySet(handle);
    if (target == this)
        return true;
    PropertySetWalk walk(this);
    return HasAncestor(target, handle.GetHandleObjectInfo(), walk);
}

// Whether a parent, or a parent's ancestor, is the target set (by object) or its record.
bool PropertySet::HasAncestor(const PropertySet* target, const HandleObjectInfo* record, PropertySetWalk& walk) {
    for (const Handle<PropertySet>& handle : mParentList) {
        // The record is compared before dereferencing, so a parent whose object is still loading
        // is recognised too.
        if (record && handle.GetHandleObjectInfo() == record)
            return true;
        PropertySet* parent = DerefPropertySet(handle);
        if (!parent)
            continue;
        if (parent == target)
            return true;
        if (!walk.Enter(parent))
            continue;
        bool found = parent->HasAncestor(target, record, walk);
        walk.Leave();
        if (found)
            return true;
    }
    return false;
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& parents, bool recursive) {
    PropertySetWalk walk(this);
    CollectParents(parents, recursive, walk);
}

void PropertySet::CollectParents(Set<Handle<PropertySet>>& parents, bool recursive, PropertySetWalk& walk) {
    for (const Handle<PropertySet>& handle : mParentList) {
        PropertySet* parent = DerefPropertySet(handle);
        if (!parent)
            continue;
        // Inserted before Enter is asked, so a ring shows up in the result: if A and B are each
        // other's parents, A's recursive call lists both B and A.
        parents.insert(handle);
        if (!recursive || !walk.Enter(parent))
            continue;
        parent->CollectParents(parents, true, walk);
        walk.Leave();
    }
}

// Descends towards the set that holds the key itself: at each level the first parent that sees the
// key; it is the answer when none of its own parents sees the key.
Handle<PropertySet> PropertySet::FindKeyOrigin(const Symbol& key) {
    // The starting set's own key does not stop the descent. With the key in this set, its parent P
    // and P's parent G, the first round moves to P because G sees the key, and the second returns
    // G's handle.
    PropertySetWalk walk(this);
    PropertySet* current = this;
    Handle<PropertySet> currentHandle;
    for (;;) {
        PropertySet* next = nullptr;
        for (const Handle<PropertySet>& handle : current->mParentList) {
            PropertySet* parent = DerefPropertySet(handle);
            if (!parent || !parent->ExistKey(key, true))
                continue;
            bool deeper = false;
            for (const Handle<PropertySet>& grand : parent->mParentList) {
                PropertySet* grandParent = DerefPropertySet(grand);
                if (grandParent && grandParent->ExistKey(key, true)) {
                    deeper = true;
                    break;
                }
            }
            if (!deeper)
                return handle;
            // A refused Enter means a ring; next stays null and the descent ends at the current
            // set.
            if (walk.Enter(parent)) {
                next = parent;
                currentHandle = handle;
            }
            break;
        }
        if (!next)
            break;
        current = next;
    }
    // Reached when no parent sees the key or a ring stopped the descent, so the key may be this
    // set's own or missing altogether.
    if (!current->ExistKey(key, true))
        return Handle<PropertySet>();
    return current == this ? GetHandle() : currentHandle;
}

void PropertySet::AddChild(PropertySet* child, const Handle<PropertySet>& handle) {
    if (!child || std::find(mChildList.begin(), mChildList.end(), child) != mChildList.end())
        return;
    if (mChildList.empty()) {
        AttachHandleObjectInfo(handle.GetHandleObjectInfo());
        // The flag records that a lock was really taken: a set without a record takes none, and
        // RemoveChild then gives none back.
        if (mpHandleObjectInfo && !mbLockedByChildren) {
            mbLockedByChildren = true;
            mpHandleObjectInfo->ModifyLockCount(1);
        }
    }
    mChildList.push_back(child);
    PropertySetChildListChanged();
}

void PropertySet::RemoveChild(PropertySet* child) {
    auto found = std::find(mChildList.begin(), mChildList.end(), child);
    if (found == mChildList.end())
        return;
    mChildList.remove(child);
    PropertySetChildListChanged();
    if (mChildList.empty() && mbLockedByChildren) {
        mbLockedByChildren = false;
        mpHandleObjectInfo->ModifyLockCount(-1);
    }
}
