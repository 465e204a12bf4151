#pragma once
// The resource behind one effect variant ("k3fxb"): effect type, normalised features and the
// technique (quality) it was built for. Its file holds one compiled record per variance mask and
// platform; reading turns every record of this platform into a live K3Effect at once, and the binary
// then hands out effects by per-draw variance mask through a cache.
//
// File body (a MetaStream): the five members ("mStateCrc", "mVersion", "mEffectType",
// "mEffectFeatures", "mEffectTechnique"), a raw u32 record count, then per record one size block
// holding the record type's Symbol and the record through that type's serialisation. Reading keeps
// no records (only a writer fills mRecords); a record whose type is unknown, not a record type or
// not constructible is skipped by its size block with a "Render" line; one whose reader goes past
// its block's end is damaged. A read that ends with the error flag fails the load: the loader
// deletes the half-built binary with its effects.
//
// Main thread only (effects own GL objects).
#include "core/BinaryBuffer.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "render/EffectParameters.h"
#include "render/K3RenderResource.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3VertexDeclaration.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class HandleObjectInfo;
class K3Effect;
class K3EffectBinary;
class MetaStream;

// One compiled record: the platform kind it was made for and the variance mask it serves. The base
// and K3EffectBinaryDataCg cannot be made through their descriptions.
class K3EffectBinaryData : public ListNode<K3EffectBinaryData, 0> {
public:
    virtual ~K3EffectBinaryData() = default;
    // The effect this record builds for the binary; null in the base.
    virtual K3Effect* CreateEffect(K3EffectBinary* binary);
    // Video memory the record's effect adds; 0 in every class.
    virtual int32_t GetDataSize() const { return 0; }
    // The description of the concrete record type and the object it serialises (inside record
    // members the global getter is ::GetTypeDescription<T>).
    virtual TypeDescription* GetTypeDescription() const;
    virtual void* GetSerializeObject() { return this; }

    int32_t mPlatform = 0;
    uint32_t mVariance = 0;

protected:
    K3EffectBinaryData() = default;
    K3EffectBinaryData(const K3EffectBinaryData&) = default;
    K3EffectBinaryData& operator=(const K3EffectBinaryData&) = default;
};

class K3EffectBinaryDataCg : public K3EffectBinaryData {
public:
    struct ParameterLocation {
        int32_t mParameter = 0;
        int32_t mLocation = 0;
    };
    struct ParameterOffsets {
        int32_t mParameter = 0;
        int32_t mArrayIndex = 0;
        int32_t mOffsetCount = 0;
        int32_t mFirstOffset = 0;
    };
    struct SamplerState {
        int32_t mParameter = 0;
        K3SamplerStateBlock mStateBlock;
        K3SamplerStateBlock mStateMask;
    };
    // One pass: GLSL text for each stage (explicit sizes, no terminator), the vertex streams it reads
    // (mVertexDecl.mStreamFlags bit i = stream kind i), the render state it sets (mStateBlock bits
    // under mStateMask), the parameters it reads and the interface kinds they come from.
    struct Pass {
        Pass();
        BinaryBuffer mVertexProgram;
        BinaryBuffer mFragmentProgram;
        K3VertexDeclaration mVertexDecl;
        DCArray<ParameterLocation> mVertexParameters;        // kept, not consulted
        DCArray<ParameterLocation> mFragmentParameters;      // kept, not consulted
        DCArray<ParameterOffsets> mFragmentParameterOffsets; // kept, not consulted
        K3RenderStateBlock mStateBlock;
        K3RenderStateBlock mStateMask;
        K3EffectParameters mParameters;
        DCArray<unsigned int> mFragmentOffsets; // kept, not consulted
        unsigned int mNeededInterface = 0;
    };

    TypeDescription* GetTypeDescription() const override;
    void* GetSerializeObject() override { return this; }

    DCArray<Pass> mPasses;
    DCArray<SamplerState> mSamplerState;
    K3EffectParameters mParameters; // what any pass reads

protected:
    K3EffectBinaryDataCg() = default;
    K3EffectBinaryDataCg(const K3EffectBinaryDataCg&) = default; // deep
    K3EffectBinaryDataCg& operator=(const K3EffectBinaryDataCg&) = default;
};

// The one record type this build reads: platform 7, GLSL ES 1.00 programs.
class K3EffectBinaryDataCg_GL : public K3EffectBinaryDataCg {
public:
    K3EffectBinaryDataCg_GL();
    K3EffectBinaryDataCg_GL(const K3EffectBinaryDataCg_GL&) = default;
    K3EffectBinaryDataCg_GL& operator=(const K3EffectBinaryDataCg_GL&) = default;

    // A K3CgEffect_GL with one pass record per pass, shaders sourced, nothing compiled yet.
    K3Effect* CreateEffect(K3EffectBinary* binary) override;
    TypeDescription* GetTypeDescription() const override;
    void* GetSerializeObject() override { return this; }
};

