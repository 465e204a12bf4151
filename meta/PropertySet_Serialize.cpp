// PropertySet in streams: the body's key section, load batches and the deferred parent links.
//
// Body: the reflected members (version, flags, parent names), then one size block holding the key
// section: u32 group count, then per group the value type's name Symbol (a string in version 0),
// u32 key count and per key the key Symbol (a string in version 0) and the value through its
// type's eMetaOpSerialize. Groups are written in order of their type-name Symbol and keys in key order,
// so equal sets write equal bytes; a reader takes groups in any order.
#include "meta/PropertySet.h"
#include "meta/PropertySetParentless.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_local.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"
#include "meta/PropertySet_local.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <vector>

namespace {

int32_t gLoadBatchDepth = 0;
int32_t gReadNesting = 0;

List<PropertySet*>& DeferredLinks() {
    static List<PropertySet*> sList;
    return sList;
}

// Link state and the never-serialised mark (the preferences) belong to this process: a file can
// neither set nor clear them.
constexpr uint32_t kFlagsKeptAcrossRead = PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock |
                                          PropertySet::eKeptAcrossLoad | PropertySet::eNotSerializable;

void SerializeSymbol(MetaStream& stream, Symbol& symbol) {
    PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
}

// A name stored as a Symbol (version 1 and later) or as text (version 0).
Symbol ReadName(MetaStream& stream, int32_t version, bool typeName) {
    Symbol symbol;
    if (version != 0) {
        SerializeSymbol(stream, symbol);
        return symbol;
    }
    String text;
    stream.SerializeString(text);
    if (!typeName)
        return Symbol(text.c_str());
    String current = CleanTypeName(UpdateLegacyTypeName(text.c_str()).c_str());
    return Symbol(current.c_str());
}

// A value type the reader can make values of: registered, with every entry of its function table.
bool IsReadableValueType(const TypeDescription* type) {
    const TypeFunctionTable* functions = type ? type->mpFunctions : nullptr;
    return functions && functions->mpNew && functions->mpDelete && PropertyValue::CanHoldType(type);
}

// ReadKeys' answer besides eOpDone and eOpFailed: an unregistered value type ended the section,
// which is already skipped and closed.
constexpr int32_t kKeySectionClosed = -1;

} // namespace

namespace property_set_write {

// One key as the key section writes it: grouped by the value type's name Symbol.
struct KeyGroup {
    Symbol mTypeSymbol;
    TypeDescription* mpType;
    Symbol mName;
    void* mpValue;
};

// The keys of one write, sorted into their groups. Most sets hold a few keys: those stay on the
// stack and are sorted in place; a larger set takes a heap array and the library's stable sort.
class KeyGroupList {
public:
    explicit KeyGroupList(size_t capacity) {
        if (capacity > kInlineKeys) {
            mSpilled.resize(capacity);
            mpKeys = mSpilled.data();
        }
    }
    KeyGroupList(const KeyGroupList&) = delete;
    KeyGroupList& operator=(const KeyGroupList&) = delete;

    void Add(TypeDescription* type, const Symbol& name, void* value) {
        mpKeys[mCount++] = {type->mNameSymbol, type, name, value};
    }
    // Key order within a group is the order of Add (the tree's); the sort keeps it.
    void SortByType() {
        auto byType = [](const KeyGroup& a, const KeyGroup& b) { return a.mTypeSymbol < b.mTypeSymbol; };
        if (mCount > kInlineKeys) {
            std::stable_sort(mpKeys, mpKeys + mCount, byType);
            return;
        }
        for (size_t i = 1; i < mCount; ++i) {
            const KeyGroup key = mpKeys[i];
            size_t at = i;
            for (; at > 0 && byType(key, mpKeys[at - 1]); --at)
                mpKeys[at] = mpKeys[at - 1];
            mpKeys[at] = key;
        }
    }
    size_t size() const { return mCount; }
    const KeyGroup& operator[](size_t i) const { return mpKeys[i]; }

private:
    static constexpr size_t kInlineKeys = 16;
    KeyGroup mInline[kInlineKeys];
    std::vector<KeyGroup> mSpilled;
    KeyGroup* mpKeys = mInline;
    size_t mCount = 0;
};

// Copies of key values, made by their types. Few fit in the object; each is made only when added
// and destroyed with the list.
class ValueCopies {
public:
    explicit ValueCopies(size_t capacity) : mbInline(capacity <= kInlineValues) {
        if (!mbInline)
            mSpilled.resize(capacity);
        mpValues = mbInline ? reinterpret_cast<PropertyValue*>(mInline) : mSpilled.data();
    }
    ~ValueCopies() {
        for (size_t i = 0; mbInline && i < mCount; ++i)
            mpValues[i].~PropertyValue();
    }
    ValueCopies(const ValueCopies&) = delete;
    ValueCopies& operator=(const ValueCopies&) = delete;

