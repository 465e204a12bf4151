// The ".chore" reader and writer: Chore's members, then its resource records (each with an optional
// embedded object), then its agent records; and the dependency list.
//
// Reading never trusts the bytes: record counts are bounded by the bytes left, embedded objects are
// made only through registered types whose declared type is the concrete type or one of its bases
// and nest at most 8 deep, and a dependency list must be a DCArray<String>. A refused chore is left
// empty, the stream's error flag is set and one level-0 "Cache" line names the file and the cause:
// a reader inside it that names its own cause (the control animation's, a property set's) marks
// the stream reported, and its line stands for the chore's.
#include "chore/Chore.h"

#include "meta/ObjectStreamBytes.h"
#include "core/ConsoleGuards.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>

namespace {

void Fail(MetaStream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Fail(MetaStream& stream, const char* format, ...) {
    char cause[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(cause, sizeof(cause), format, arguments);
    va_end(arguments);
    const String& name = stream.GetName();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "chore \"%s\": %s", name.empty() ? "?" : name.c_str(),
                  cause);
    stream.SetReportedError();
}

int32_t SerializeSymbol(MetaStream& stream, Symbol& symbol) {
    return PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
}

int32_t SerializeObject(MetaStream& stream, void* object, TypeDescription* type) {
    MetaOperation serialize = type->GetOperation(eMetaOpSerialize);
    if (!serialize)
        serialize = &TypeRegistry::DefaultSerialize;
    return serialize(object, type, nullptr, &stream);
}

// Names being loaded as dependencies anywhere in the process (chores that name each other).
std::set<String>& NamesBeingLoaded() {
    static std::set<String> sNames;
    return sNames;
}

// Embedded objects may be chores with embedded objects of their own; deeper nesting than this is
// refused rather than followed down the stack.
constexpr int32_t kMaxEmbeddingDepth = 8;
int32_t gEmbeddingDepth = 0;

// Smallest stored sizes of the records, for bounding their counts by the bytes left.
constexpr uint32_t kMinResourceBytes = 16; // version, length, priority, flags
constexpr uint32_t kMinAgentBytes = 8;     // flags, resource count

// ---- Embedded objects ---------------------------------------------------------------------------

bool ReadEmbeddedObject(ChoreResource& resource, MetaStream& stream) {
    Symbol concreteName;
    Symbol declaredName;
    if (resource.mVersion == 0) {
        String concreteText;
        String declaredText;
        stream.SerializeString(concreteText);
        stream.SerializeString(declaredText);
        concreteName = Symbol(concreteText.c_str());
        declaredName = Symbol(declaredText.c_str());
    } else {
        SerializeSymbol(stream, concreteName);
        SerializeSymbol(stream, declaredName);
    }
    if (stream.HasError()) {
        Fail(stream, "resource \"%s\": embedded object header is cut short", resource.mResName.c_str());
        return false;
    }
    TypeDescription* concrete = FindTypeDescription(concreteName);
    TypeDescription* declared = FindTypeDescription(declaredName);
    if (!concrete || !declared) {
        Fail(stream, "resource \"%s\": embedded object of an unknown type", resource.mResName.c_str());
        return false;
    }
    if (concrete != declared && !concrete->IsDerivedFrom(declared)) {
        Fail(stream, "resource \"%s\": embedded %s is not a %s", resource.mResName.c_str(),
             concrete->GetTypeName().c_str(), declared->GetTypeName().c_str());
        return false;
    }
    void* object = concrete->New();
    if (!object) {
        Fail(stream, "resource \"%s\": type %s cannot make an embedded object", resource.mResName.c_str(),
             concrete->GetTypeName().c_str());
        return false;
    }
    if (gEmbeddingDepth >= kMaxEmbeddingDepth) {
        concrete->Delete(object);
        Fail(stream, "resource \"%s\": embedded objects nest deeper than %d", resource.mResName.c_str(),
             kMaxEmbeddingDepth);
        return false;
    }
    ++gEmbeddingDepth;
    SerializeObject(stream, object, concrete);
    --gEmbeddingDepth;
    void* part = concrete == declared ? object : concrete->CastToBase(object, declared);
    HandleObjectInfo* record =
        stream.HasError() || !part ? nullptr : HandleObjectInfo::Create(resource.mResName, declared, part);
    if (!record) {
        concrete->Delete(object);
        if (!stream.IsErrorReported())
            Fail(stream, "resource \"%s\": embedded %s is damaged", resource.mResName.c_str(),
                 concrete->GetTypeName().c_str());
        return false;
    }
    record->SetNonPurgable(true);
    record->mFlags |= HandleObjectInfo::eLoaded;
    resource.SetEmbeddedObject(object, concrete, record);
    return true;
}

void WriteEmbeddedObject(ChoreResource& resource, MetaStream& stream) {
    void* object = resource.GetEmbeddedObject();
    TypeDescription* concrete = resource.GetEmbeddedType();
    if (!object) {
        object = resource.mhObject.GetHandleObjectPointer();
        concrete = resource.mhObject.GetTypeDescription();
        TypeDescription::CastToConcrete(object, concrete);
    }
    Symbol concreteName = concrete->mNameSymbol;
    Symbol declaredName =
        resource.mhObject.GetTypeDescription() ? resource.mhObject.GetTypeDescription()->mNameSymbol : concreteName;
    SerializeSymbol(stream, concreteName);
    SerializeSymbol(stream, declaredName);
    SerializeObject(stream, object, concrete);
}

} // namespace

// ---- DependencyLoader<true> ---------------------------------------------------------------------

void DependencyLoader<true>::Clear() {
    delete mpResNames;
    mpResNames = nullptr;
}

void DependencyLoader<true>::SetNames(const DCArray<String>& names) {
    auto* list = new DCArray<String>();
    for (const String& name : names)
        list->Add(name);
    Clear();
    mpResNames = list;
}

void DependencyLoader<true>::LoadResources() const {
    ObjectCache* cache = ObjectCache::Get();
    if (!mpResNames || !cache)
        return;
    std::set<String>& loading = NamesBeingLoaded();
    for (const String& name : *mpResNames) {
        if (name.empty() || !loading.insert(name).second)
            continue;
        HandleObjectInfo* info = cache->GetObjectInfo(name, FindTypeDescriptionByExtension(name.GetExtension()));
        if (info && !cache->IsEmptyInfo(info)) {
            HandleBase hold(info);
            info->LoadObject(String());
        }
        loading.erase(name);
    }
}

int32_t DependencyLoader<true>::MetaClear(void* object, TypeDescription*, MemberDescription*, void*) {
    static_cast<DependencyLoader*>(object)->Clear();
    return eOpDone;
}

int32_t DependencyLoader<true>::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& loader = *static_cast<DependencyLoader*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    TypeDescription* listType = GetTypeDescription<DCArray<String>>();
    if (stream.IsWriting()) {
        uint8_t marker = loader.mpResNames ? '1' : '0';
        stream.SerializeBytes(&marker, 1);
        if (loader.mpResNames) {
            Symbol typeName = listType->mNameSymbol;
            SerializeSymbol(stream, typeName);
            SerializeObject(stream, loader.mpResNames, listType);
        }
        return eOpDone;
    }
    uint8_t word[4] = {};
    stream.SerializeBytes(word, 1);
    bool present = word[0] == '1';
    if (word[0] != '1' && word[0] != '0') {
        stream.SerializeBytes(word + 1, 3);
        present = word[0] || word[1] || word[2] || word[3];
    }
    if (stream.HasError()) {
        Fail(stream, "dependency list is cut short");
        return eOpFailed;
    }
    loader.Clear();
    if (!present)
        return eOpDone;
    Symbol typeName;
    SerializeSymbol(stream, typeName);
    if (stream.HasError() || typeName != listType->mNameSymbol) {
        Fail(stream, "dependency list is not a DCArray<String>");
        return eOpFailed;
    }
    auto* list = new DCArray<String>();
    SerializeObject(stream, list, listType);
    if (stream.HasError()) {
        delete list;
        Fail(stream, "dependency list is damaged");
        return eOpFailed;
    }
    loader.mpResNames = list;
    loader.LoadResources();
    return eOpDone;
}

