#pragma once
#include "core/AtomicWord.h"
#include "core/Callbacks/CallbackList.h"
#include "core/ContainersFwd.h"
#include "core/Flags.h"
#include "core/IntrusiveSetHook.h"
#include "core/List.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/PropertyValue.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class FunctionBase;
class MetaStream;
class PropertySet;
class PropertySetWalk;
class String;

QV_TYPE_NAME(PropertySet, "PropertySet");
QV_DECLARE_TYPE_DESCRIPTION(PropertySet);

// Handles to property sets in name order: byte-wise over the shorter length, a prefix first.
template <>
struct std::less<Handle<PropertySet>> {
    bool operator()(const Handle<PropertySet>& a, const Handle<PropertySet>& b) const;
};

struct TagPropertyKeyInfoSet;

// A keyed set of typed values with ordered parents, an optional write target and per-key change
// callbacks; the engine's common store of settings, and the resource type "prop".
//
// Keys live in an intrusive red-black tree ordered by their Symbol (no stored size: counting walks
// the tree). Lookups in read mode search the own keys, then the parents depth first in list order;
// writes search the own keys, then the write-target chain, and create a missing key at the chain's
// end. Every walk over parents, children and write targets keeps its own visited list and stops at
// kMaxWalkDepth, so a parent graph with cycles (from files) still ends.
//
// Change callbacks never run inside the change: the change marks the key's callback record and
// queues the set; ProcessPendingCallbacks runs them later with the value the key has then.
//
// Main thread only.
class PropertySet {
public:
    // mPropertyFlags bits.
    enum SetFlag : uint32_t {
        eRuntime = 0x10, // made by GetOrCreateRuntimePropertySet
        eLogicItem = 0x20,
        eActorAgentMapper = 0x40,
        eAgentProperties = 0x80,
        eChangedByScript = 0x100,
        eDontSaveInSaveGames = 0x200,
        eEmbeddedSetFollows = 0x400,  // an old file: one more set follows the key section
        eNotSerializable = 0x800,     // the preferences: never written or read
        eAwaitingParentLink = 0x1000, // in the deferred-link list of the open load batch
        eHoldsRecordLock = 0x2000,    // holds one lock on its record until that link is made
        eKeptAcrossLoad = 0x8000,
        eMeshGenerated = 0x10000, // run-time mesh sets: skipped by writes, copies and CallKeyCallbacks
        eAgentMark = 0x80000,
    };
    // mNotifyFlags bits.
    enum NotifyFlag : uint32_t {
        eNotifyQueued = 0x1,
        eNotifyPending = 0x40,
    };
    // KeyInfo::mFlags bits.
    enum KeyFlag : uint32_t {
        eKeyChangeMark = 0x1,
        eKeyRemoveMark = 0x2,
        eKeyMeshGenerated = 0x4,
        eKeyLiveContainer = 0x8, // handed to a script as a live container: never pruned
    };
    // FindKeyInfo modes.
    enum FindMode : int32_t {
        eFindOwn = 0,
        eFindOwnOnly = 1,
        eFindWrite = 2,
        eFindRead = 4,
    };
    static constexpr int32_t kMaxWalkDepth = 256;
    static constexpr int32_t kMaxCallbackCycles = 10;
    static constexpr int32_t kDrainFactor = 100;

    using KeyHook = IntrusiveSetHook<TagPropertyKeyInfoSet, true>;

    // One key: its Symbol, flags and value. Records come from the "PropertySet::KeyInfo" pool.
    class KeyInfo : public KeyHook {
    public:
        KeyInfo() = default;
        KeyInfo(const KeyInfo& other) : KeyHook() { Assign(other); }
        KeyInfo& operator=(const KeyInfo& other) {
            Assign(other);
            return *this;
        }

        // Flags, name and value; the tree links stay as they are.
        void Assign(const KeyInfo& other);
        // The value change: clears the change mark, replaces value and type (a default value for a
        // null source), pins a cached owner against purging, and notifies watchers. False only when
        // the type cannot hold values.
        bool SetValue(PropertySet* owner, const void* source, TypeDescription* type);
        bool ReplaceInPlace(const void* source, TypeDescription* type);

        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;

        Flags mFlags;
        Symbol mKeyName;
        PropertyValue mValue;
    };

    struct KeyOf {
        using type = Symbol;
        const Symbol& operator()(const KeyInfo& key) const { return key.mKeyName; }
    };
    // The own keys in Symbol order (meta/PropertySetKeys.h).
    class KeyMap;

    // The callbacks of one watched key. Records come from the "PropertySet::KeyCallbacks" pool.
    struct KeyCallbacks {
        KeyCallbacks* mpPrev = nullptr;
        KeyCallbacks* mpNext = nullptr;
        Symbol mKey;
        uint8_t mbPending = 0;
        CallbackList mCallbacks;

        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
    };

