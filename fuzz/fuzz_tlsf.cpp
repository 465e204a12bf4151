// Operation sequences on one TLSF region against a shadow model: every live
// block keeps its bytes, no two blocks overlap, the pool's chains and lists
// agree after every step, and the used count matches.
//
// Input: one byte picks the region size, then 4-byte operations
// {op, size low, size high, pick}.
#include "core/Tlsf.h"
#include "core/TlsfHeap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// What a live block must hold: mSize bytes, the size last requested, all equal to mFill. The
// block's address is its key in the map.
struct Shadow {
    size_t mSize;
    uint8_t mFill;
};

bool Intact(const char* pBlock, const Shadow& shadow) {
    for (size_t i = 0; i < shadow.mSize; ++i) {
        if (uint8_t(pBlock[i]) != shadow.mFill)
            return false;
    }
    return true;
}

void Require(bool bCondition) {
    if (!bCondition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    if (size < 1)
        return 0;
    const size_t regionBytes = kTlsfControlBytes + 64 + (size_t(pData[0]) << 9); // up to ~137 KB
    // The 64-bit elements keep the start aligned to them, and the extra one covers the remainder
    // that the division drops.
    std::vector<uint64_t> region(regionBytes / 8 + 1);
    char* pFirst = reinterpret_cast<char*>(region.data());
    TlsfHeap heap;
    Require(heap.Initialize(-1, pFirst, pFirst + regionBytes));
    void* pPool = pFirst + kTlsfControlBytes;

    std::map<char*, Shadow> live;
    // An empty heap must report 8 used bytes; each live block adds its usable size plus 16.
    uint64_t used = 8;
    for (size_t at = 1; at + 4 <= size; at += 4) {
        const uint8_t op = pData[at] % 3;
        const size_t request = size_t(pData[at + 1]) | size_t(pData[at + 2]) << 8;
        const uint8_t pick = pData[at + 3];

        // With nothing live every operation allocates, which also keeps the modulus by live.size()
        // below from being zero.
        if (op == 0 || live.empty()) {
            char* pBlock = static_cast<char*>(heap.Alloc(request));
            if (pBlock) {
                // A zero request must yield null, so request - 1 on the next line cannot wrap.
                Require(request > 0 && tlsf_usable_size(pBlock) >= request);
                Require(heap.Contains(pBlock) && heap.Contains(pBlock + request - 1));
                memset(pBlock, pick, request);
                live[pBlock] = {request, pick};
                used += tlsf_usable_size(pBlock) + 16;
            }
        } else {
            auto it = live.begin();
            std::advance(it, pick % live.size());
            char* pBlock = it->first;
            Shadow shadow = it->second;
            Require(Intact(pBlock, shadow));
            // Read before the block is freed or moved, since its address may not be queried
            // afterwards.
            uint64_t oldBytes = tlsf_usable_size(pBlock) + 16;
            if (op == 1) {
                heap.Free(pBlock);
                live.erase(it);
                used -= oldBytes;
            } else {
                char* pMoved = static_cast<char*>(heap.Realloc(pBlock, request));
                // Null for a nonzero request means failure: the old block stays live and counted.
                // Null for zero means it was freed.
                if (pMoved || request == 0) {
                    live.erase(it);
                    used -= oldBytes;
                }
                if (pMoved) {
                    // Only the shorter of the two sizes must survive the move. From 100 to 300
                    // bytes, 100 are checked, then all 300 are refilled.
                    shadow.mSize = shadow.mSize < request ? shadow.mSize : request;
                    Require(Intact(pMoved, shadow));
                    memset(pMoved, shadow.mFill, request);
                    live[pMoved] = {request, shadow.mFill};
                    used += tlsf_usable_size(pMoved) + 16;
                }
            }
        }
        Require(heap.GetUsed() == used);
        Require(tlsf_check_pool(heap.GetHandle(), pPool));
        // The map is ordered by address, so comparing each block with the end of the one before it
        // finds any overlap.
        const char* pPreviousEnd = nullptr;
        for (const auto& [pBlock, shadow] : live) {
            Require(pBlock >= pPreviousEnd);
            pPreviousEnd = pBlock + tlsf_usable_size(pBlock);
        }
    }
    for (const auto& [pBlock, shadow] : live)
        heap.Free(pBlock);
    Require(heap.GetUsed() == 8);
    Require(tlsf_check_pool(heap.GetHandle(), pPool));
    return 0;
}
