// PropertySet: construction, destruction, pools, key records, the record link and the write target.
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"

#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "core/String.h"
#include "meta/PropertySet_local.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cstring>

static_assert(sizeof(PropertySet) == kPoolElementSizePropertySet, "pool element size");
static_assert(sizeof(PropertySet::KeyInfo) == kPoolElementSizePropertySetKeyInfo, "pool element size");
static_assert(sizeof(PropertySet::KeyCallbacks) == kPoolElementSizePropertySetKeyCallbacks, "pool element size");

namespace {

void* PoolAlloc(PoolId id, size_t size) { return PoolTable::Get(id).Alloc(size, nullptr); }

void PoolFree(PoolId id, void* block) {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(id).Free(block);
}

} // namespace

// ---- Pools ---------------------------------------------------------------------------------------

void* PropertySet::operator new(size_t size) noexcept { return PoolAlloc(ePoolPropertySet, size); }
void PropertySet::operator delete(void* block) noexcept { PoolFree(ePoolPropertySet, block); }
void* PropertySet::KeyInfo::operator new(size_t size) noexcept { return PoolAlloc(ePoolPropertySetKeyInfo, size); }
void PropertySet::KeyInfo::operator delete(void* block) noexcept { PoolFree(ePoolPropertySetKeyInfo, block); }
void* PropertySet::KeyCallbacks::operator new(size_t size) noexcept {
    return PoolAlloc(ePoolPropertySetKeyCallbacks, size);
}
void PropertySet::KeyCallbacks::operator delete(void* block) noexcept { PoolFree(ePoolPropertySetKeyCallbacks, block); }

// ---- Walks ---------------------------------------------------------------------------------------

void PropertySetWalk::FreeItems() { ::operator delete[](mpItems); }

bool PropertySetWalk::Grow() {
    int32_t capacity = mCapacity * 2;
    auto* items =
        static_cast<const PropertySet**>(::operator new[](sizeof(PropertySet*) * size_t(capacity), std::nothrow));
    if (!items)
        return false;
    memcpy(items, mpItems, sizeof(PropertySet*) * size_t(mCount));
    if (mpItems != mInline)
        ::operator delete[](mpItems);
    mpItems = items;
    mCapacity = capacity;
    return true;
}

bool HandleNamesSet(const HandleBase& handle, const PropertySet* set) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info && (info->GetObject() == set || info == set->GetHandleObjectInfo());
}

// ---- Life ----------------------------------------------------------------------------------------

PropertySet::PropertySet() = default;

// The write target goes first, so that clearing removes this set's own keys, not the target's.
PropertySet::~PropertySet() {
    mhWriteTarget.ReleaseLock();
    PropertySetLeaveDrains(this, mpFirstKeyCallbacks, mpLastKeyCallbacks, mKeyCallbackCount);
    Clear();
    LeavePendingQueue();
    PropertySetLeaveDeferredLinks(this);
    HandleObjectInfo* info = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    if (!info)
        return;
    if (mPropertyFlags.Test(eHoldsRecordLock)) {
        mPropertyFlags.Clear(eHoldsRecordLock);
        info->ModifyLockCount(-1);
    }
    if (!info->HasFlag(HandleObjectInfo::eCacheResource) && info->GetObject() == this)
        info->SetObject(nullptr);
    if (mbHoldsRecordCount) {
        mbHoldsRecordCount = false;
        info->ModifyHandleCount(-1);
    }
}

void PropertySet::Clear() {
    ClearParents();
    DetachFromChildren();
    ClearKeys(true);
}

// Every child loses its parent links to this set; the children list empties with them.
void PropertySet::DetachFromChildren() {
    while (!mChildList.empty()) {
        PropertySet* child = mChildList.front();
        child->mParentList.remove_if([this](const Handle<PropertySet>& h) { return HandleNamesSet(h, this); });
        RemoveChild(child);
    }
}

// ---- Key records ---------------------------------------------------------------------------------

