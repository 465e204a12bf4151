#pragma once
// Per-vertex sample arrays of vertex animations. A K3VertexSampleDataBase block holds `mNumVerts`
// elements of `mVertSize` bytes (three floats, 12 bytes, in vertex animation) in storage from its
// own allocator, and a reference count; it comes from the "K3VertexSampleDataBase" pool and goes
// back there when the count reaches 0. K3VertexBufferSample holds one counted pointer to such a
// block; copies share it, and writers take a private clone first (copy-on-write), so a change never
// reaches another holder.
//
// Blocks on the frame temporary allocator (the mixers' scratch) are valid only until the temporary
// mark they were made under is restored; when the temporary buffer cannot serve, a block falls back
// to the heap allocator. Reference counts are plain integers: main thread only.
#include "core/IK3Allocator.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstdint>

class MemberDescription;

struct K3VertexSampleDataBase {
    IK3Allocator* mpAllocator = nullptr;
    int32_t mRefCount = 0;
    int32_t mNumVerts = 0;
    int32_t mVertSize = 0;
    uint8_t* mpData = nullptr;

    // A new empty block on `allocator` with reference count 1; null when the pool is exhausted.
    static K3VertexSampleDataBase* Create(IK3Allocator* allocator, int32_t vertSize);
    // A new block (reference count 1) holding a copy of the source's elements through `allocator`
    // (the heap when that cannot serve); null when no block can be had.
    static K3VertexSampleDataBase* Clone(IK3Allocator* allocator, const K3VertexSampleDataBase& source);
    // Element i's address; null outside 0..mNumVerts-1.
    static void* GetElement(K3VertexSampleDataBase* block, int32_t i);
    static const void* GetElement(const K3VertexSampleDataBase* block, int32_t i);
    // Adds `change`; at 0 the storage goes back through the allocator and the block to its pool.
    static void ModifyRefCount(K3VertexSampleDataBase* block, int32_t change);
    // New zeroed storage of n elements, the common part copied, the old storage freed; nothing when
    // the count is already n. False, the block unchanged, for a negative n, a size past 2^31 - 1 or
    // a failed allocation.
    static bool Resize(K3VertexSampleDataBase* block, int32_t n);
    // With m the source's count (nothing for an empty or absent source): grows the block to m
    // elements when it holds fewer, then element i += source element i × x (AddScaled) or element i
    // moves toward source element i by x (Lerp), for i below m. 12-byte elements only.
    static void AddScaled(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* source, float x);
    static void Lerp(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* source, float x);
    // In one pass, what a copy of `from` then Lerp toward `to` by x gives (the same floats), when
    // both hold the same number of 12-byte elements; false, the block untouched, otherwise.
    static bool LerpBetween(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* from,
                            const K3VertexSampleDataBase* to, float x);
    // Every element with x² + y² + z² ≥ 1e-20 scaled to unit length; shorter ones stay.
    static void Normalize(K3VertexSampleDataBase* block);
    // The block's serialise operation: "mNumVerts", "mVertSize", then the raw element bytes. Reading
    // takes the elements only with mNumVerts ≥ 0, mVertSize 12 and the bytes present; any other
    // block fails the stream (eOpFailed) and keeps no elements.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
};

// Element kinds of the samples: one Vector3 per vertex each.
struct K3PositionSampleData {
    using Element = Vector3;
};
struct K3NormalSampleData {
    using Element = Vector3;
};

// The allocators blocks are made with: the engine heap and the frame temporary buffer.
IK3Allocator* GetK3SampleHeapAllocator();
IK3Allocator* GetK3SampleTempAllocator();

template <class D, class A>
class K3VertexBufferSample {
public:
    static constexpr int32_t kElementSize = int32_t(sizeof(typename D::Element));

    K3VertexBufferSample() = default;
    // A new empty block on `allocator` (none when the pool is exhausted).
    explicit K3VertexBufferSample(IK3Allocator* allocator) { CreateData(allocator); }
    K3VertexBufferSample(const K3VertexBufferSample& other) : mpData(other.mpData) {
        if (mpData)
            K3VertexSampleDataBase::ModifyRefCount(mpData, 1);
    }
    K3VertexBufferSample& operator=(const K3VertexBufferSample& other) {
        SetData(other.mpData);
        return *this;
    }
    ~K3VertexBufferSample() { SetData(nullptr); }