    PropertySet();
    ~PropertySet();
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    // From the "PropertySet" pool; null when the pool cannot grow.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Placement for sets embedded in larger objects.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The empty construction for a set that is part of a larger object (raw memory).
    static PropertySet* ConstructEmbedded(void* memory) { return new (memory) PropertySet(); }

    // Parents cleared, this set taken out of its children's parent lists, keys and callbacks gone.
    void Clear();

    // ---- Keys (PropertySet_Keys.cpp, PropertySet_Lookup.cpp) ----

    // Mode 0/1: own keys. Mode 4: own keys, then the parents depth first. Mode 2: own keys, then
    // the write-target chain; a missing key is created (no value) in the last set reached and its
    // addition notified. The owner out-argument may be null.
    KeyInfo* FindKeyInfo(const Symbol& key, PropertySet** owner, int32_t mode);
    KeyInfo* FindOwnKey(const Symbol& key) const;
    // Read mode without the own keys: the first parent, depth first, that holds the key.
    KeyInfo* FindInheritedKey(const Symbol& key, PropertySet** owner);
    // The own key, else (when searchParents) the inherited one: the typed reads' one call.
    KeyInfo* FindReadKey(const Symbol& key, bool searchParents);
    bool ExistKey(const Symbol& key, bool searchParents);
    // The value's address; null when absent, and for an own key without a value (no parent search).
    void* GetKeyValuePtr(const Symbol& key, bool searchParents);
    TypeDescription* GetKeyType(const Symbol& key);
    // The set in which the key resolves (read mode); empty when nowhere.
    Handle<PropertySet> GetKeyOwner(const Symbol& key);
    // Creates the key with a default value at the end of the write-target chain. False, changing
    // nothing, when the key exists there already or the type cannot hold values.
    bool AddKey(const Symbol& key, TypeDescription* type);
    // Makes an inherited key local at the end of the write-target chain (a copy of the inherited
    // value). Null, changing nothing, when the key resolves nowhere.
    KeyInfo* CreateLocalKey(const Symbol& key);
    // At the end of the write-target chain: whether the key exists; when asked, removes it (its
    // watchers are told first).
    bool RemoveKey(const Symbol& key, bool remove);
    bool UnmarkKey(const Symbol& key);
    // Frees every key of the write-target chain's end without notification; with callbacks, this
    // set's callback records go too.
    void ClearKeys(bool withCallbacks);
    void GetKeys(Set<Symbol>& keys, bool withParents);
    // Own keys, plus with parents the own keys of every distinct ancestor.
    int32_t GetNumKeys(bool withParents);
    // Removes own keys whose value equals the one they would inherit (eMetaOpEquivalence of the own type;
    // values of different types are unequal). Keys marked eKeyLiveContainer stay.
    void PruneInheritedKeys();
    void CopyKeysFrom(PropertySet* source, bool withParentsKeys, bool addParents, const Handle<PropertySet>& reference);
    // What CopyKeysFrom(&source, true, true, {}) gives, by moving the key records over where nothing
    // can tell: this set empty, without write target, record, callbacks or children; the source
    // without parents, record, callbacks or children and every key of it holding a value. The source
    // is then left without keys; otherwise the keys are copied.
    void TakeKeysFrom(PropertySet& source);
    // The key map, for walks over the own keys (meta/PropertySetKeys.h).
    const KeyMap& GetKeyMap() const;

    // ---- Record (PropertySet_Record.cpp) ----

    // A handle on the set's record; a set without one gets a nameless record made for it.
    Handle<PropertySet> GetHandle();
    void AttachHandleObjectInfo(HandleObjectInfo* info);
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    // The record's name for messages; "" without one.
    const char* GetName() const;

    // ---- Write target ----
    void SetWriteTarget(const Handle<PropertySet>& target);
    const HandleLock<PropertySet>& GetWriteTarget() const { return mhWriteTarget; }

    // ---- Parents and children (PropertySet_Parents.cpp) ----

    // True, changing nothing, for a handle that cannot be dereferenced. False for this set, a
    // parent, an ancestor, or a set that has this set among its ancestors. With notify, this set's
    // callbacks for every key the new parent brings become pending.
    bool AddParent(const Handle<PropertySet>& parent, bool notifyKeys);
    // Mode 1 also removes own keys that override keys coming from that parent.
    void RemoveParent(const Handle<PropertySet>& parent, int32_t mode);
    void ClearParents();
    bool IsMyParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(Set<Handle<PropertySet>>& parents, bool recursive);
    Handle<PropertySet> FindKeyOrigin(const Symbol& key);
    void AddChild(PropertySet* child, const Handle<PropertySet>& handle);
    void RemoveChild(PropertySet* child);
    const List<Handle<PropertySet>>& GetParentList() const { return mParentList; }
    const List<PropertySet*>& GetChildList() const { return mChildList; }

