#pragma once
// Per-vertex sample arrays of vertex animations. A K3VertexSampleDataBase record holds `mCount`
// elements of `mElementSize` bytes in storage from its own allocator, and a reference count; it
// comes from the "K3VertexSampleDataBase" pool and goes back there when the count reaches 0.
// K3VertexBufferSample holds one counted pointer to such a record; copies share it, and writers
// take a private clone first (copy-on-write).
#include "core/IK3Allocator.h"
#include "core/Vector3.h"

#include <cstdint>

struct K3VertexSampleDataBase {
    IK3Allocator* mpAllocator = nullptr;
    int32_t mRefCount = 0;
    int32_t mCount = 0;
    int32_t mElementSize = 0;
    uint8_t* mpData = nullptr;

    // A new empty record on `allocator` with reference count 1; null when the pool is exhausted.
    static K3VertexSampleDataBase* Create(IK3Allocator* allocator, int32_t elementSize);
    // A new record (reference count 1) holding a copy of the source's elements through `allocator`;
    // null when a block cannot be had.
    static K3VertexSampleDataBase* Clone(IK3Allocator* allocator, const K3VertexSampleDataBase& source);
    // Element i's address; null outside 0..mCount-1.
    static void* GetElement(K3VertexSampleDataBase* record, int32_t i);
    // Adds `change`; at 0 the storage goes back through the allocator and the record to its pool.
    static void ModifyRefCount(K3VertexSampleDataBase* record, int32_t change);
    // New zeroed storage of n elements, the common part copied, the old storage freed; nothing when
    // the count is already n. False, the record unchanged, for a negative n, a size past 2^31 - 1
    // or a failed allocation.
    static bool Resize(K3VertexSampleDataBase* record, int32_t n);
};

// Element kinds of the samples: one Vector3 per vertex each.
struct K3PositionSampleData {
    using Element = Vector3;
};
struct K3NormalSampleData {
    using Element = Vector3;
};

// The heap allocator records made by GetWritableData and GetOrCreateData live on.
IK3Allocator* GetK3SampleHeapAllocator();

template <class D, class A>
class K3VertexBufferSample {
public:
    static constexpr int32_t kElementSize = int32_t(sizeof(typename D::Element));

    K3VertexBufferSample() = default;
    // A new empty record on `allocator` (null when the pool is exhausted).
    explicit K3VertexBufferSample(IK3Allocator* allocator)
        : mpData(K3VertexSampleDataBase::Create(allocator, kElementSize)) {}
    K3VertexBufferSample(const K3VertexBufferSample& other) : mpData(other.mpData) {
        if (mpData)
            K3VertexSampleDataBase::ModifyRefCount(mpData, 1);
    }
    K3VertexBufferSample& operator=(const K3VertexBufferSample& other) {
        SetData(other.mpData);
        return *this;
    }
    ~K3VertexBufferSample() {
        if (mpData)
            K3VertexSampleDataBase::ModifyRefCount(mpData, -1);
    }

    // The record, private to this sample: a shared one is cloned on the heap allocator first; with
    // none, a new empty one. Null only when memory runs out.
    K3VertexSampleDataBase* GetWritableData() {
        if (!mpData) {
            mpData = K3VertexSampleDataBase::Create(GetK3SampleHeapAllocator(), kElementSize);
        } else if (mpData->mRefCount >= 2) {
            K3VertexSampleDataBase* clone = K3VertexSampleDataBase::Clone(GetK3SampleHeapAllocator(), *mpData);
            if (!clone)
                return nullptr;
            K3VertexSampleDataBase::ModifyRefCount(mpData, -1);
            mpData = clone;
        }
        return mpData;
    }
    // Shares `record` (null empties the sample).
    void SetData(K3VertexSampleDataBase* record) {
        if (record)
            K3VertexSampleDataBase::ModifyRefCount(record, 1);
        if (mpData)
            K3VertexSampleDataBase::ModifyRefCount(mpData, -1);
        mpData = record;
    }
    // The record, or a new empty one on the heap allocator; never clones.
    K3VertexSampleDataBase* GetOrCreateData() {
        if (!mpData)
            mpData = K3VertexSampleDataBase::Create(GetK3SampleHeapAllocator(), kElementSize);
        return mpData;
    }
    K3VertexSampleDataBase* GetData() const { return mpData; }
    int32_t GetCount() const { return mpData ? mpData->mCount : 0; }
    const typename D::Element* GetElements() const {
        return mpData ? reinterpret_cast<const typename D::Element*>(mpData->mpData) : nullptr;
    }

private:
    K3VertexSampleDataBase* mpData = nullptr;
};
