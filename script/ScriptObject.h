#pragma once
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/WeakPointerID.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class PlaybackController;
class PropertySet;
class ScriptObject;
class ScriptSleepHandler;
class TypeDescription;
struct lua_State;

// By hand, not PtrCounted: the collector or script shutdown ends a record, never its last holder.
QV_PTR_HOOK_BY_HAND(ScriptObject);
template <>
struct PtrReferenceHook<ScriptObject> : PtrCountOnly<ScriptObject> {};

// The state of a script thread: executing, sleeping or dead, and what a sleeping thread waits for.
// 48 bytes from the shared size pools.
struct ThreadData {
    enum State : uint32_t {
        eExecuting = 0x1,
        eSleeping = 0x2,
        eDead = 0x4,
        kStateMask = 0x7,
    };
    enum SleepKind : uint32_t {
        eUntilWoken = 0x10,
        eTimed = 0x20,
        eController = 0x40,
        eDialog = 0x80,
        eHandler = 0x100,
        kSleepKindMask = 0x1F0,
    };

    uint32_t mFlags = 0;
    // Raised by each sleep, lowered by each wake; the thread goes on only at 0.
    int32_t mPendingWakes = 0;
    // The coroutine's reference in the table of globals; -1 for none.
    int32_t mCoroutineRef = -1;
    PlaybackController* mpController = nullptr; // held: its count is raised while here
    float mSecondsLeft = 0.0f;
    int32_t mDlgInstanceId = -1;
    int32_t mDialogId = -1;
    ScriptSleepHandler* mpSleepHandler = nullptr; // owned

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// An engine object, a Symbol or a script thread as the scripts see it. The engine half is this
// record; the script half is a table holding, under "__ScriptObject", a userdata with the record's
// address. Engine code finds a record from its object through the object map and keeps it with
// Ptr<ScriptObject>; the count never deletes the record by itself.
//
// Every record is on exactly one list: objects (kinds 1 and 2), threads (kind 3), or released
// (handed to the script collector, which deletes the record when it finalizes the userdata).
// A record whose table is referenced from the table of globals is never collected; engine objects
// keep theirs until the engine releases them. Main thread only.
class ScriptObject : public WeakPointerID, public ListNode<ScriptObject, 0> {
public:
    enum Kind : int32_t {
        eKindObject = 1,
        eKindSymbol = 2,
        eKindThread = 3,
    };
    enum Flag : int32_t {
        eReleased = 0x1,
        eCollected = 0x2,
        eNoSleep = 0x100,
        eOnObjectList = 0x200,
        eOnThreadList = 0x400,
        eOnReleasedList = 0x800,
        kListMask = 0xE00,
    };
    using List = LinkedList<ScriptObject, 0>;

    ScriptObject();
    ~ScriptObject() override;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // --- Finding and creating ---
    // The record of an engine object (one count for the caller), or null.
    static Ptr<ScriptObject> Find(void* object);
    // The existing record of the object, else a new one bound to it; null for a null object.
    static Ptr<ScriptObject> GetOrCreate(void* object, TypeDescription* type);
    // A new thread record (kind 3, state executing).
    static Ptr<ScriptObject> CreateThread();
    // A new Symbol record (kind 2) with its table made and given "SymbolMetaTable".
    static Ptr<ScriptObject> CreateSymbol(const Symbol& symbol);

    void ModifyRefCount(int32_t delta) { mRefCount += delta; }
    // Unlocks the old object and leaves the map; then the kind becomes 1 and the new object is locked
    // and mapped (a null object is neither).
    void SetObject(void* object, TypeDescription* type);
    void SetSymbol(const Symbol& symbol);
    // Releases the data of the old kind and makes the new kind's; moves the record to its list.
    void SetKind(int32_t kind);

    // --- Script side ---
    // Pushes the record's table on L (made first when there is none); answers its index.
    int32_t PushTable(lua_State* L, int32_t flags = 0);
    // Drops the table's reference; with clear, first sets its "__ScriptObject" to nil.
    void ReleaseTable(bool clear);
    // Hands the record to the script collector: its userdata gets the collector metatable, the
    // engine's reference to the table goes. alreadyPushed: the table is on top of L.
    void ReleaseToCollector(lua_State* L, bool alreadyPushed);
    // Ends the engine's use: deleted at once without a table, else handed to the collector.
    void Release();
    // What the script function "TypeName" answers.
    String GetTypeName() const;
    ScriptObject* Track() { return this; }

    // --- Threads ---
    ThreadData* GetThreadData() const { return mKind == eKindThread ? mData.mpThreadData : nullptr; }
    uint32_t GetThreadState() const;
    bool IsThreadInState(uint32_t state) const { return (GetThreadState() & state) != 0; }
    // Executing or dead: any sleep ends first.
    void SetThreadState(uint32_t state);
    // Ends whatever the thread waits for (a timed wait is left to the script update).
    void ClearSleep();
    // The start of every sleep, on an executing thread only: sleeping, one more pending wake, the
    // kind "until woken". False for a thread in another state, which is left as it was.
    bool BeginSleep();
    void SleepForTime(float seconds);
    void SleepUntilControllerDone(PlaybackController* controller);
    void SleepUntilDialogDone(int32_t dialogId, int32_t dlgInstanceId);
    // The handler becomes the thread's (deleted or abandoned when the sleep ends). A handler that
    // cannot be taken (the thread is not executing) is deleted.
    void SleepOnHandler(ScriptSleepHandler* handler);
    // The wake callbacks' entry: the controller or dialog ended.
    void OnWakeCallback();

    // --- Data ---
    int32_t GetKind() const { return mKind; }
    int32_t GetFlags() const { return mFlags; }
    void SetFlag(int32_t flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
    int32_t GetRefCount() const { return mRefCount; }
    int32_t GetTableRef() const { return mTableRef; }
    void* GetObject() const { return mKind == eKindObject ? mData.mpObject : nullptr; }
    TypeDescription* GetObjectDescription() const { return mKind == eKindObject ? mpObjectDescription : nullptr; }
    Symbol GetSymbol() const { return mKind == eKindSymbol ? Symbol::FromCrc(mData.mSymbolCrc) : Symbol(); }
    // The set that owns a pushed container value; the lock keeps it loaded.
    void SetPropertySetLock(const HandleBase& set) { mhPropertySetLock = set; }

    // --- Lists ---
    static List& GetObjectList();
    static List& GetThreadList();
    static List& GetReleasedList();
    static int32_t GetMapCount();
    // Script shutdown: deletes every record on the object list.
    static void DeleteAllObjects();
    // After the state closed: deletes the records still on the released list.
    static void DeleteReleased();
    // The collector finalized the record's userdata.
    void OnCollected();

private:
    friend struct PtrCountOnly<ScriptObject>;

    void PlaceOnList();
    void LeaveList();
    void ReleaseKindData();
    // Unlocks the object and leaves the map (kind 1).
    void DetachObject();
    void CreateTable(lua_State* main);
    void ClearTableField(const char* field);
    static void ReleaseController(ThreadData* thread);
    // Erases the map entry of the object when it names this record.
    void ForgetMapEntry(void* object);

    int32_t mRefCount = 0;
    int32_t mKind = eKindObject;
    int32_t mFlags = 0;
    int32_t mTableRef = -1;
    union {
        void* mpObject;
        uint64_t mSymbolCrc;
        ThreadData* mpThreadData;
    } mData{};
    TypeDescription* mpObjectDescription = nullptr;
    HandleLock<PropertySet> mhPropertySetLock;
};