    // ---- Change callbacks (PropertySet_Callbacks.cpp) ----

    // The set owns the callback from here on.
    bool AddKeyCallback(const Symbol& key, FunctionBase* callback);
    // Removes and deletes the first callback equal to the given one (which stays the caller's).
    bool RemoveKeyCallback(const Symbol& key, const FunctionBase* callback);
    bool RemoveAllCallbacks(void* object);
    bool HasKeyCallback(const Symbol& key, const FunctionBase* callback) const;
    void ClearKeyCallbacks();
    int32_t GetKeyCallbackRecordCount() const { return mKeyCallbackCount; }
    // Marks this set's callbacks of the key pending when the key still resolves in the changed
    // set as seen from here, then does the same for every child.
    void NotifyKeyChanged(PropertySet* changedSet, const KeyInfo* key) {
        if (key && (mKeyCallbackCount != 0 || !mChildList.empty() || changedSet != this))
            NotifyKeyChangedWalk(changedSet, key);
    }
    // Runs the callbacks of queued sets (at most 100 times the queue's starting length).
    static void ProcessPendingCallbacks();
    static int32_t GetPendingQueueLength();
    void CallKeyCallbacks(void* object, const Set<void*>* objects);
    void CallAllCallbacks(void* object) { CallKeyCallbacks(object, nullptr); }
    uint32_t GetNotifyFlags() const { return mNotifyFlags; }

    // ---- Typed access ----

    // True while the description is filled in. The engine's shutdown, a reset's included, clears
    // every description; the next call of its getter fills the same object again.
    static bool IsDescriptionLive(const TypeDescription* type) { return type->IsInitialized(); }

    // T's description, remembered once it exists and asked for again once it was cleared. A type
    // whose description is registered late (after a first typed access) must not stay untyped for
    // the rest of the process, nor one cleared by an engine reset.
    template <class T>
    static TypeDescription* KeyTypeOf() {
        static AtomicWord<TypeDescription*> sType{nullptr};
        TypeDescription* type = sType.Load(AtomicOrder::eAcquire);
        if (!type || !IsDescriptionLive(type)) {
            type = ::GetTypeDescription<T>();
            if (type)
                sType.Store(type, AtomicOrder::eRelease);
        }
        return type;
    }

    // With replace false, a key that exists here or in a parent is left alone (answer true).
    // Otherwise the key (own, else created at the end of the write-target chain) becomes a T.
    template <class T>
    bool SetKeyValue(const Symbol& key, const T& value, bool replace = true) {
        if (!replace && ExistKey(key, true))
            return true;
        TypeDescription* const sType = KeyTypeOf<T>();
        PropertySet* owner = this;
        KeyInfo* info = FindOwnKey(key);
        if (!info)
            info = FindInWriteChain(key, &owner);
        return info && info->SetValue(owner, &value, sType);
    }
    // Reads the key as a T: own keys, then (when searchParents) the parents in read mode.
    // False, leaving the output untouched, when the key is missing or holds another type.
    template <class T>
    bool GetKeyValue(const Symbol& key, T& out, bool searchParents = true) {
        TypeDescription* const sType = KeyTypeOf<T>();
        KeyInfo* info = FindReadKey(key, searchParents);
        if (!info || info->mValue.GetType() != sType || !info->mValue.GetAddress())
            return false;
        out = *static_cast<const T*>(info->mValue.GetAddress());
        return true;
    }

    // ---- Files (PropertySet_Serialize.cpp) ----

    // Key-section formats the reader knows: 0 (names as text) and 1 (names as Symbols). A set of
    // another version fails to read with the stream's error flag set.
    static constexpr int32_t kMaxPropVersion = 1;
    // Key groups the last read of this set left out because their value type is not registered
    // (the first such group ends the section, so it and every group after it count); 0 when all
    // were read.
    uint32_t GetSkippedKeyGroups() const { return mSkippedKeyGroups; }

    // Reads of sets inside sets (key values, old embedded sets, tool properties, logic groups)
    // nest at most kMaxReadNesting deep; a deeper one sets the stream's error flag. Readers of such
    // objects hold one of these for the length of their read:
    //     PropertySet::ReadNesting nesting(stream);
    //     if (!nesting.IsAllowed()) return eOpFailed;
    static constexpr int32_t kMaxReadNesting = 64;
    class ReadNesting {
    public:
        explicit ReadNesting(MetaStream& stream);
        ~ReadNesting();
        ReadNesting(const ReadNesting&) = delete;
        ReadNesting& operator=(const ReadNesting&) = delete;
        bool IsAllowed() const { return mbAllowed; }

    private:
        bool mbAllowed;
    };

