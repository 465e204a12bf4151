#pragma once
#include "core/TypeDescriptionFwd.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cstdint>

class MemberDescription;
class String;

// A counted reference to a resource record: one pointer to a HandleObjectInfo, or null. Copies move
// counts only (the new record's count is taken before the old one's is dropped, so assigning a
// handle to itself never lets the count touch 0); the record and the object cache decide when the
// object is loaded, unloaded and destroyed.
//
// Main thread only.
class HandleBase {
public:
    HandleBase() = default;
    HandleBase(const HandleBase& other) { CopyFrom(other); }
    explicit HandleBase(HandleObjectInfo* info) { SetObjectInfo(info); }
    HandleBase& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }
    ~HandleBase() { Clear(); }

    // Starts from null, then shares the other handle's record.
    void CopyFrom(const HandleBase& other);
    static HandleBase FromObjectInfo(HandleObjectInfo* info) { return HandleBase(info); }
    // Points at another record (null allowed): its count +1 first, then the old record's -1.
    void SetObjectInfo(HandleObjectInfo* info);
    void Assign(const HandleBase& other) { SetObjectInfo(other.mpHandleObjectInfo); }
    // Null again; answers the old record's new count (0 for a null handle).
    int32_t Clear();

    // The cache's record of that name and type (ObjectCache::GetObjectInfo); cleared when there
    // is no cache.
    void SetObject(const String& name, TypeDescription* type);

    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    bool IsNull() const { return mpHandleObjectInfo == nullptr; }
    // The record's name; the shared empty String for a null handle.
    const String& GetObjectName() const;
    // The record's type; null for a null handle.
    TypeDescription* GetTypeDescription() const;

    // The dereference: null for a null handle; otherwise stamps the last-used frame and answers
    // the object, loading it first when the record asks for a load (null when that fails).
    void* GetHandleObjectPointer() const {
        return mpHandleObjectInfo ? mpHandleObjectInfo->GetObjectPointer() : nullptr;
    }
    // The same, also stamping the cache generation (the renderer's textures): the object is not
    // evicted until the generation moves on.
    void* GetHandleObjectPointerProtected() const {
        return mpHandleObjectInfo ? mpHandleObjectInfo->GetObjectPointerProtected() : nullptr;
    }
    bool HasObject() const { return GetHandleObjectPointer() != nullptr; }
    // Never starts a load: false for null and failed records; a cache resource's eLoaded bit;
    // true otherwise.
    bool IsLoaded() const;
    // Null equals only null; records that both hold objects compare the objects; otherwise the
    // records are compared.
    bool Equals(const HandleBase& other) const;
    // HandleObjectInfo::Save of the record; false for a null handle.
    bool Save() const;

    // Operations of HandleBase's own description (Handle<T> descriptions reuse those that behave
    // alike). All answer 1 except eMetaOpLoadDependentResources, which answers 0 when the load fails.
    // eMetaOpSerialize: the name of a cache resource (else ""); reading a name points the handle at the cache
    // record for the type of its extension; an empty name leaves the handle as it was.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpConvertFrom: from another handle type, share its record; otherwise the default conversion.
    static int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpStateChecksum: continues the CRC-32 over the name's bytes (null handle: unchanged).
    static int32_t MetaCRC32(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpLoadDependentResources: loads the record, then runs the same operation of the object's type
    // under a lock.
    static int32_t MetaLoadDependentResources(void* object, TypeDescription* description, MemberDescription* member,
                                              void* userData);
    // eMetaOpGetObjectName: the name into the output String (nothing for a null handle).
    static int32_t MetaGetObjectName(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
    // eMetaOpEquivalence: HandleBase::Equals into MetaEquivalenceData.
    static int32_t MetaEquivalence(void* object, TypeDescription* description, MemberDescription* member,
                                   void* userData);
    // eMetaOpFromString: " (empty)" (leading blank) gives null; any other text is looked up by name.
    static int32_t MetaFromString(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);
    // eMetaOpReportHandles: PreloadAsync of the record with the float the user data points at (0 when null).
    static int32_t MetaPreloadAsync(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);

private:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// The text that stands for a null handle in from-text conversions.
inline constexpr const char* kHandleEmptyText = " (empty)";

QV_DECLARE_TYPE_DESCRIPTION(HandleBase);
