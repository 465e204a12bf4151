/*
 * Binds engine objects and script threads to records, keeps one intrusive list per stage of a
 * record's life, and maps object addresses to records. Kind changes go through SetKind, which
 * drops the old kind's data and has PlaceOnList refile the record. Binding an object locks it and
 * enters it in the map; DetachObject undoes both. The destructor runs the same teardown steps, so
 * deleting a record also takes it off its list and out of the map.
 */
#include "script/ScriptObject.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "core/StdAllocator.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptObject_local.h"
#include "meta/SceneServices.h"
#include "script/ScriptSleepHandler.h"

#include <functional>
#include <map>

namespace {

using ObjectMap = std::map<void*, ScriptObject*, std::less<void*>, StdAllocator<std::pair<void* const, ScriptObject*>>>;

ObjectMap& ObjectMapInstance() {
    static ObjectMap sMap;
    return sMap;
}

ScriptObject::List sObjectList;
ScriptObject::List sThreadList;
ScriptObject::List sReleasedList;

// Both lock and unlock pass through here, so a type that defines no such operation is simply
// skipped.
void RunOperation(void* object, TypeDescription* type, int32_t id) {
    if (!object || !type)
        return;
    if (MetaOperation operation = type->GetOperation(id))
        operation(object, type, nullptr, nullptr);
}

} // namespace

// With 8-byte pointers the fields take 12 bytes, 4 of padding, 8, 12, 4 of padding and 8, which
// makes 48.
static_assert(sizeof(ThreadData) == 48, "thread records are 48 bytes");
static_assert(sizeof(ScriptObject) == 72, "script objects are 72 bytes");
static_assert(sizeof(ScriptObject) == size_t(kPoolElementSizeScriptObject), "pool element size");

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which CreateThread relies on.
void* ThreadData::operator new(size_t size) noexcept {
    FixedSizePool* pool = SizedPool<sizeof(ThreadData)>::Get();
    return pool ? pool->Alloc(size, "ThreadData") : nullptr;
}

// A block freed after the pool table is gone is left alone, since its pool can no longer be
// reached.
void ThreadData::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        SizedPool<sizeof(ThreadData)>::Get()->Free(block);
}

void* ScriptObject::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolScriptObject).Alloc(size, "ScriptObject");
}

void ScriptObject::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolScriptObject).Free(block);
}

ScriptObject::ScriptObject() { PlaceOnList(); }

// The order matters: the coroutine reference is read before ReleaseKindData deletes the thread
// data, and DetachObject may still clear a table field, so it precedes ReleaseTable.
ScriptObject::~ScriptObject() {
    LeaveList();
    if (ThreadData* thread = GetThreadData())
        DropGlobalReference(thread->mCoroutineRef);
    if (mKind == eKindObject)
        DetachObject();
    ReleaseTable(true);
    ReleaseKindData();
}

Ptr<ScriptObject> ScriptObject::Find(void* object) {
    auto entry = ObjectMapInstance().find(object);
    return entry != ObjectMapInstance().end() ? Ptr<ScriptObject>(entry->second) : Ptr<ScriptObject>();
}

// For an object that already has a record the type argument is ignored and the record keeps its
// description.
Ptr<ScriptObject> ScriptObject::GetOrCreate(void* object, TypeDescription* type) {
    if (!object)
        return Ptr<ScriptObject>();
    Ptr<ScriptObject> found = Find(object);
    if (found)
        return found;
    ScriptObject* record = new ScriptObject();
    if (!record)
        return Ptr<ScriptObject>();
    record->SetObject(object, type);
    return Ptr<ScriptObject>(record);
}

Ptr<ScriptObject> ScriptObject::CreateThread() {
    ScriptObject* record = new ScriptObject();
    if (!record)
        return Ptr<ScriptObject>();
    record->SetKind(eKindThread);
    if (!record->GetThreadData()) {
        delete record;
        return Ptr<ScriptObject>();
    }
    record->GetThreadData()->mFlags = ThreadData::eExecuting;
    return Ptr<ScriptObject>(record);
}

// Clearing the object last makes a repeated call a no-op, so SetObject, SetKind and the destructor
// can each call it.
void ScriptObject::DetachObject() {
    void* object = mData.mpObject;
    if (!object)
        return;
    if (mTableRef >= 0 && IsAgentDescription(mpObjectDescription))
        ClearTableField("mProps");
    RunOperation(object, mpObjectDescription, eMetaOpScriptUnlock);
    ForgetMapEntry(object);
    mData.mpObject = nullptr;
}

void ScriptObject::ForgetMapEntry(void* object) {
    auto entry = ObjectMapInstance().find(object);
    // SetObject overwrites an existing entry, so the map may name a newer record for this address;
    // that entry must survive the older record's detach.
    if (entry != ObjectMapInstance().end() && entry->second == this)
        ObjectMapInstance().erase(entry);
}