    // Replaces the block by a new empty one of its own on `allocator`.
    void CreateData(IK3Allocator* allocator) {
        K3VertexSampleDataBase* block = K3VertexSampleDataBase::Create(allocator, kElementSize);
        SetData(nullptr);
        mpData = block;
    }
    // The block, private to this sample: a shared one is cloned on the heap first; with none, a new
    // empty one. Null only when memory runs out.
    K3VertexSampleDataBase* GetWritableData() { return MakeWritable(GetK3SampleHeapAllocator()); }
    // The same with clones and new blocks on the frame temporary allocator.
    K3VertexSampleDataBase* GetWritableTempData() { return MakeWritable(GetK3SampleTempAllocator()); }
    // The block, or a new empty one on the heap; never clones.
    K3VertexSampleDataBase* GetOrCreateData() {
        if (!mpData)
            mpData = K3VertexSampleDataBase::Create(GetK3SampleHeapAllocator(), kElementSize);
        return mpData;
    }
    // Shares `block` (null empties the sample).
    void SetData(K3VertexSampleDataBase* block) {
        if (block)
            K3VertexSampleDataBase::ModifyRefCount(block, 1);
        if (mpData)
            K3VertexSampleDataBase::ModifyRefCount(mpData, -1);
        mpData = block;
    }
    void AssignData(const K3VertexBufferSample& other) { SetData(other.mpData); }
    void Swap(K3VertexBufferSample& other) {
        K3VertexSampleDataBase* mine = mpData;
        mpData = other.mpData;
        other.mpData = mine;
    }
    // This sample's writable block resized to the source's count, holding a copy of its elements
    // (an absent source gives 0 elements).
    void CopyInto(const K3VertexBufferSample& source);
    void CopyDataFrom(const K3VertexBufferSample& source) { CopyInto(source); }
    // x above 0.999999 into a sample without block shares the source; otherwise Lerp (LerpInto) or
    // AddScaled (AccumulateInto: heap block; AccumulateIntoTemp: temporary block) into this
    // sample's writable block.
    void LerpInto(const K3VertexBufferSample& source, float x);
    // CopyDataFrom(from) then LerpInto(to, x), in one pass when the two hold as many elements.
    void CopyThenLerp(const K3VertexBufferSample& from, const K3VertexBufferSample& to, float x);
    void AccumulateInto(const K3VertexBufferSample& source, float x);
    void AccumulateIntoTemp(const K3VertexBufferSample& source, float x);

    K3VertexSampleDataBase* GetData() const { return mpData; }
    int32_t GetCount() const { return mpData ? mpData->mNumVerts : 0; }
    const typename D::Element* GetElements() const {
        return mpData ? reinterpret_cast<const typename D::Element*>(mpData->mpData) : nullptr;
    }
    typename D::Element* GetWritableElements() {
        K3VertexSampleDataBase* block = GetWritableData();
        return block ? reinterpret_cast<typename D::Element*>(block->mpData) : nullptr;
    }

private:
    K3VertexSampleDataBase* MakeWritable(IK3Allocator* allocator);

    K3VertexSampleDataBase* mpData = nullptr;
};

using K3PositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
using K3NormalSample = K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

extern template class K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
extern template class K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

QV_TYPE_NAME(K3PositionSampleData, "K3PositionSampleData");
QV_TYPE_NAME(K3NormalSampleData, "K3NormalSampleData");
QV_TYPE_NAME(K3HeapAllocator, "K3HeapAllocator");
QV_TYPE_NAME(K3VertexSampleDataBase, "K3VertexSampleDataBase");
template <class D, class A>
struct TypeName<K3VertexBufferSample<D, A>> {
    static const char* Get() {
        return ComposeTemplateTypeName<K3VertexBufferSample<D, A>, D, A>("K3VertexBufferSample");
    }
};

// The sample descriptions: no members; eMetaOpSerialize makes the block writable and serialises it,
// eMetaOpCreateAnimMixer makes a vertex mixer of the kind.
QV_DECLARE_TYPE_DESCRIPTION(K3VertexSampleDataBase);
QV_DECLARE_TYPE_DESCRIPTION(K3PositionSample);
QV_DECLARE_TYPE_DESCRIPTION(K3NormalSample);