// ---- ChoreResource ------------------------------------------------------------------------------

int32_t ChoreResource::MetaSerialize(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    auto& resource = *static_cast<ChoreResource*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    TypeDescription* description = ::GetTypeDescription<ChoreResource>();
    if (stream.IsWriting()) {
        resource.mVersion = 1;
        // The animation reader names an unnamed animation after the file it reads, which for a control
        // animation would be the chore's: an unnamed one takes the resource's name first, so a chore
        // reads back as written.
        if (resource.mControlAnimation.mName.IsEmpty())
            resource.mControlAnimation.mName =
                Symbol(resource.mResName.empty() ? "control" : resource.mResName.c_str());
        const bool embedded = resource.mbEmbedded;
        // The private record's own object first: through the handle, a record the cache does not
        // know may answer nothing once a cache exists.
        const bool writeObject = embedded && (resource.GetEmbeddedObject() != nullptr ||
                                              resource.mhObject.GetHandleObjectPointer() != nullptr);
        resource.mbEmbedded = writeObject;
        TypeRegistry::DefaultSerialize(object, description, member, userData);
        resource.mbEmbedded = embedded;
        if (writeObject)
            WriteEmbeddedObject(resource, stream);
        return eOpDone;
    }

    resource.ReleaseObject();
    resource.mhObject.Clear();
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (stream.HasError())
        return eOpFailed;
    if (resource.mbEmbedded && !ReadEmbeddedObject(resource, stream))
        return eOpFailed;
    if (resource.mbIsAgentResource) {
        resource.ReleaseObject();
        resource.mhObject.Clear();
    } else if (!resource.mbEmbedded && !resource.mResName.empty()) {
        // A stored name the cache does not take (a record of no cache resource is written back as
        // no name) counts as none, so the resource binds by its own name either way.
        const HandleObjectInfo* info = resource.mhObject.GetHandleObjectInfo();
        if (!info || !info->HasFlag(HandleObjectInfo::eCacheResource)) {
            resource.mhObject.Clear();
            resource.mhObject.SetObject(resource.mResName,
                                        FindTypeDescriptionByExtension(resource.mResName.GetExtension()));
        }
    }
    return eOpDone;
}

