#include "core/EngineHeap.h"
#include "core/MemoryFigures.h"
#if defined(__linux__)
#include "common/PageResidency.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

TEST(EngineHeapTest, ClassifiesDeviceByPhysicalMemory) {
    struct Case {
        uint64_t mPhysicalBytes;
        uint32_t mBudget;
        const char* mpMessage;
    };
    const uint64_t kMB = 1 << 20;
    const Case cases[] = {
        {127 * kMB, 0x3600000, "iPhoneHeap - 3G mode.\n"},
        {128 * kMB, 0x8000000, "iPhoneHeap - 3GS/iPad1 mode.\n"},
        {255 * kMB, 0x8000000, "iPhoneHeap - 3GS/iPad1 mode.\n"},
        {511 * kMB, 0xE000000, "iPhoneHeap - 4/iPad2 mode.\n"},
        {512 * kMB, 0x18000000, "iPhoneHeap - iPad3 mode.\n"},
        // 4-byte figures would wrap here: 4 GiB is 0 and 6 GiB is 2 GiB as u32.
        {4096 * kMB, 0x18000000, "iPhoneHeap - iPad3 mode.\n"},
        {6144 * kMB, 0x18000000, "iPhoneHeap - iPad3 mode.\n"},
        {0, 0x3600000, "iPhoneHeap - 3G mode.\n"},
    };
    for (const Case& c : cases) {
        HeapClass heapClass = EngineHeap::ClassifyPhysicalMemory(c.mPhysicalBytes);
        EXPECT_EQ(heapClass.mBudget, c.mBudget) << c.mPhysicalBytes / kMB << " MB";
        EXPECT_STREQ(heapClass.mpMessage, c.mpMessage) << c.mPhysicalBytes / kMB << " MB";
    }
}

namespace {

// A device with little memory, installed after the heap has set itself up.
class SmallDeviceFigures final : public MemoryFigures {
public:
    uint64_t GetPhysicalBytes() override { return uint64_t(64) << 20; }
    uint64_t GetUserBytes() override { return uint64_t(32) << 20; }
    uint64_t GetFreeBytes() override { return uint64_t(16) << 20; }
};

} // namespace

// The budget is the class of the memory this machine had when the heap set itself up; figures
// installed later do not move it.
TEST(EngineHeapTest, BudgetIsTheClassOfThisMachinesMemory) {
    const uint32_t budget = EngineHeap::GetBudget();
    const uint64_t physical = GetSystemMemoryFigures().GetPhysicalBytes();
    EXPECT_EQ(budget, EngineHeap::ClassifyPhysicalMemory(physical).mBudget);
    SmallDeviceFigures small;
    MemoryFigures* previous = EngineHeap::SetMemoryFigures(&small);
    EXPECT_EQ(EngineHeap::GetBudget(), budget);
    EngineHeap::SetMemoryFigures(previous);
}

struct TestObject {
    char mBytes[1000];
};

TEST(EngineHeapTest, NewAndDeleteMoveBytesInUse) {
    uint32_t before = EngineHeap::GetBytesInUse();
    TestObject* pObject = new TestObject;
    uint32_t during = EngineHeap::GetBytesInUse();
    EXPECT_GE(during - before, sizeof(TestObject));
    EXPECT_GE(EngineHeap::GetSize(pObject), sizeof(TestObject));
    delete pObject;
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// The high-water mark follows the bytes in use up, never down; a grown block counts at its new size.
TEST(EngineHeapTest, HighWaterKeepsTheMostInUseAtOnce) {
    const uint64_t start = EngineHeap::GetBytesHighWater();
    EXPECT_GE(start, uint64_t(EngineHeap::GetBytesInUse()));
    void* pBlock = EngineHeap::Alloc(size_t(start) + 4096);
    ASSERT_NE(pBlock, nullptr);
    const uint64_t peak = EngineHeap::GetBytesInUse();
    EXPECT_EQ(EngineHeap::GetBytesHighWater(), peak);
    void* pGrown = EngineHeap::Realloc(pBlock, size_t(start) * 2 + 8192);
    ASSERT_NE(pGrown, nullptr);
    const uint64_t grown = EngineHeap::GetBytesInUse();
    EXPECT_EQ(EngineHeap::GetBytesHighWater(), grown);
    EngineHeap::Free(pGrown);
    EXPECT_EQ(EngineHeap::GetBytesHighWater(), grown);
}

TEST(EngineHeapTest, EveryFormFreesNullQuietly) {
    uint32_t before = EngineHeap::GetBytesInUse();
    EngineHeap::Free(nullptr);
    EngineHeap::FreeBytes(nullptr);
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete(nullptr, sizeof(int));
    ::operator delete(nullptr, std::align_val_t(64));
    ::operator delete[](nullptr, std::nothrow);
    ::operator delete[](nullptr, kHeapTagGeneral);
    ZipFreeHook(nullptr, nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    EXPECT_EQ(EngineHeap::GetSize(nullptr), 0u);
}

TEST(EngineHeapTest, AlignedFormsHonourAlignment) {
    void* pBlock = EngineHeap::AllocAligned(100, 32);
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pBlock) % 32, 0u);
    EngineHeap::Free(pBlock);

    char* pTagged = new (kHeapTagLongLived, 32) char[1000];
    ASSERT_NE(pTagged, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pTagged) % 32, 0u);
    delete[] pTagged;

    struct alignas(128) Wide {
        char mBytes[16];
    };
    Wide* pWide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pWide) % 128, 0u);
    delete pWide;

    EXPECT_EQ(EngineHeap::AllocAligned(16, 24), nullptr) << "alignment must be a power of two";
}

