/*
 * Hands out short-lived blocks, trying the temporary allocator first and heap pages second. One
 * process-wide state holds the pages and the count of open scopes, and Alloc refuses to work while
 * that count is 0. Page memory goes back to the heap when the count returns to 0, so pointers into
 * it end there.
 */
#include "render/D3DMeshDataScratch.h"

#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"

#include <algorithm>
#include <vector>

namespace {

struct ScratchPage {
    uint8_t* mpData;
    size_t mSize;
    size_t mUsed;
};

struct ScratchState {
    std::vector<ScratchPage> mPages;
    int32_t mDepth = 0;
    int64_t mPagesMade = 0;
};

ScratchState& State() {
    static ScratchState sState;
    return sState;
}

void FreePages(ScratchState& state) {
    for (ScratchPage& page : state.mPages)
        EngineHeap::Free(page.mpData);
    state.mPages.clear();
}

} // namespace

D3DMeshDataScratch::Scope::Scope() : mMark(FastTempAllocator::GetMark()) { ++State().mDepth; }

D3DMeshDataScratch::Scope::~Scope() {
    ScratchState& state = State();
    // Runs for a nested scope too, whereas the pages wait for depth 0.
    FastTempAllocator::SetMark(mMark);
    if (--state.mDepth == 0)
        FreePages(state);
}

uint8_t* D3DMeshDataScratch::Alloc(size_t bytes) {
    ScratchState& state = State();
    // The limit keeps the rounded size within int32_t for the cast below.
    if (state.mDepth <= 0 || bytes > size_t(INT32_MAX) - 3)
        return nullptr;
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
    const size_t size = (bytes + 3) & ~size_t(3);
    if (void* block = FastTempAllocator::Alloc(int32_t(size), 4))
        return static_cast<uint8_t*>(block);
    for (ScratchPage& page : state.mPages) {
        const size_t start = (page.mUsed + 3) & ~size_t(3);
        // Testing start first keeps the unsigned subtraction from wrapping.
        if (start <= page.mSize && page.mSize - start >= size) {
            page.mUsed = start + size;
            return page.mpData + start;
        }
    }
    const size_t pageBytes = std::max(kPageBytes, size);
    auto* data = static_cast<uint8_t*>(EngineHeap::Alloc(pageBytes));
    if (!data)
        return nullptr;
    state.mPages.push_back({data, pageBytes, size});
    ++state.mPagesMade;
    return data;
}

int32_t D3DMeshDataScratch::GetPageCount() { return int32_t(State().mPages.size()); }

int64_t D3DMeshDataScratch::GetPagesMade() { return State().mPagesMade; }
