/*
 * Checks how vertex sample records are shared, cloned, resized and returned to their pool. Sample
 * buffers hold counted references to a record: copying a buffer shares it, and asking for writable
 * data clones it first if another buffer holds it too. Resizing works on the record itself, so the
 * tests obtain a writable record before they change its size or elements.
 */
#include "animation/K3VertexSampleData.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

#include <gtest/gtest.h>

namespace {

using PositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;

Vector3* SampleAt(K3VertexSampleDataBase* record, int32_t i) {
    return static_cast<Vector3*>(K3VertexSampleDataBase::GetElement(record, i));
}

TEST(VertexSampleDataTest, WritersCloneSharedRecordsAndEveryRecordGoesBackToItsPool) {
    FixedSizePool& pool = PoolTable::Get(ePoolK3VertexSampleDataBase);
    // Taken as a baseline rather than assumed to be zero, as the pool may already hold other
    // records.
    const uint32_t used = pool.GetUsedBytes();
    {
        // The inner scope destroys all three buffers before the final pool check.
        PositionSample a(GetK3SampleHeapAllocator());
        ASSERT_NE(a.GetData(), nullptr);
        EXPECT_EQ(a.GetData()->mVertSize, 12);
        EXPECT_EQ(a.GetData()->mRefCount, 1);
        ASSERT_TRUE(K3VertexSampleDataBase::Resize(a.GetWritableData(), 2));
        *SampleAt(a.GetData(), 1) = Vector3{1, 2, 3};

        PositionSample b = a; // shares
        EXPECT_EQ(b.GetData(), a.GetData());
        EXPECT_EQ(a.GetData()->mRefCount, 2);
        K3VertexSampleDataBase* mine = b.GetWritableData();
        ASSERT_NE(mine, a.GetData());
        EXPECT_EQ(mine->mNumVerts, 2);
        EXPECT_EQ(a.GetData()->mRefCount, 1);
        // Writes to the clone only; the next check finds the original still at 1.
        SampleAt(mine, 1)->x = 9;
        EXPECT_EQ(SampleAt(a.GetData(), 1)->x, 1.0f);
        EXPECT_EQ(b.GetWritableData(), mine); // sole owner: itself

        PositionSample c;
        EXPECT_EQ(c.GetData(), nullptr);
        EXPECT_NE(c.GetOrCreateData(), nullptr);
        c.SetData(a.GetData());
        EXPECT_EQ(a.GetData()->mRefCount, 2);
        // The record is shared at this point, so a write through this pointer would also be seen
        // by a.
        EXPECT_EQ(c.GetOrCreateData(), a.GetData()); // never clones
        // Shows that the records do come from this pool, without which the closing equality would
        // prove nothing.
        EXPECT_GT(pool.GetUsedBytes(), used);
    }
    EXPECT_EQ(pool.GetUsedBytes(), used);
}

TEST(VertexSampleDataTest, ResizeKeepsTheCommonPartZeroesTheRestAndRefusesBadCounts) {
    PositionSample sample(GetK3SampleHeapAllocator());
    K3VertexSampleDataBase* record = sample.GetWritableData();
    ASSERT_TRUE(K3VertexSampleDataBase::Resize(record, 2));
    *SampleAt(record, 0) = Vector3{1, 2, 3};
    *SampleAt(record, 1) = Vector3{4, 5, 6};
    ASSERT_TRUE(K3VertexSampleDataBase::Resize(record, 3));
    EXPECT_EQ(*SampleAt(record, 1), (Vector3{4, 5, 6}));
    EXPECT_EQ(*SampleAt(record, 2), Vector3{});
    ASSERT_TRUE(K3VertexSampleDataBase::Resize(record, 1));
    EXPECT_EQ(*SampleAt(record, 0), (Vector3{1, 2, 3}));
    EXPECT_EQ(SampleAt(record, 1), nullptr);
    EXPECT_EQ(SampleAt(record, -1), nullptr);
    // At 12 bytes a vertex, 0x7FFFFFFF vertices overflow a 32-bit byte size. A refused count must
    // leave the record as it was.
    for (int32_t n : {-1, 0x7FFFFFFF}) {
        EXPECT_FALSE(K3VertexSampleDataBase::Resize(record, n)) << n;
        EXPECT_EQ(record->mNumVerts, 1);
    }
    K3NullAllocator none;
    PositionSample empty(&none);
    EXPECT_FALSE(K3VertexSampleDataBase::Resize(empty.GetData(), 4));
    EXPECT_EQ(empty.GetCount(), 0);
}

} // namespace
