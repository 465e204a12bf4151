#include "core/PerfCounter.h"

#include "core/EngineHeap.h"

#include <cstring>

namespace {

// Constant-initialised, so the counters below may link themselves during static initialisation.
constinit LinkedList<PerfCounter, 0> gCounters;

struct CounterStack {
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    PerfCounter** mpItems = nullptr;
};
constinit CounterStack gStack;

// The stack's root, pushed at static initialisation, and the counters the engine names.
struct TopCounter {
    PerfCounter mCounter{"top"};
    TopCounter() { PerfCounter::PushCounter(&mCounter); }
};
TopCounter gTop;
PerfCounter gLoop("Loop");
PerfCounter gRendering("Rendering");
PerfCounter gClearZBufferStat("clearZBufferStat");
PerfCounter gPresentStat("presentStat");

} // namespace

PerfCounter::PerfCounter(const char* name) : mName(name) { gCounters.PushFront(this); }

PerfCounter::~PerfCounter() { gCounters.Remove(this); }

void PerfCounter::PushCounter(PerfCounter* counter) {
    if (gStack.mCount == gStack.mCapacity) {
        int32_t capacity = gStack.mCapacity ? gStack.mCapacity * 2 : 8;
        auto* items = static_cast<PerfCounter**>(EngineHeap::Alloc(size_t(capacity) * sizeof(PerfCounter*)));
        if (!items)
            return;
        if (gStack.mCount)
            std::memcpy(items, gStack.mpItems, size_t(gStack.mCount) * sizeof(PerfCounter*));
        EngineHeap::Free(gStack.mpItems);
        gStack.mpItems = items;
        gStack.mCapacity = capacity;
    }
    gStack.mpItems[gStack.mCount++] = counter;
}

const LinkedList<PerfCounter, 0>& PerfCounter::GetCounterList() { return gCounters; }

PerfCounter* PerfCounter::FindCounter(const char* name) {
    for (PerfCounter* counter = gCounters.GetFirst(); counter; counter = gCounters.GetNext(counter)) {
        if (counter->mName == name)
            return counter;
    }
    return nullptr;
}

int32_t PerfCounter::GetStackCount() { return gStack.mCount; }

PerfCounter* PerfCounter::GetStackEntry(int32_t index) {
    return index >= 0 && index < gStack.mCount ? gStack.mpItems[index] : nullptr;
}