class K3EffectBinary : public K3RenderResource {
public:
    // Zero everything (the loader's constructor; mVersion stays 0 until read).
    K3EffectBinary();
    // A binary made in memory: mVersion 1, no records, no effects.
    K3EffectBinary(int32_t type, uint32_t features, int32_t technique);
    K3EffectBinary(const K3EffectBinary&) = delete;
    K3EffectBinary& operator=(const K3EffectBinary&) = delete;
    // Deletes the records and the effects; the owner info is forgotten (no count is held on it).
    ~K3EffectBinary() override;

    // The effect serving a variance mask, made on first request (see the cache rules in the source);
    // null when neither the manager nor a record serves it (nothing is cached then). Hits are
    // answered inline: every draw asks.
    K3Effect* GetEffect(uint32_t variance) {
        if (!mbReloadPending) {
            auto hit = mEffectCache.find(variance);
            if (hit != mEffectCache.end())
                return hit->second;
        }
        return FindOrMakeEffect(variance);
    }
    // GetEffect, then the effect's PrepareAllPasses.
    void PreloadEffect(uint32_t variance);
    void SetOwnerInfo(const HandleBase& handle);
    HandleObjectInfo* GetOwnerInfo() const { return mpOwnerInfo; }
    // Drops the effects and their video memory; a named binary without records reads its file again
    // at the next GetEffect. A binary without an owner does nothing. The binary itself survives (the
    // caller may be walking the resource list).
    void ReleaseDeviceObjects() override;

    // Takes ownership; the record is appended. Writers fill records this way.
    void AddRecord(K3EffectBinaryData* record);
    int32_t GetRecordCount() const { return mRecords.GetCount(); }
    K3EffectBinaryData* GetFirstRecord() const { return mRecords.GetFirst(); }
    static K3EffectBinaryData* GetNextRecord(K3EffectBinaryData* record) { return RecordList::GetNext(record); }
    int32_t GetEffectCount() const { return mEffects.GetCount(); }
    K3Effect* GetFirstEffect() const { return mEffects.GetFirst(); }
    int32_t GetCachedEffectCount() const { return int32_t(mEffectCache.size()); }

    // eMetaOpSerialize: reading builds the effects of this platform's records; writing stamps mStateCrc
    // with the layout hash first. eMetaOpSetHandleObjectInfo stores the owner info.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // Tools: reads a stream keeping every record (of any platform) and building no effects; false,
    // with the error flag, when the stream is damaged.
    bool ReadWithRecords(MetaStream& stream);

    static int32_t MetaSetHandleObjectInfo(void* object, TypeDescription* description, MemberDescription* member,
                                           void* userData);

    uint32_t mStateCrc = 0;
    int32_t mVersion = 0;
    int32_t mEffectType = 0;
    uint32_t mEffectFeatures = 0;
    int32_t mEffectTechnique = 0;

private:
    using RecordList = LinkedList<K3EffectBinaryData, 0>;
    using EffectList = LinkedList<K3Effect, 0>;

    K3Effect* FindOrMakeEffect(uint32_t variance);
    bool ReadBody(MetaStream& stream, bool keepRecords = false);
    void ReloadFromOwner();
    bool ReadRecord(MetaStream& stream, int32_t index, bool keepRecords);
    void WriteBody(MetaStream& stream);
    // Initialises the effect, appends it to mEffects and caches it under the variance.
    void AdoptEffect(K3Effect* effect, uint32_t variance);
    void DeleteEffects();

    RecordList mRecords;
    HandleObjectInfo* mpOwnerInfo = nullptr;
    EffectList mEffects;
    Map<unsigned int, K3Effect*> mEffectCache;
    bool mbReloadPending = false;
};

QV_TYPE_NAME(K3EffectBinary, "K3EffectBinary");
QV_TYPE_NAME(K3EffectBinaryData, "K3EffectBinaryData");
QV_TYPE_NAME(K3EffectBinaryDataCg, "K3EffectBinaryDataCg");
QV_TYPE_NAME(K3EffectBinaryDataCg_GL, "K3EffectBinaryDataCg_GL");
QV_TYPE_NAME(K3EffectBinaryDataCg::Pass, "K3EffectBinaryDataCg::Pass");
QV_TYPE_NAME(K3EffectBinaryDataCg::ParameterLocation, "K3EffectBinaryDataCg::ParameterLocation");
QV_TYPE_NAME(K3EffectBinaryDataCg::ParameterOffsets, "K3EffectBinaryDataCg::ParameterOffsets");
QV_TYPE_NAME(K3EffectBinaryDataCg::SamplerState, "K3EffectBinaryDataCg::SamplerState");
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinary);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryData);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg_GL);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg::Pass);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg::ParameterLocation);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg::ParameterOffsets);
QV_DECLARE_TYPE_DESCRIPTION(K3EffectBinaryDataCg::SamplerState);

// Gives the engine the descriptions of the effect binary and its records (the start-up entry
// "K3EffectBinaryDataCg_GL" included). Idempotent; called from the render folder's install.
void InstallEffectBinaryTypes();
