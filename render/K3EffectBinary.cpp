/*
 * Reads and writes effect binaries and hands out their effects by variance mask. Reading goes from
 * MetaSerialize through ReadBody to ReadRecord, which turns a record into an effect and then
 * deletes the record, or keeps it for ReadWithRecords. GetEffect falls back to FindOrMakeEffect
 * when the cache has no entry. The effect list owns the effects and the cache only points into it,
 * so both are emptied together. Releasing device objects drops the effects, and a later request
 * rebuilds them from kept records or by reading the file again.
 */
#include "render/K3EffectBinary.h"

#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/EffectManager.h"
#include "render/K3Effect.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cinttypes>

namespace {

// The least a record takes in a file: its size block word and its type Symbol.
constexpr uint32_t kMinRecordBytes = 12;

// One call serves both directions: the stream's mode decides whether the symbol is read or
// written.
void SerializeSymbol(MetaStream& stream, Symbol& symbol) {
    PerformMetaOperation(&symbol, ::GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
}

// The description of a record type this build can make, or null after a "skipped" line.
TypeDescription* FindRecordType(MetaStream& stream, int32_t index, const Symbol& typeSymbol) {
    TypeDescription* base = ::GetTypeDescription<K3EffectBinaryData>();
    ::GetTypeDescription<K3EffectBinaryDataCg_GL>(); // known by Symbol before any is read
    TypeDescription* type = FindTypeDescription(typeSymbol);
    const char* problem = nullptr;
    // The checks run in this order because each needs the one before: a null type cannot be asked
    // for its base, and only a record type is worth asking for its functions. The base itself is
    // refused by name, and an abstract record type by its lack of mpNew or mpDelete.
    if (!type)
        problem = "has no type description";
    else if (type == base || !type->IsDerivedFrom(base))
        problem = "is not an effect record type";
    else if (!type->mpFunctions || !type->mpFunctions->mpNew || !type->mpFunctions->mpDelete)
        problem = "cannot be made";
    if (!problem)
        return type;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                  "effect binary \"%s\": record %d of type %016" PRIx64 " %s; skipped", stream.GetName().c_str(), index,
                  typeSymbol.mCrc64, problem);
    return nullptr;
}

} // namespace

K3Effect* K3EffectBinaryData::CreateEffect(K3EffectBinary*) { return nullptr; }

TypeDescription* K3EffectBinaryData::GetTypeDescription() const { return ::GetTypeDescription<K3EffectBinaryData>(); }

TypeDescription* K3EffectBinaryDataCg::GetTypeDescription() const {
    return ::GetTypeDescription<K3EffectBinaryDataCg>();
}

K3EffectBinaryDataCg::Pass::Pass()
    : mStateBlock(K3RenderStateBlock::GetDefault()), mStateMask(K3RenderStateBlock::GetDefault()) {}

// ReadRecord compares this platform number before it builds an effect.
K3EffectBinaryDataCg_GL::K3EffectBinaryDataCg_GL() { mPlatform = kEffectPlatformThisBuild; }

TypeDescription* K3EffectBinaryDataCg_GL::GetTypeDescription() const {
    return ::GetTypeDescription<K3EffectBinaryDataCg_GL>();
}

K3EffectBinary::K3EffectBinary() = default;

K3EffectBinary::K3EffectBinary(int32_t type, uint32_t features, int32_t technique)
    : mVersion(1), mEffectType(type), mEffectFeatures(features), mEffectTechnique(technique) {}

K3EffectBinary::~K3EffectBinary() {
    // Each record is unlinked before it is deleted, so the list never holds a freed node.
    while (K3EffectBinaryData* record = mRecords.GetFirst()) {
        mRecords.Remove(record);
        delete record;
    }
    DeleteEffects();
    mpOwnerInfo = nullptr;
}

void K3EffectBinary::DeleteEffects() {
    // The cache goes first because its pointers are not owned. Several masks may lead to one
    // effect, so deletion walks the list, where each effect stands once.
    mEffectCache.clear();
    while (K3Effect* effect = mEffects.GetFirst()) {
        mEffects.Remove(effect);
        delete effect;
    }
}

void K3EffectBinary::AddRecord(K3EffectBinaryData* record) {
    if (record)
        mRecords.PushBack(record);
}

void K3EffectBinary::SetOwnerInfo(const HandleBase& handle) { mpOwnerInfo = handle.GetHandleObjectInfo(); }

void K3EffectBinary::AdoptEffect(K3Effect* effect, uint32_t variance) {
    effect->Initialize();
    mEffects.PushBack(effect);
    // If two records read from a file carry the same variance, the later one takes the cache
    // entry; the earlier effect stays in mEffects until DeleteEffects.
    mEffectCache[variance] = effect;
}