    // The copy, or null when its type cannot make one (nothing is kept then).
    const PropertyValue* Add(const PropertyValue& value) {
        PropertyValue* slot = mbInline ? new (mpValues + mCount) PropertyValue() : mpValues + mCount;
        if (slot->Set(value.GetAddress(), value.GetType())) {
            ++mCount;
            return slot;
        }
        if (mbInline)
            slot->~PropertyValue();
        return nullptr;
    }
    size_t size() const { return mCount; }

private:
    static constexpr size_t kInlineValues = 16;
    const bool mbInline;
    alignas(PropertyValue) unsigned char mInline[kInlineValues * sizeof(PropertyValue)];
    std::vector<PropertyValue> mSpilled;
    PropertyValue* mpValues;
    size_t mCount = 0;
};

} // namespace property_set_write

// ---- Read nesting --------------------------------------------------------------------------------

PropertySet::ReadNesting::ReadNesting(MetaStream& stream) : mbAllowed(++gReadNesting <= kMaxReadNesting) {
    if (!mbAllowed && stream.IsReading()) {
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": property sets nested more than %d deep",
                      stream.GetName().c_str(), kMaxReadNesting);
        stream.SetReportedError();
    }
}

PropertySet::ReadNesting::~ReadNesting() { --gReadNesting; }

// ---- Serialisation -------------------------------------------------------------------------------

struct PropertySetSerializer {
    // The keys written are the set's own unless a list is given.
    static int32_t Write(PropertySet& set, TypeDescription* description, MemberDescription* member, MetaStream& stream,
                         property_set_write::KeyGroupList* keys = nullptr);
    static int32_t Read(PropertySet& set, TypeDescription* description, MemberDescription* member, MetaStream& stream);
    static bool WriteKeys(property_set_write::KeyGroupList& keys, MetaStream& stream);
    static bool WriteWithoutParents(PropertySet& set, MetaStream& stream);
    static int32_t ReadKeys(PropertySet& set, MetaStream& stream, bool blocks);
    static void FinishBody(PropertySet& set);
};

int32_t PropertySet::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                   void* userData) {
    auto& set = *static_cast<PropertySet*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (set.mPropertyFlags.Test(eNotSerializable)) {
        ConsoleReport(kConsoleLevelError, nullptr, "PropertySet \"%s\": not serialisable", set.GetName());
        return eOpNotApplicable;
    }
    if (stream.IsWriting())
        return PropertySetSerializer::Write(set, description, member, stream);
    ReadNesting nesting(stream);
    if (!nesting.IsAllowed())
        return eOpFailed;
    return PropertySetSerializer::Read(set, description, member, stream);
}

// Writing leaves keys and parents as they were; the old embedded-set mark goes for good.
int32_t PropertySetSerializer::Write(PropertySet& set, TypeDescription* description, MemberDescription* member,
                                     MetaStream& stream, property_set_write::KeyGroupList* keys) {
    if (set.mPropVersion == 0)
        set.mPropVersion = 1;
    set.mPropertyFlags.Clear(PropertySet::eEmbeddedSetFollows);
    const Flags saved = set.mPropertyFlags;
    set.mPropertyFlags.Clear(PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock);
    List<Handle<PropertySet>> all;
    all.swap(set.mParentList);
    for (const Handle<PropertySet>& parent : all) {
        PropertySet* loaded = DerefPropertySet(parent);
        if (!loaded || !loaded->mPropertyFlags.Test(PropertySet::eMeshGenerated))
            set.mParentList.push_back(parent);
    }
    bool ok = TypeRegistry::DefaultSerialize(&set, description, member, &stream) != eOpFailed;
    set.mParentList.swap(all);
    set.mPropertyFlags.Set(saved.mFlags & (PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock));
    stream.BeginBlock();
    if (keys) {
        ok = WriteKeys(*keys, stream) && ok;
    } else {
        property_set_write::KeyGroupList own(size_t(set.GetNumKeys(false)));
        for (PropertySet::KeyInfo& key : set.mKeyMap.Get()) {
            if (TypeDescription* type = key.mValue.GetType())
                own.Add(type, key.mKeyName, key.mValue.GetAddress());
        }
        ok = WriteKeys(own, stream) && ok;
    }
    stream.EndBlock();
    FinishBody(set);
    return ok ? eOpDone : eOpFailed;
}