// ---- Chore --------------------------------------------------------------------------------------

namespace {

bool IsLength(float seconds) { return std::isfinite(seconds) && seconds >= 0.0f; }

// The chore's clock runs over these: every time a number, no length below 0 (large lengths are the
// file's business). A fault fails the stream with a line naming the field.
void CheckTimes(Chore& chore, MetaStream& stream) {
    if (!IsLength(chore.mLength)) {
        Fail(stream, "its length %g is not a length", double(chore.mLength));
        return;
    }
    for (int32_t i = 0; i < chore.GetNumResources(); ++i) {
        const ChoreResource& resource = *chore.GetResource(i);
        if (!IsLength(resource.mResLength)) {
            Fail(stream, "resource %d has a length %g that is not a length", i, double(resource.mResLength));
            return;
        }
        for (int32_t b = 0; b < resource.mBlocks.GetSize(); ++b) {
            const ChoreResource::Block& block = resource.mBlocks[b];
            if (!std::isfinite(block.mStartTime) || !std::isfinite(block.mEndTime) || !std::isfinite(block.mScale)) {
                Fail(stream, "resource %d block %d has a time or scale that is not finite", i, b);
                return;
            }
        }
    }
}

// The members, then the records; on failure the chore is emptied and one line names the cause.
int32_t ReadChore(Chore& chore, MetaStream& stream, MemberDescription* member) {
    TypeDescription* description = GetChoreDescription();
    TypeDescription* resourceType = ::GetTypeDescription<ChoreResource>();
    TypeDescription* agentType = ::GetTypeDescription<ChoreAgent>();
    void* object = &chore;
    void* userData = &stream;
    chore.DeleteRecords();
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    const int32_t resources = chore.mNumResources;
    const int32_t agents = chore.mNumAgents;
    if (!stream.HasError()) {
        const uint64_t left = stream.GetBytesLeft();
        if (resources < 0 || agents < 0 ||
            uint64_t(resources) * kMinResourceBytes + uint64_t(agents) * kMinAgentBytes > left)
            Fail(stream, "%d resources and %d agents cannot fit the %llu bytes left", resources, agents,
                 static_cast<unsigned long long>(left));
    }
    for (int32_t i = 0; i < resources && !stream.HasError(); ++i) {
        ChoreResource* resource = new ChoreResource();
        if (chore.AppendResource(resource) < 0)
            stream.SetError();
        else if (ChoreResource::MetaSerialize(resource, resourceType, nullptr, userData) == eOpFailed &&
                 !stream.IsErrorReported())
            Fail(stream, "resource %d is damaged", i);
    }
    for (int32_t i = 0; i < agents && !stream.HasError(); ++i) {
        ChoreAgent* agent = new ChoreAgent();
        if (chore.AppendAgent(agent) < 0)
            stream.SetError();
        else
            TypeRegistry::DefaultSerialize(agent, agentType, nullptr, userData);
    }
    if (!stream.HasError())
        CheckTimes(chore, stream);
    if (stream.HasError()) {
        if (!stream.IsErrorReported())
            Fail(stream, "the stream is damaged");
        chore.DeleteRecords();
        return eOpFailed;
    }
    chore.DropBadResourceIndices(stream.GetName());
    return eOpDone;
}

} // namespace