// Cache by requested mask, then by normalised mask, then the manager (fixed function), then the
// first record serving the normalised mask.
K3Effect* K3EffectBinary::FindOrMakeEffect(uint32_t variance) {
    // Must come before the lookups: the reload refills the cache and may read new values into the
    // type, features and technique used below.
    if (mbReloadPending)
        ReloadFromOwner();
    auto hit = mEffectCache.find(variance);
    if (hit != mEffectCache.end())
        return hit->second;
    // Local copies, so normalising alters neither the binary's own features nor the requested
    // mask, which is still needed as a cache key.
    uint32_t features = mEffectFeatures;
    uint32_t normalised = variance;
    EffectManager::NormalizeFeatures(mEffectType, mEffectTechnique, features, normalised);
    hit = mEffectCache.find(normalised);
    if (hit != mEffectCache.end()) {
        // Stores an alias. If mask 5 normalises to 1 and 1 is cached, 5 now leads to the same
        // effect, and the next request for 5 is answered inline by GetEffect.
        mEffectCache[variance] = hit->second;
        return hit->second;
    }
    K3Effect* effect = EffectManager::CreateEffect(mEffectType, mEffectTechnique, features, normalised);
    if (!effect) {
        // The match is exact equality with the normalised mask, not a test for shared bits. A
        // binary read without keeping records has an empty list here and answers null.
        K3EffectBinaryData* record = mRecords.GetFirst();
        while (record && record->mVariance != normalised)
            record = RecordList::GetNext(record);
        if (!record)
            return nullptr;
        AddVideoMemorySize(record->GetDataSize());
        effect = record->CreateEffect(this);
        if (!effect)
            return nullptr;
    }
    AdoptEffect(effect, variance);
    return effect;
}

void K3EffectBinary::PreloadEffect(uint32_t variance) {
    // Goes through GetEffect, so it can also trigger a pending reload.
    if (K3Effect* effect = GetEffect(variance))
        effect->PrepareAllPasses();
}

// A loaded binary cannot be replaced from inside its own release (the caller may be walking the
// resource list): it reads its file again on the next GetEffect instead.
void K3EffectBinary::ReleaseDeviceObjects() {
    if (!mpOwnerInfo)
        return;
    DeleteEffects();
    SetVideoMemorySize(0);
    // With records in memory FindOrMakeEffect can build the effects again, so the file is needed
    // only when there are none.
    if (mRecords.IsEmpty() && !mpOwnerInfo->GetObjectName().empty())
        mbReloadPending = true;
}

void K3EffectBinary::ReloadFromOwner() {
    // Cleared before anything can fail, so a missing or damaged file is tried once per release and
    // not on every draw.
    mbReloadPending = false;
    const String name = mpOwnerInfo ? mpOwnerInfo->GetObjectName() : String();
    MetaStream stream;
    QV_GUARD_VOID_CAT(!name.empty() && stream.Open(name, MetaStream::eModeRead), kConsoleLevelError,
                      kConsoleCategoryRender, "effect binary \"%s\": cannot be read again", name.c_str());
    const bool ok = ReadBody(stream);
    stream.Close();
    // Records ahead of the damage may already have become effects, so these are dropped too and no
    // partial set stays in use.
    if (!ok || stream.HasError()) {
        DeleteEffects();
        SetVideoMemorySize(0);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": reading it again failed",
                      name.c_str());
    }
}

bool K3EffectBinary::ReadBody(MetaStream& stream, bool keepRecords) {
    DeleteEffects();
    TypeRegistry::DefaultSerialize(this, ::GetTypeDescription<K3EffectBinary>(), nullptr, &stream);
    if (stream.HasError())
        return false;
    // Effects index the type tables by this number.
    if (!EffectManager::IsValidType(mEffectType)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": effect type %d is unknown",
                      stream.GetName().c_str(), mEffectType);
        stream.SetError();
        return false;
    }
    uint32_t count = 0;
    stream.SerializeUInt32(count);
    // Bounds the count before the loop trusts it: with 30 bytes left, 30 / 12 allows at most 2
    // records, so a count of 3 is refused.
    if (stream.HasError() || count > stream.GetBytesLeft() / kMinRecordBytes) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": %u records do not fit",
                      stream.GetName().c_str(), count);
        stream.SetError();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadRecord(stream, int32_t(i), keepRecords))
            return false;
    }
    // Bytes no record describes: the records read, but the file is not what its writer made.
    if (const uint32_t left = stream.HasError() ? 0 : stream.GetBytesLeft())
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender,
                      "effect binary \"%s\": %u bytes after the last of its %u records are not read",
                      stream.GetName().c_str(), left, count);
    return !stream.HasError();
}

