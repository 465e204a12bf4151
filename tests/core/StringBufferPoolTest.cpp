/*
 * Tests the pool that long strings take their buffers from, by watching its byte counters while
 * strings are made, copied and destroyed. Short strings never touch the pool, and once its block
 * is full, further buffers come from the heap without being counted. The counters belong to the
 * whole process, so the tests compare them with a value read at their start.
 */
#include "core/String.h"
#include "core/StringBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(StringBufferPoolTest, BytesFollowTheBufferSizes) {
    struct Case {
        size_t length;
        // Up to 22 bytes fit inside the String itself. Beyond that the buffer is (length + 16) &
        // ~15 bytes: 23 gives 32, 32 gives 48, and 100 gives 112.
        int32_t poolBytes;
    } cases[] = {{0, 0}, {22, 0}, {23, 32}, {32, 48}, {33, 48}, {100, 112}};
    for (const Case& c : cases) {
        int32_t before = StringBufferPool::GetCurrentBytes();
        {
            String s(std::string(c.length, 'x'));
            EXPECT_EQ(StringBufferPool::GetCurrentBytes() - before, c.poolBytes) << c.length;
            String copy(s);
            EXPECT_EQ(StringBufferPool::GetCurrentBytes() - before, 2 * c.poolBytes) << c.length;
        }
        EXPECT_EQ(StringBufferPool::GetCurrentBytes(), before) << c.length;
    }
    StringBufferPool::Free(nullptr);
}

TEST(StringBufferPoolTest, FullBlockFallsBackToTheHeapWithCountersFrozen) {
    const int32_t start = StringBufferPool::GetCurrentBytes();
    std::vector<std::unique_ptr<String>> strings;
    const std::string text(1000, 'p');
    size_t firstOnHeap = 0;
    // Each text takes a 1008-byte buffer, so about 2080 fill 2 MB. The limit of 4000 ends the loop
    // if the block never fills.
    while (strings.size() < 4000) {
        int32_t before = StringBufferPool::GetCurrentBytes();
        strings.push_back(std::make_unique<String>(text));
        bool inBlock = StringBufferPool::InBlock(strings.back()->data());
        if (!inBlock) {
            EXPECT_EQ(StringBufferPool::GetCurrentBytes(), before);
            // Holds a count rather than an index, so 0 can mean that no string has gone to the
            // heap yet.
            if (!firstOnHeap)
                firstOnHeap = strings.size();
        }
        // Goes on for some 200 strings more, to see that the counters stay frozen over many heap
        // buffers.
        if (firstOnHeap && strings.size() > firstOnHeap + 200)
            break;
    }
    ASSERT_NE(firstOnHeap, 0u) << "the 2 MB block never filled";
    const int32_t full = StringBufferPool::GetCurrentBytes();
    EXPECT_GT(full, int32_t(StringBufferPool::kBlockBytes * 9 / 10));
    EXPECT_LE(full, int32_t(StringBufferPool::kBlockBytes));
    EXPECT_EQ(StringBufferPool::GetPeakBytes(), full);

    // Mixes the order in which block and heap buffers are freed; the fixed seed makes it
    // repeatable.
    std::shuffle(strings.begin(), strings.end(), std::mt19937(8));
    for (size_t i = 0; i < strings.size(); ++i) {
        // Comparing the text before each release would show two strings sharing the same memory.
        ASSERT_EQ(*strings[i], text.c_str());
        strings[i].reset();
        if (i == strings.size() / 2) {
            // Freed room is reused by the next long string.
            String again(text);
            EXPECT_TRUE(StringBufferPool::InBlock(again.data()));
        }
    }
    // Heap buffers must not be subtracted when freed, or the count would end below its start.
    EXPECT_EQ(StringBufferPool::GetCurrentBytes(), start);
    EXPECT_EQ(StringBufferPool::GetPeakBytes(), full);
}

// Also runs under ThreadSanitizer.
TEST(StringBufferPoolTest, ThreadsShareThePool) {
    const int32_t start = StringBufferPool::GetCurrentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // A seed for each thread gives it its own sequence of allocations and releases.
            std::mt19937 rng(t);
            std::vector<String> live;
            for (int i = 0; i < 3000; ++i) {
                if (live.size() > 50 || (!live.empty() && rng() % 3 == 0)) {
                    live.erase(live.begin() + rng() % live.size());
                    continue;
                }
                // Lengths from 0 to 199 mix inline and pooled strings. The letter marks the owning
                // thread, and a string that was empty starts with the tail's space instead.
                String s(std::string(rng() % 200, char('a' + t)));
                live.push_back(s);
                live.back().append(" and a tail");
            }
            for (const String& s : live)
                EXPECT_TRUE(s.empty() || s[0] == char('a' + t) || s[0] == ' ');
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Read after the joins, when every thread has destroyed its strings.
    EXPECT_EQ(StringBufferPool::GetCurrentBytes(), start);
}

} // namespace