bool PropertySetSerializer::WriteKeys(property_set_write::KeyGroupList& keys, MetaStream& stream) {
    keys.SortByType();
    uint32_t groups = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        groups += (i == 0 || keys[i].mTypeSymbol != keys[i - 1].mTypeSymbol) ? 1 : 0;
    stream.SerializeUInt32(groups);
    bool ok = true;
    for (size_t first = 0; first < keys.size();) {
        size_t end = first;
        while (end < keys.size() && keys[end].mTypeSymbol == keys[first].mTypeSymbol)
            ++end;
        TypeDescription* type = keys[first].mpType;
        stream.AddVersionInfo(*GetTypeVersionRecord(type));
        Symbol typeSymbol = keys[first].mTypeSymbol;
        SerializeSymbol(stream, typeSymbol);
        uint32_t count = uint32_t(end - first);
        stream.SerializeUInt32(count);
        for (size_t i = first; i < end; ++i) {
            Symbol name = keys[i].mName;
            SerializeSymbol(stream, name);
            ok = PerformMetaOperation(keys[i].mpValue, type, nullptr, eMetaOpSerialize, &stream) != eOpFailed && ok;
        }
        first = end;
    }
    return ok;
}

// A header set carries version and flags; the values are copied by their types as the copy would
// hold them (none for a mesh-generated set, whose copy takes no keys).
bool PropertySetSerializer::WriteWithoutParents(PropertySet& set, MetaStream& stream) {
    PropertySet header;
    header.mPropVersion = set.mPropVersion;
    header.mPropertyFlags = set.mPropertyFlags;
    header.mPropertyFlags.Clear(PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock);
    if (header.mPropertyFlags.Test(PropertySet::eNotSerializable)) {
        ConsoleReport(kConsoleLevelError, nullptr, "PropertySet \"%s\": not serialisable", set.GetName());
        return false;
    }
    PropertySet::KeyMap& own = set.mKeyMap.Get();
    const size_t count = set.mPropertyFlags.Test(PropertySet::eMeshGenerated) ? 0 : size_t(set.GetNumKeys(false));
    property_set_write::ValueCopies values(count);
    property_set_write::KeyGroupList keys(count);
    for (auto it = own.begin(); values.size() < count && it != own.end(); ++it) {
        if (const PropertyValue* copy = it->mValue.GetAddress() ? values.Add(it->mValue) : nullptr)
            keys.Add(copy->GetType(), it->mKeyName, copy->GetAddress());
    }
    return Write(header, GetTypeDescription<PropertySet>(), nullptr, stream, &keys) == eOpDone;
}

bool WritePropertySetWithoutParents(PropertySet& set, MetaStream& stream) {
    return PropertySetSerializer::WriteWithoutParents(set, stream);
}