void ScriptObject::SetObject(void* object, TypeDescription* type) {
    // Needed here because SetKind returns at once when the kind is already 1 and would leave the
    // old object locked and mapped.
    if (mKind == eKindObject)
        DetachObject();
    SetKind(eKindObject);
    mData.mpObject = object;
    mpObjectDescription = type;
    if (!object)
        return;
    RunOperation(object, type, eMetaOpScriptLock);
    // A released record is locked to its object but not mapped, so Find cannot return one that
    // awaits the collector.
    if (!(mFlags & eReleased))
        ObjectMapInstance()[object] = this;
}

void ScriptObject::SetKind(int32_t kind) {
    if (kind == mKind)
        return;
    if (mKind == eKindObject)
        DetachObject();
    ReleaseKindData();
    // The data is a union, so the old kind's bits must be cleared before the new kind reads them.
    mData.mpObject = nullptr;
    mpObjectDescription = nullptr;
    if (kind == eKindThread)
        mData.mpThreadData = new ThreadData();
    mKind = kind;
    PlaceOnList();
}

void ScriptObject::ReleaseKindData() {
    if (mKind == eKindThread && mData.mpThreadData) {
        ThreadData* thread = mData.mpThreadData;
        // Cleared first, so GetThreadData answers null while the handler and controller are let
        // go.
        mData.mpThreadData = nullptr;
        // A handler's work may still be running: it is deleted once it reports done.
        ScriptSleepHandler::Abandon(thread->mpSleepHandler);
        thread->mpSleepHandler = nullptr;
        ReleaseController(thread);
        delete thread;
    } else if (mKind == eKindObject) {
        mhPropertySetLock.ReleaseLock();
    }
}

// The released flag outranks the kind. A fresh record has flags 0 and gets 0x200; once released,
// 0x201 becomes 0x1 in LeaveList and then 0x801. A new record turned into a Symbol stays on the
// object list, where the constructor put it.
void ScriptObject::PlaceOnList() {
    int32_t wanted;
    if (mFlags & eReleased)
        wanted = eOnReleasedList;
    else if (mKind == eKindThread)
        wanted = eOnThreadList;
    else if (mKind == eKindObject || !(mFlags & kListMask))
        wanted = eOnObjectList;
    else
        return;
    if (mFlags & wanted)
        return;
    LeaveList();
    mFlags |= wanted;
    (wanted == eOnReleasedList ? sReleasedList : wanted == eOnThreadList ? sThreadList : sObjectList).PushBack(this);
}

void ScriptObject::LeaveList() {
    if (mFlags & eOnObjectList)
        sObjectList.Remove(this);
    if (mFlags & eOnThreadList)
        sThreadList.Remove(this);
    if (mFlags & eOnReleasedList)
        sReleasedList.Remove(this);
    mFlags &= ~kListMask;
}

String ScriptObject::GetTypeName() const {
    switch (mKind) {
    case eKindObject:
        if (!mpObjectDescription)
            return String();
        // A handle is named after the type it handles, or "Handle<>" when that type is unknown.
        if (mpObjectDescription == ::GetTypeDescription<HandleObjectInfo>() && mData.mpObject) {
            TypeDescription* handled = static_cast<HandleObjectInfo*>(mData.mpObject)->GetTypeDescription();
            return String("Handle<") + (handled ? handled->GetTypeName() : String()) + ">";
        }
        return mpObjectDescription->GetTypeName();
    case eKindSymbol:
        return String("Symbol");
    case eKindThread:
        switch (GetThreadState()) {
        case ThreadData::eDead:
            return String("Dead Thread");
        case ThreadData::eExecuting:
            return String("Executing Thread");
        case ThreadData::eSleeping:
            return String("Sleeping Thread");
        default:
            return String();
        }
    default:
        return String();
    }
}

ScriptObject::List& ScriptObject::GetObjectList() { return sObjectList; }

ScriptObject::List& ScriptObject::GetThreadList() { return sThreadList; }

ScriptObject::List& ScriptObject::GetReleasedList() { return sReleasedList; }

int32_t ScriptObject::GetMapCount() { return int32_t(ObjectMapInstance().size()); }

void ScriptObject::DeleteAllObjects() {
    // The destructor unlinks the record, so reading the first entry again each time ends the loop
    // and holds no pointer to a deleted neighbour.
    while (ScriptObject* record = sObjectList.GetFirst())
        delete record;
}

void ScriptObject::DeleteReleased() {
    while (ScriptObject* record = sReleasedList.GetFirst())
        delete record;
}

void ScriptObject::OnCollected() {
    // Only the released state changes, for example 0x801 to 0x802; the list bit stays so that the
    // destructor can still unlink the record.
    mFlags = (mFlags & ~eReleased) | eCollected;
    delete this;
}

// The null test comes first, so a missing type never matches a missing agent description.
bool IsAgentDescription(TypeDescription* type) { return type && SceneServices::Get().GetAgentDescription() == type; }
