#pragma once
// Replaying a fuzzer's seeds through its entry point (linked into the test program under a name of
// its own, hence passed in) in the normal build.
//
// What a replay finds: an entry point always answers 0, so the answers checked below cannot fail.
// The faults a replay catches are the ones the sanitizers trap while the entry runs (a read past a
// cut, a use after free, a leak, undefined arithmetic) and the entry's own aborts; that is why the
// replays run in the sanitizer build. Where the target has a property of what it read (a seed loads
// whole, a round trip gives the same bytes), the replay test checks it besides, through the
// engine's own reader.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

// The whole seed, then every cut of it shorter than the whole: each length below `denseBelow`, every
// `stride`-th length from there on. Each cut is a fresh copy of exactly its length, so a read past
// it traps under the sanitizers; every run must answer 0.
inline void ReplaySeedAndCuts(FuzzEntry entry, const std::vector<uint8_t>& seed, size_t denseBelow = SIZE_MAX,
                              size_t stride = 1) {
    EXPECT_EQ(entry(seed.data(), seed.size()), 0) << "whole seed of " << seed.size() << " bytes";
    for (size_t size = 0; size < seed.size(); size += (size < denseBelow ? 1 : stride)) {
        const std::vector<uint8_t> cut(seed.begin(), seed.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(entry(cut.data(), cut.size()), 0) << "cut at " << size << " of " << seed.size();
    }
}

// The seed with one byte XORed with `mask`, at every `stride`-th offset; every run must answer 0.
inline void ReplayFlippedBytes(FuzzEntry entry, const std::vector<uint8_t>& seed, size_t stride, uint8_t mask = 0xA5) {
    for (size_t at = 0; at < seed.size(); at += stride) {
        std::vector<uint8_t> flipped = seed;
        flipped[at] ^= mask;
        EXPECT_EQ(entry(flipped.data(), flipped.size()), 0) << "byte " << at << " of " << seed.size() << " flipped";
    }
}