int32_t PropertySetSerializer::Read(PropertySet& set, TypeDescription* description, MemberDescription* member,
                                    MetaStream& stream) {
    set.mPropVersion = 0;
    set.mSkippedKeyGroups = 0;
    const Flags before = set.mPropertyFlags;
    bool ok = TypeRegistry::DefaultSerialize(&set, description, member, &stream) != eOpFailed;
    // Link state belongs to this process; everything else comes from the file.
    set.mPropertyFlags.mFlags = int32_t((uint32_t(set.mPropertyFlags.mFlags) & ~kFlagsKeptAcrossRead) |
                                        (uint32_t(before.mFlags) & kFlagsKeptAcrossRead));
    if (stream.HasError())
        return eOpFailed;
    // A version word from a later format or from damage: the key section's layout is unknown.
    if (set.mPropVersion < 0 || set.mPropVersion > PropertySet::kMaxPropVersion) {
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": property set version %d is not known",
                      stream.GetName().c_str(), set.mPropVersion);
        stream.SetReportedError();
        return eOpFailed;
    }
    const bool blocks = MetaStreamFileHasSizeBlocks(stream);
    if (blocks)
        stream.BeginBlock();
    int32_t answer = ReadKeys(set, stream, blocks);
    if (answer == kKeySectionClosed) {
        FinishBody(set); // the keys read so far stay, and the set is usable
        return eOpFailed;
    }
    if (answer != eOpFailed && set.mPropertyFlags.Test(PropertySet::eEmbeddedSetFollows) && !stream.HasError()) {
        // The old embedded set is read into a set of its own and dropped, inside a batch so that
        // nothing links it to its parents.
        PropertySet::BeginLoadBatch();
        {
            PropertySet scratch;
            if (PropertySet::MetaSerialize(&scratch, description, nullptr, &stream) == eOpFailed)
                answer = eOpFailed;
        }
        PropertySet::EndLoadBatch();
    }
    if (blocks)
        stream.EndBlock();
    if (stream.HasError())
        return eOpFailed;
    FinishBody(set);
    return ok && answer != eOpFailed ? eOpDone : eOpFailed;
}

// Counts are checked against the bytes left before any loop: a group takes at least 8 bytes, a key
// at least 4. An unregistered value type ends the section: with size blocks the reader skips to the
// block's end and closes it, keeping the keys read so far; without them it cannot resynchronise and
// sets the error flag.
int32_t PropertySetSerializer::ReadKeys(PropertySet& set, MetaStream& stream, bool blocks) {
    const int32_t version = set.mPropVersion;
    uint32_t groups = 0;
    stream.SerializeUInt32(groups);
    if (stream.HasError() || groups > stream.GetBytesLeft() / 8) {
        stream.SetError();
        return eOpFailed;
    }
    bool ok = true;
    for (uint32_t g = 0; g < groups && !stream.HasError(); ++g) {
        Symbol typeSymbol = ReadName(stream, version, true);
        uint32_t count = 0;
        stream.SerializeUInt32(count);
        if (stream.HasError() || count > stream.GetBytesLeft() / 4) {
            stream.SetError();
            return eOpFailed;
        }
        TypeDescription* type = FindTypeDescription(typeSymbol);
        if (!IsReadableValueType(type)) {
            ConsoleReport(kConsoleLevelWarning, nullptr,
                          "\"%s\": property set value type %016" PRIx64 " is not registered; its keys are skipped",
                          stream.GetName().c_str(), typeSymbol.mCrc64);
            set.mSkippedKeyGroups = groups - g;
            if (!blocks) {
                stream.SetError();
                return eOpFailed;
            }
            stream.SkipToBlockEnd();
            stream.EndBlock();
            return kKeySectionClosed;
        }
        for (uint32_t k = 0; k < count && !stream.HasError(); ++k) {
            Symbol key = ReadName(stream, version, false);
            if (stream.HasError())
                break;
            PropertySet* owner = nullptr;
            PropertySet::KeyInfo* info = set.FindKeyInfo(key, &owner, PropertySet::eFindWrite);
            if (!info || !info->SetValue(owner, nullptr, type)) {
                stream.SetError();
                break;
            }
            ok = PerformMetaOperation(info->mValue.GetAddress(), type, nullptr, eMetaOpSerialize, &stream) !=
                     eOpFailed &&
                 ok;
        }
    }
    return ok && !stream.HasError() ? eOpDone : eOpFailed;
}

// Inside a batch the set waits for the outermost batch's end; outside one it is linked now.
void PropertySetSerializer::FinishBody(PropertySet& set) {
    if (gLoadBatchDepth == 0) {
        set.LinkToParents();
        return;
    }
    if (set.mPropertyFlags.Test(PropertySet::eAwaitingParentLink))
        return;
    set.mPropertyFlags.Set(PropertySet::eAwaitingParentLink);
    DeferredLinks().push_back(&set);
}

// ---- Load batches --------------------------------------------------------------------------------