int32_t Chore::MetaSerialize(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    auto& chore = *static_cast<Chore*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    TypeDescription* description = GetChoreDescription();
    TypeDescription* resourceType = ::GetTypeDescription<ChoreResource>();
    TypeDescription* agentType = ::GetTypeDescription<ChoreAgent>();
    if (stream.IsWriting()) {
        chore.mNumResources = chore.GetNumResources();
        chore.mNumAgents = chore.GetNumAgents();
        TypeRegistry::DefaultSerialize(object, description, member, userData);
        for (int32_t i = 0; i < chore.GetNumResources(); ++i)
            ChoreResource::MetaSerialize(chore.GetResource(i), resourceType, nullptr, userData);
        for (int32_t i = 0; i < chore.GetNumAgents(); ++i)
            TypeRegistry::DefaultSerialize(chore.GetAgent(i), agentType, nullptr, userData);
        return eOpDone;
    }
    return ReadChore(chore, stream, member);
}

void Chore::DropBadResourceIndices(const String& fileName) {
    for (int32_t a = 0; a < GetNumAgents(); ++a) {
        DCArray<int32_t>& indices = mAgents[a]->mResources;
        for (int32_t i = indices.GetSize() - 1; i >= 0; --i) {
            if (indices[i] >= 0 && indices[i] < GetNumResources())
                continue;
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryCache,
                          "chore \"%s\": agent \"%s\" names resource %d of %d; dropped",
                          fileName.empty() ? "?" : fileName.c_str(), mAgents[a]->mAgentName.c_str(), indices[i],
                          GetNumResources());
            indices.RemoveElement(i);
        }
    }
}

std::vector<uint8_t> Chore::WriteFileBytes() {
    return WriteObjectStreamBytes(this, GetChoreDescription(), &MetaSerialize);
}

bool Chore::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    DeleteRecords();
    const bool ok = ReadObjectStreamBytes(this, GetChoreDescription(), &MetaSerialize, data, size, name);
    if (!ok)
        DeleteRecords();
    return ok;
}
