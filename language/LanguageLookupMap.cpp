/*
 * Tells which dialog holds a language line id, using a map resource found by name in the object
 * cache. One function-local handle is shared by GetLookupMap, which finds it again when needed,
 * and ForgetLookupMap, which empties it. FindDlg scans the sets of whichever map it is called on.
 * Reading and writing bytes go through SerializeLookupMap, which is also the type's installed
 * serialize operation, so both routes fail under the same conditions.
 */
#include "language/LanguageLookupMap.h"

#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"

namespace {

// Never destroyed: a record may outlive the pools at exit.
Handle<LanguageLookupMap>& KeptMap() {
    static auto* sMap = new Handle<LanguageLookupMap>();
    return *sMap;
}

// A null record counts as not linked, so an empty handle takes the same path as one whose record
// left the cache.
bool InCacheBucket(const HandleObjectInfo* info) {
    return info && static_cast<const HandleObjectInfoSetHook*>(info)->is_linked();
}

// An error recorded on the stream turns a successful default pass into a failure, and any result
// other than a failure is reported as done.
int32_t SerializeLookupMap(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (result == eOpFailed || !userData || static_cast<MetaStream*>(userData)->HasError())
        return eOpFailed;
    return eOpDone;
}

} // namespace

// The search asks for the map on every lookup: the handle is kept, and found again only when its
// record left the cache's buckets (a flush, or a cache of another engine run). A map the search list
// does not hold is marked failed at once, without a load.
const Handle<LanguageLookupMap>& LanguageLookupMap::GetLookupMap() {
    Handle<LanguageLookupMap>& map = KeptMap();
    if (!InCacheBucket(map.GetHandleObjectInfo())) {
        map.Clear();
        // Without an object cache the handle stays cleared and is returned empty, so the next call
        // tries again.
        if (ObjectCache::Get())
            map.SetObject(String(kResourceName));
        // Asked first, so that a game without a map never tries to open one.
        HandleObjectInfo* info = map.GetHandleObjectInfo();
        if (info && !info->GetObject() && !info->HasFlag(HandleObjectInfo::eLoadFailed))
            info->CheckExists();
    }
    return map;
}

void LanguageLookupMap::ForgetLookupMap() { KeptMap().Clear(); }

// With ranges 100 to 199 for A and 150 to 160 for B, id 155 gives A if A is loaded, else B whether
// loaded or not. An unloaded single-id match found later replaces that unloaded answer.
Handle<Dlg> LanguageLookupMap::FindDlg(uint32_t id) const {
    Handle<Dlg> result;
    for (const DlgIDSet& set : mIDSets) {
        // Both ends belong to the range; one whose min exceeds its max matches nothing.
        if (set.mIDRange.min <= id && id <= set.mIDRange.max) {
            result = set.mhDlg;
            if (result.IsLoaded())
                return result;
        }
    }
    // Reached also when a range matched but its dialog was not loaded.
    for (const DlgIDSet& set : mIDSets) {
        if (set.mAdditionalIDs.find(id) != set.mAdditionalIDs.end()) {
            result = set.mhDlg;
            if (result.IsLoaded())
                return result;
        }
    }
    return result;
}

std::vector<uint8_t> LanguageLookupMap::WriteFileBytes() {
    return WriteObjectStreamBytes(this, ::GetTypeDescription<LanguageLookupMap>(), &SerializeLookupMap);
}

bool LanguageLookupMap::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    // Emptied first, so old sets cannot mix with those read.
    mIDSets.ClearElements();
    const bool ok =
        ReadObjectStreamBytes(this, ::GetTypeDescription<LanguageLookupMap>(), &SerializeLookupMap, data, size, name);
    // A stream can fail halfway; the sets read until then are dropped.
    if (!ok)
        mIDSets.ClearElements();
    return ok;
}

// ---- Descriptions --------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<TRange<uint32_t>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TRange<uint32_t>> builder(sDescription, kTypeNoSizeBlock);
    static MemberDescription sMin, sMax;
    QV_META_MEMBER(builder, sMin, TRange<uint32_t>, min);
    QV_META_MEMBER(builder, sMax, TRange<uint32_t>, max);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LanguageLookupMap::DlgIDSet>::Get() {
    using Set = LanguageLookupMap::DlgIDSet;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Set> builder(sDescription);
    static MemberDescription sRange, sIDs, sDlg;
    QV_META_MEMBER(builder, sRange, Set, mIDRange);
    QV_META_MEMBER(builder, sIDs, Set, mAdditionalIDs);
    QV_META_MEMBER(builder, sDlg, Set, mhDlg);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LanguageLookupMap>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageLookupMap> builder(sDescription);
    builder.SetExtension(LanguageLookupMap::kExtension);
    static MemberDescription sSets;
    // The sets are the only described member, so they are the map's whole stored content.
    QV_META_MEMBER(builder, sSets, LanguageLookupMap, mIDSets);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeLookupMap);
    return builder.Get();
}