// One record inside its size block. A record of a type this build cannot make is skipped by the
// block; a damaged stream, or a record read past its block's end, fails.
bool K3EffectBinary::ReadRecord(MetaStream& stream, int32_t index, bool keepRecords) {
    stream.BeginBlock();
    Symbol typeSymbol;
    SerializeSymbol(stream, typeSymbol);
    TypeDescription* type = stream.HasError() ? nullptr : FindRecordType(stream, index, typeSymbol);
    void* object = type ? type->New() : nullptr;
    // New answers the address of the concrete object, so the base pointer comes from CastToBase.
    // The original address is kept because Delete needs it.
    auto* record =
        object ? static_cast<K3EffectBinaryData*>(type->CastToBase(object, ::GetTypeDescription<K3EffectBinaryData>()))
               : nullptr;
    uint32_t readEnd = 0;
    if (record) {
        PerformMetaOperation(record->GetSerializeObject(), record->GetTypeDescription(), nullptr, eMetaOpSerialize,
                             &stream);
        readEnd = stream.GetPosition();
    }
    // Runs even when no record was made; this is what steps over the content of a skipped type.
    stream.EndBlock();
    // EndBlock leaves the stream at the block's end. If that is 100 and the reader stopped at 108,
    // it consumed bytes of the next record.
    if (record && !stream.HasError() && readEnd > stream.GetPosition()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": record %d ends past its block",
                      stream.GetName().c_str(), index);
        stream.SetError();
    }
    if (record && !stream.HasError()) {
        if (keepRecords) {
            mRecords.PushBack(record); // the records' destructor is virtual
            // The list owns the record now; clearing the pointer keeps the Delete below from
            // freeing it.
            object = nullptr;
        } else if (record->mPlatform == kEffectPlatformThisBuild) {
            AddVideoMemorySize(record->GetDataSize());
            if (K3Effect* effect = record->CreateEffect(this))
                AdoptEffect(effect, record->mVariance);
        }
    }
    // Also reached after an effect was built, so an effect must not keep pointers into its record.
    if (object)
        type->Delete(object);
    return !stream.HasError();
}

void K3EffectBinary::WriteBody(MetaStream& stream) {
    // A hash of 0 counts as tables not prepared yet. The hash must be in mStateCrc before the
    // members are serialised.
    if (EffectManager::mLayoutHash == 0)
        EffectManager::PrepareTables();
    mStateCrc = EffectManager::mLayoutHash;
    TypeRegistry::DefaultSerialize(this, ::GetTypeDescription<K3EffectBinary>(), nullptr, &stream);
    uint32_t count = uint32_t(mRecords.GetCount());
    stream.SerializeUInt32(count);
    for (K3EffectBinaryData* record = mRecords.GetFirst(); record; record = RecordList::GetNext(record)) {
        TypeDescription* type = record->GetTypeDescription();
        stream.BeginBlock();
        // A copy, because SerializeSymbol takes a changeable reference and the description's own
        // name must stay untouched.
        Symbol typeSymbol = type->mNameSymbol;
        SerializeSymbol(stream, typeSymbol);
        PerformMetaOperation(record->GetSerializeObject(), type, nullptr, eMetaOpSerialize, &stream);
        stream.EndBlock();
    }
}

int32_t K3EffectBinary::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& binary = *static_cast<K3EffectBinary*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        binary.WriteBody(stream);
        return stream.HasError() ? eOpFailed : eOpDone;
    }
    if (binary.ReadBody(stream))
        return eOpDone;
    // The loader deletes a binary whose stream ends with the error flag, effects and all.
    stream.SetError();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": damaged",
                  stream.GetName().c_str());
    return eOpFailed;
}

bool K3EffectBinary::ReadWithRecords(MetaStream& stream) {
    // Old records go first because reading appends; otherwise a second read would leave both sets
    // in the list.
    while (K3EffectBinaryData* record = mRecords.GetFirst()) {
        mRecords.Remove(record);
        delete record;
    }
    if (ReadBody(stream, true))
        return true;
    stream.SetError();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect binary \"%s\": damaged",
                  stream.GetName().c_str());
    return false;
}

int32_t K3EffectBinary::MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& binary = *static_cast<K3EffectBinary*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    binary.mpOwnerInfo = info;
    // Sizes are reported only once some video memory has been counted. A null info just clears the
    // owner, after which ReleaseDeviceObjects does nothing.
    if (info && binary.GetVideoMemorySize() != 0) {
        info->SetMemoryUsage(uint32_t(sizeof(K3EffectBinary)));
        info->SetVideoMemoryUsage(uint32_t(binary.GetVideoMemorySize()));
    }
    return eOpDone;
}