    static void BeginLoadBatch();
    static void EndLoadBatch();
    static int32_t GetLoadBatchDepth();
    void LinkToParents();
    void CancelDeferredLink();
    bool IsAwaitingParentLink() const { return mPropertyFlags.Test(eAwaitingParentLink); }

    // Meta operations of the description.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaSetHandleObjectInfo(void* object, TypeDescription* description, MemberDescription* member,
                                           void* userData);
    static int32_t MetaLoad(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaReportHandles(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);

    // The end of the write-target chain (this set when it has none).
    PropertySet* ResolveWriteEnd();

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;

private:
    friend class PropertySetWalk;
    friend struct TypeDescriptionGetter<PropertySet>;
    friend struct PropertySetDrain;
    friend struct PropertySetSerializer;

    KeyInfo* FindInParents(const Symbol& key, PropertySet** owner, PropertySetWalk& walk);
    // Write mode past the own keys (the caller looked there already).
    KeyInfo* FindInWriteChain(const Symbol& key, PropertySet** owner);
    // Read mode follows single parents this far before it keeps a visited list.
    static constexpr int32_t kChainLength = 16;
    KeyInfo* FindBeyondChain(const Symbol& key, PropertySet** owner, PropertySet* const* chain, int32_t length);
    PropertySet* ResolveWriteEnd(PropertySetWalk& walk);
    KeyInfo* CreateKey(const Symbol& key);
    void RemoveOwnKey(KeyInfo* key, bool notify);
    void CollectKeys(Set<Symbol>& keys, bool withParents, PropertySetWalk& walk);
    int32_t CountAncestorKeys(PropertySetWalk& walk);
    bool HasAncestor(const PropertySet* target, const HandleObjectInfo* record, PropertySetWalk& walk);
    void CollectParents(Set<Handle<PropertySet>>& parents, bool recursive, PropertySetWalk& walk);
    void CopyKeysWalk(PropertySet* source, bool withParentsKeys, bool addParents, PropertySet* reference,
                      PropertySetWalk& walk);
    bool CanGiveKeysTo(const PropertySet& target) const;
    void NotifyKeyChangedWalk(PropertySet* changedSet, const KeyInfo* key);
    void NotifyWalk(PropertySet* changedSet, const Symbol& key, PropertySetWalk& walk);
    void DetachFromChildren();
    void MarkPending(const Symbol& key);
    KeyCallbacks* FindCallbackRecord(const Symbol& key) const;
    void UnlinkCallbackRecord(KeyCallbacks* record);
    void FreeEmptyCallbackRecords();
    void RunPendingCallbacks();
    void LeavePendingQueue();
    static constexpr uint8_t kManyPendingRecords = 255;
    void ForgetPendingRecord() {
        if (mPendingRecords > 0 && mPendingRecords < kManyPendingRecords)
            --mPendingRecords;
    }

    uint32_t mNotifyFlags = 0;
    int32_t mKeyCallbackCount = 0;
    KeyCallbacks* mpFirstKeyCallbacks = nullptr;
    KeyCallbacks* mpLastKeyCallbacks = nullptr;
    List<Handle<PropertySet>> mParentList;
    List<PropertySet*> mChildList;
    // Built with the set where the key tree is known (PropertySet.cpp), so that units that only use
    // sets stay clear of the tree library.
    IntrusiveSetRoom<KeyMap, 3> mKeyMap;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    HandleLock<PropertySet> mhWriteTarget;
    // Whether the set holds a handle count on its record (taken only for a record outside the
    // cache, dropped by the destructor whatever the record became meanwhile).
    bool mbHoldsRecordCount = false;
    // Whether the children hold their one lock on the record (from the first child to the last).
    bool mbLockedByChildren = false;
    // Whether a callback record may be empty (a null callback added, or callbacks removed while the
    // set's callbacks ran): the end of a run looks for empty records only then.
    bool mbMayHoldEmptyRecords = false;
    // How many callback records are pending, so that a run stops after the last one; 255 stands for
    // "that many or more" (the run then walks every record) until a run ends with none pending.
    uint8_t mPendingRecords = 0;
    uint32_t mSkippedKeyGroups = 0;
};

QV_DECLARE_TYPE_DESCRIPTION(PropertySet::KeyInfo);
QV_DECLARE_TYPE_DESCRIPTION(PropertyValue);
QV_DECLARE_TYPE_DESCRIPTION(PropertySet::KeyMap);
QV_DECLARE_TYPE_DESCRIPTION(List<Handle<PropertySet>>);
// A handle that keeps its set loaded (type flag 0x4; eMetaOpSerialize, eMetaOpStateChecksum, eMetaOpToString,
// eMetaOpFromString, eMetaOpEquivalence, eMetaOpConvertFrom).
QV_TYPE_NAME(HandleLock<PropertySet>, "HandleLock<PropertySet>");
QV_DECLARE_TYPE_DESCRIPTION(HandleLock<PropertySet>);
