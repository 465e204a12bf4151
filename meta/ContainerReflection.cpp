/*
 * Operations that work on a container only through ContainerInterface, the count check shared by
 * the container readers, and two descriptions. The getter for ContainerInterface installs the four
 * file-local operations on one static description, which the container getters in the header name
 * as their base. The two text operations are instead called by per-container wrappers that first
 * convert the object pointer. ReadContainerCount runs before a reader reserves or adds elements,
 * and its bound depends on the flags of the element and key descriptions.
 */
#include "meta/ContainerReflection.h"

#include "core/CRC32.h"
#include "core/ConsoleGuards.h"
#include "meta/TypeDescription.h"

#include <algorithm>

namespace {

// eMetaOpScriptLock, eMetaOpScriptUnlock: the script side's reference needs nothing of a container.
int32_t ScriptLock(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }
int32_t ScriptUnlock(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

// eMetaOpCollectTyped: every element through its type's collect operation (or the default); answers 1.
int32_t CollectTyped(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // The void pointer must already address the ContainerInterface part of the object, since a
    // cast from void* adjusts nothing.
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    // The loop below visits an element before it asks for the next, so an empty container has to
    // leave here.
    if (container.GetSize() <= 0)
        return eOpDone;
    TypeDescription* element = container.GetContainerDataClassDescription();
    void* iterator = container.CreateIterator();
    do {
        // The answer is dropped, so an element that fails does not stop the rest.
        PerformMetaOperation(container.IteratorGetElement(iterator), element, nullptr, eMetaOpCollectTyped, userData);
    } while (container.IteratorNext(iterator));
    return eOpDone;
}

// eMetaOpStateChecksum: folds the first 4 bytes of each element (fewer for a smaller element) in iteration order.
int32_t StateChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    auto& data = *static_cast<MetaStateChecksumData*>(userData);
    if (container.GetSize() <= 0)
        return eOpDone;
    TypeDescription* element = container.GetContainerDataClassDescription();
    // A 12-byte element gives 4 bytes, a 1-byte element 1; without a description nothing is
    // folded.
    size_t bytes = element ? size_t(std::clamp(element->mSize, 0, 4)) : 0;
    void* iterator = container.CreateIterator();
    do {
        data.mCrc = CRC32(data.mCrc, container.IteratorGetElement(iterator), bytes);
    } while (container.IteratorNext(iterator));
    return eOpDone;
}

// A null description answers false, so its elements count as taking bytes in the stream.
bool WritesNoBytes(TypeDescription* description) {
    return description && (description->mFlags & kTypeNotSerialized) != 0;
}

} // namespace

int32_t ContainerInterface_SetFromString(void* object, TypeDescription*, MemberDescription*, void*) {
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    if (!container.IsKeyed())
        container.ClearElements();
    return eOpDone;
}

int32_t ContainerInterface_MetaToString(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

bool ReadContainerCount(MetaStream& stream, uint32_t& count, TypeDescription* elementDescription,
                        TypeDescription* keyDescription) {
    // A map entry is unbounded only if key and value both write nothing; a serialised key alone
    // ties the count to the bytes left.
    const bool unbounded = WritesNoBytes(elementDescription) && (!keyDescription || WritesNoBytes(keyDescription));
    if (!stream.SerializeCount(count, unbounded ? 0 : 1))
        return false;
    // For elements without bytes, 65536 passes and 65537 is refused.
    if (count <= kMaxUnserializedContainerCount || !unbounded)
        return true;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "stream \"%s\": container count %u exceeds %u",
                  stream.GetFullPath().c_str(), count, kMaxUnserializedContainerCount);
    stream.SetReportedError();
    // Cleared only after the report has printed it, so the refused count never reaches the caller.
    count = 0;
    return false;
}

TypeDescription* TypeDescriptionGetter<ContainerInterface>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ContainerInterface> builder(sDescription);
    // Static like the description they are installed in, so they outlive this call.
    static OperationNode sScriptLock, sScriptUnlock, sCollectTyped, sStateChecksum;
    builder.InstallOperation(sScriptLock, eMetaOpScriptLock, &ScriptLock);
    builder.InstallOperation(sScriptUnlock, eMetaOpScriptUnlock, &ScriptUnlock);
    builder.InstallOperation(sCollectTyped, eMetaOpCollectTyped, &CollectTyped);
    builder.InstallOperation(sStateChecksum, eMetaOpStateChecksum, &StateChecksum);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Ptr<PtrBase>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // This flag makes WritesNoBytes true, so an array of Ptr elements falls under the fixed count
    // limit.
    TypeDescriptionBuilder<Ptr<PtrBase>> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(nullptr);
    return builder.Get();
}