void PropertySet::KeyInfo::Assign(const KeyInfo& other) {
    if (this == &other)
        return;
    mFlags = other.mFlags;
    mKeyName = other.mKeyName;
    mValue = other.mValue;
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* source, TypeDescription* type) {
    mFlags.Clear(eKeyChangeMark);
    if (!ReplaceInPlace(source, type) && !mValue.Set(source, type))
        return false;
    if (!owner)
        return true;
    HandleObjectInfo* info = owner->mpHandleObjectInfo;
    if (info && info->HasFlag(HandleObjectInfo::eCacheResource) && !info->HasFlag(HandleObjectInfo::eNonPurgable)) {
        ConsoleReport(kConsoleLevelNotice, nullptr, "PropertySet \"%s\": changed at run time, kept in the cache",
                      info->GetObjectName().c_str());
        info->SetNonPurgable(true);
    }
    owner->NotifyKeyChanged(owner, this);
    return true;
}

// The common change, a value of the key's own inline intrinsic type from outside it: the
// destruction and copy construction of PropertyValue::Set in the storage the value already has,
// without emptying and re-placing it. Handles are left to Set: their release may reach other sets,
// which then must see this key empty. False, changing nothing, for any other change.
bool PropertySet::KeyInfo::ReplaceInPlace(const void* source, TypeDescription* type) {
    if (!source || !type || mValue.GetType() != type || type->mSize < 0 || type->mSize > PropertyValue::kInlineSize)
        return false;
    static TypeDescription* const sLockType = GetTypeDescription<HandleLock<PropertySet>>();
    if ((type->mFlags & (kTypeIntrinsic | kTypeHandle)) != kTypeIntrinsic || type == sLockType)
        return false;
    unsigned char* address = static_cast<unsigned char*>(mValue.GetAddress());
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    if (bytes + type->mSize > address && bytes < address + (type->mSize > 0 ? type->mSize : 1))
        return false; // a part of the value itself: Set copies it out first
    // The value was placed with this type, so its table has both entries.
    type->mpFunctions->mpDestroy(address);
    type->mpFunctions->mpCopyConstruct(address, source);
    return true;
}

const char* PropertySet::GetName() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetObjectName().c_str() : "";
}

// ---- Record --------------------------------------------------------------------------------------

Handle<PropertySet> PropertySet::GetHandle() {
    if (mpHandleObjectInfo)
        return Handle<PropertySet>(mpHandleObjectInfo);
    if (!mChildList.empty()) {
        for (const Handle<PropertySet>& parent : mChildList.front()->mParentList) {
            HandleObjectInfo* info = parent.GetHandleObjectInfo();
            if (info && info->GetObject() == this) {
                AttachHandleObjectInfo(info);
                return Handle<PropertySet>(info);
            }
        }
        return Handle<PropertySet>();
    }
    HandleObjectInfo* info = HandleObjectInfo::Create(String(), GetTypeDescription<PropertySet>(), this);
    if (!info)
        return Handle<PropertySet>();
    AttachHandleObjectInfo(info);
    return Handle<PropertySet>(info);
}

void PropertySet::AttachHandleObjectInfo(HandleObjectInfo* info) {
    if (!info || info == mpHandleObjectInfo || mpHandleObjectInfo)
        return;
    mpHandleObjectInfo = info;
    if (!info->HasFlag(HandleObjectInfo::eCacheResource) && !mbHoldsRecordCount) {
        mbHoldsRecordCount = true;
        info->ModifyHandleCount(1);
    }
}

// ---- Write target --------------------------------------------------------------------------------

void PropertySet::SetWriteTarget(const Handle<PropertySet>& target) { mhWriteTarget = target; }

PropertySet* PropertySet::ResolveWriteEnd() {
    PropertySetWalk walk(this);
    return ResolveWriteEnd(walk);
}

// Follows targets that can be had (loading on demand); a cycle or the depth cap ends the chain at
// the last set reached.
PropertySet* PropertySet::ResolveWriteEnd(PropertySetWalk& walk) {
    PropertySet* end = this;
    while (!end->mhWriteTarget.IsNull()) {
        PropertySet* next = DerefPropertySet(end->mhWriteTarget);
        if (!next || !walk.Enter(next))
            break;
        end = next;
    }
    return end;
}