TEST(EngineHeapTest, ZeroBytesIsAValidBlock) {
    void* pBlock = EngineHeap::Alloc(0);
    EXPECT_NE(pBlock, nullptr);
    EngineHeap::Free(pBlock);
}

TEST(EngineHeapTest, FourThreadsKeepTheCountExact) {
    uint32_t before = EngineHeap::GetBytesInUse();
    auto churn = [](int seed) {
        std::vector<void*> held;
        for (int i = 0; i < 20000; ++i) {
            size_t size = 16 + size_t((i * 7919 + seed) % 4096);
            held.push_back(i % 3 ? EngineHeap::Alloc(size) : EngineHeap::AllocAligned(size, 32));
            if (held.size() > 64) {
                EngineHeap::Free(held[size_t(i) % held.size()]);
                held[size_t(i) % held.size()] = held.back();
                held.pop_back();
            }
        }
        for (void* pBlock : held)
            EngineHeap::Free(pBlock);
    };
    std::thread a(churn, 1), b(churn, 2), c(churn, 3), d(churn, 4);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// A size that no allocator can give; volatile so the compiler cannot fold the call.
static volatile size_t sHugeSize = SIZE_MAX / 2;

TEST(EngineHeapTest, TaggedAndNothrowFormsGiveNullOnFailure) {
    EXPECT_EQ(EngineHeap::Alloc(sHugeSize), nullptr);
    EXPECT_EQ(EngineHeap::AllocAligned(sHugeSize, 32), nullptr);
    EXPECT_EQ(new (std::nothrow) char[sHugeSize], nullptr);
    EXPECT_EQ(::operator new(sHugeSize, std::align_val_t(64), std::nothrow), nullptr);
    EXPECT_EQ(new (kHeapTagGeneral) char[sHugeSize], nullptr);
    EXPECT_EQ(new (kHeapTagLongLived, 32) char[sHugeSize], nullptr);
    EXPECT_EQ(ZipAllocHook(nullptr, 0x80000000u, 0x80000000u), nullptr);
}

// A resize keeps the bytes and moves the count by the usable sizes; one that cannot be served
// leaves the block as it was.
TEST(EngineHeapTest, ReallocKeepsTheBytesAndTheCount) {
    const uint32_t before = EngineHeap::GetBytesInUse();
    char* block = static_cast<char*>(EngineHeap::Realloc(nullptr, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i)
        block[i] = char(i);
    for (size_t size : {size_t(100000), size_t(50), size_t(3000000)}) {
        char* resized = static_cast<char*>(EngineHeap::Realloc(block, size));
        ASSERT_NE(resized, nullptr) << size;
        block = resized;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(block[i], char(i)) << size;
        EXPECT_EQ(EngineHeap::GetBytesInUse() - before, EngineHeap::GetSize(block)) << size;
    }
    EXPECT_EQ(EngineHeap::Realloc(block, sHugeSize), nullptr);
    EXPECT_EQ(block[49], char(49));
    EngineHeap::Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(EngineHeapDeathTest, FailedPlainNewAbortsNamingTheSize) {
    EXPECT_DEATH(
        {
            char* p = new char[sHugeSize];
            p[0] = 1;
        },
        "out of memory.*9223372036854775807 bytes");
}

#if defined(__linux__)

// A block's whole pages are mapped at once; a page it only partly covers is left to its first
// write, and the bytes already written stay.
TEST(EngineHeapTest, MapPagesMapsTheBlocksWholePagesAndKeepsItsBytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t kPages = 16;
    void* mapping = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* region = static_cast<char*>(mapping);
    memset(region + 8, 'q', 16); // the first page holds bytes before the request
    ASSERT_EQ(ResidentPages(region, kPages, page), 1u);
    EXPECT_FALSE(EngineHeap::MapPages(region + 1, page - 2)) << "no whole page";
    EXPECT_FALSE(EngineHeap::MapPages(nullptr, kPages * page));
    // From the middle of the first page to the middle of the last: pages 1 to kPages - 2.
    if (!EngineHeap::MapPages(region + page / 2, (kPages - 1) * page)) {
        munmap(mapping, kPages * page);
        GTEST_SKIP() << "this system maps no pages on request";
    }
    EXPECT_EQ(ResidentPages(region, kPages, page), kPages - 1);
    EXPECT_EQ(ResidentPages(region + (kPages - 1) * page, 1, page), 0u) << "the last page is only half covered";
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(region[8 + i], 'q');
    for (size_t p = 1; p + 1 < kPages; ++p)
        EXPECT_EQ(region[p * page + p], 0) << "page " << p;
    munmap(mapping, kPages * page);
}

// A block past the largest that the C heap serves from its own memory is a mapping of its own: it
// comes with its pages mapped, in one request, and so does what it grows by; the bytes stay.
TEST(EngineHeapTest, MappedBlocksComeWithTheirNewPagesMapped) {
    if (!SystemMapsPagesOnRequest())
        GTEST_SKIP() << "this system maps no pages on request";
    constexpr size_t kBytes = 40 << 20;
    constexpr size_t kGrowth = 8 << 20;
    const uint64_t requests = EngineHeap::GetPageMapRequests();
    char* block = static_cast<char*>(EngineHeap::AllocMapped(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(EngineHeap::GetPageMapRequests() - requests, 1u);
    EXPECT_TRUE(AllWholePagesResident(block, kBytes));
    block[0] = 'k';
    block[kBytes - 1] = 'q';
    char* grown = static_cast<char*>(EngineHeap::ReallocMapped(block, kBytes + kGrowth));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 'k');
    EXPECT_EQ(grown[kBytes - 1], 'q');
    EXPECT_TRUE(AllWholePagesResident(grown + kBytes, kGrowth));
    EngineHeap::Free(grown);
}
#endif
