#include "animation/K3VertexSampleData.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

#include <cstdint>
#include <cstring>
#include <new>

static_assert(sizeof(K3VertexSampleDataBase) <= kPoolElementSizeK3VertexSampleDataBase, "pool element size");

IK3Allocator* GetK3SampleHeapAllocator() {
    static K3HeapAllocator allocator;
    return &allocator;
}

K3VertexSampleDataBase* K3VertexSampleDataBase::Create(IK3Allocator* allocator, int32_t elementSize) {
    void* block =
        PoolTable::Get(ePoolK3VertexSampleDataBase).Alloc(sizeof(K3VertexSampleDataBase), "K3VertexSampleDataBase");
    if (!block)
        return nullptr;
    auto* record = new (block) K3VertexSampleDataBase;
    record->mpAllocator = allocator;
    record->mRefCount = 1;
    record->mElementSize = elementSize > 0 ? elementSize : 0;
    return record;
}

K3VertexSampleDataBase* K3VertexSampleDataBase::Clone(IK3Allocator* allocator, const K3VertexSampleDataBase& source) {
    K3VertexSampleDataBase* record = Create(allocator, source.mElementSize);
    if (!record)
        return nullptr;
    const int64_t bytes = int64_t(source.mCount) * source.mElementSize;
    if (bytes > 0) {
        record->mpData = static_cast<uint8_t*>(allocator->Alloc(int(bytes)));
        if (!record->mpData) {
            ModifyRefCount(record, -1);
            return nullptr;
        }
        memcpy(record->mpData, source.mpData, size_t(bytes));
        record->mCount = source.mCount;
    }
    return record;
}

void* K3VertexSampleDataBase::GetElement(K3VertexSampleDataBase* record, int32_t i) {
    if (!record || i < 0 || i >= record->mCount)
        return nullptr;
    return record->mpData + size_t(i) * size_t(record->mElementSize);
}

void K3VertexSampleDataBase::ModifyRefCount(K3VertexSampleDataBase* record, int32_t change) {
    if (!record)
        return;
    record->mRefCount += change;
    if (record->mRefCount > 0)
        return;
    if (record->mpData && record->mpAllocator)
        record->mpAllocator->Free(record->mpData);
    record->~K3VertexSampleDataBase();
    PoolTable::Get(ePoolK3VertexSampleDataBase).Free(record);
}

bool K3VertexSampleDataBase::Resize(K3VertexSampleDataBase* record, int32_t n) {
    if (!record || n < 0)
        return false;
    if (n == record->mCount)
        return true;
    const int64_t bytes = int64_t(n) * record->mElementSize;
    if (bytes > INT32_MAX || !record->mpAllocator)
        return false;
    uint8_t* storage = nullptr;
    if (bytes > 0) {
        storage = static_cast<uint8_t*>(record->mpAllocator->Alloc(int(bytes)));
        if (!storage)
            return false;
        memset(storage, 0, size_t(bytes));
        const int32_t common = n < record->mCount ? n : record->mCount;
        if (common > 0)
            memcpy(storage, record->mpData, size_t(common) * size_t(record->mElementSize));
    }
    if (record->mpData)
        record->mpAllocator->Free(record->mpData);
    record->mpData = storage;
    record->mCount = n;
    return true;
}
