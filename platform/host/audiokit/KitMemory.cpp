// Kit memory through the installed callbacks, with exact counts of what the kit holds.
#include "platform/host/audiokit/AudioKit_local.h"

#include <cstdlib>

namespace AudioKit {
namespace {

// Hands out blocks with their size stored in front, so a free needs only the pointer to correct
// the count. Headers are not counted: 100 bytes take 116 from the allocator and add 100.
constexpr size_t kHeader = 16; // keeps the block 16-byte aligned and holds its size

MemoryCallbacks gCallbacks;
std::atomic<size_t> gCurrent{0};
std::atomic<size_t> gPeak{0};

void* RawAlloc(size_t size) {
    return gCallbacks.mAlloc ? gCallbacks.mAlloc(size, gCallbacks.mUser) : std::malloc(size);
}

void RawFree(void* block) {
    if (gCallbacks.mFree)
        gCallbacks.mFree(block, gCallbacks.mUser);
    else
        std::free(block);
}

} // namespace

Result Memory_Initialize(const MemoryCallbacks* callbacks) {
    gCallbacks = callbacks ? *callbacks : MemoryCallbacks{};
    // One callback without the other would mix two allocators, so both are dropped. Blocks still
    // held would be freed through the new pair, so install it before the first allocation.
    if (!gCallbacks.mAlloc || !gCallbacks.mFree)
        gCallbacks = MemoryCallbacks{};
    gPeak.store(gCurrent.load());
    return Result::eOk;
}

void Memory_GetStats(size_t* current, size_t* peak) {
    if (current)
        *current = gCurrent.load();
    if (peak)
        *peak = gPeak.load();
}

void* KitAlloc(size_t size) {
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    auto* block = static_cast<uint8_t*>(RawAlloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    size_t now = gCurrent.fetch_add(size) + size;
    size_t peak = gPeak.load();
    // A failed exchange reloads peak, so the loop ends once this thread or another has stored a
    // value at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

void KitFree(void* block) {
    if (!block)
        return;
    uint8_t* start = static_cast<uint8_t*>(block) - kHeader;
    size_t size;
    std::memcpy(&size, start, sizeof size);
    gCurrent.fetch_sub(size);
    RawFree(start);
}

} // namespace AudioKit