void PropertySet::BeginLoadBatch() { ++gLoadBatchDepth; }

int32_t PropertySet::GetLoadBatchDepth() { return gLoadBatchDepth; }

// Sets appended while the list is worked through (parents loaded by the links) are linked in the
// same pass. A set destroyed meanwhile has left the list itself.
void PropertySet::EndLoadBatch() {
    if (gLoadBatchDepth == 1) {
        List<PropertySet*>& list = DeferredLinks();
        while (!list.empty()) {
            PropertySet* set = list.front();
            set->LinkToParents();
            if (list.empty() || list.front() != set)
                continue;
            list.pop_front();
            if (set->mPropertyFlags.Test(eHoldsRecordLock) && set->mpHandleObjectInfo)
                set->mpHandleObjectInfo->ModifyLockCount(-1);
            set->mPropertyFlags.Clear(eAwaitingParentLink | eHoldsRecordLock);
        }
    }
    if (gLoadBatchDepth > 0)
        --gLoadBatchDepth;
}

// A parent that has this set among its ancestors (a cycle from files) is not linked: children lock
// their parents' records, and a ring of such locks would keep every set in it loaded for good.
// Lookups through the ring still work; only change notices skip that link.
void PropertySet::LinkToParents() {
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        PropertySet* parent = DerefPropertySet(*it);
        if (!parent || parent == this)
            continue;
        PropertySetWalk walk(parent);
        if (!parent->HasAncestor(this, mpHandleObjectInfo, walk))
            parent->AddChild(this, *it);
    }
}

void PropertySet::CancelDeferredLink() {
    if (!mPropertyFlags.Test(eAwaitingParentLink))
        return;
    PropertySetLeaveDeferredLinks(this);
    for (KeyInfo& key : mKeyMap.Get()) {
        if (key.mValue.GetType() == GetTypeDescription<PropertySet>())
            static_cast<PropertySet*>(key.mValue.GetAddress())->CancelDeferredLink();
    }
}

void PropertySetLeaveDeferredLinks(PropertySet* set) {
    if (!set->IsAwaitingParentLink())
        return;
    DeferredLinks().remove(set);
    if (set->mPropertyFlags.Test(PropertySet::eHoldsRecordLock) && set->GetHandleObjectInfo())
        set->GetHandleObjectInfo()->ModifyLockCount(-1);
    set->mPropertyFlags.Clear(PropertySet::eAwaitingParentLink | PropertySet::eHoldsRecordLock);
}

// ---- Operations ----------------------------------------------------------------------------------

int32_t PropertySet::MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    set->AttachHandleObjectInfo(info);
    if (info && set->mPropertyFlags.Test(eAwaitingParentLink) && !set->mPropertyFlags.Test(eHoldsRecordLock)) {
        set->mPropertyFlags.Set(eHoldsRecordLock);
        info->ModifyLockCount(1);
    }
    return eOpDone;
}

// The new set learns its record before the batch ends, so that linking can tell it apart when a
// parent chain leads back to it (the record still has no object while it loads).
int32_t PropertySet::MetaLoad(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    BeginLoadBatch();
    TypeRegistry::DefaultLoad(object, description, member, userData);
    auto* request = static_cast<MetaLoadRequest*>(userData);
    if (request->mpObject && ObjectCache::Get()) {
        HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(request->mName);
        if (info && info->HasFlag(HandleObjectInfo::eLoading) && info->GetTypeDescription() == description)
            static_cast<PropertySet*>(request->mpObject)->AttachHandleObjectInfo(info);
    }
    EndLoadBatch();
    return eOpDone;
}

int32_t PropertySet::MetaReportHandles(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    for (KeyInfo& key : set->mKeyMap.Get()) {
        if (key.mValue.GetType())
            PerformMetaOperation(key.mValue.GetAddress(), key.mValue.GetType(), nullptr, eMetaOpReportHandles,
                                 userData);
    }
    float time = 0.0f;
    if (userData)
        memcpy(&time, userData, sizeof(time));
    for (const Handle<PropertySet>& parent : set->mParentList) {
        if (HandleObjectInfo* info = parent.GetHandleObjectInfo())
            info->PreloadAsync(time);
    }
    return eOpDone;
}
