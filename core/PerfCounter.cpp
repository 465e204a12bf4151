#include "core/PerfCounter.h"

#include "core/EngineHeap.h"

#include <cstring>

namespace {

// Constant-initialised, so the counters below may link themselves during static initialisation.
constinit LinkedList<PerfCounter, 0> gCounters;

// The first entries live in the stack itself: the root is pushed during static initialisation,
// before a program may start the engine heap its own way (vmrun starts it without a report).
struct CounterStack {
    static constexpr int32_t kInlineCount = 8;
    PerfCounter* mInline[kInlineCount] = {};
    int32_t mCount = 0;
    int32_t mCapacity = kInlineCount;
    PerfCounter** mpItems = mInline;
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

// The counters made by marks; deleted at exit, after everything that marks has stopped.
struct MarkCounters {
    ~MarkCounters() {
        for (int32_t i = 0; i < mCount; ++i)
            delete mpItems[i];
        EngineHeap::Free(mpItems);
    }
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    PerfCounter** mpItems = nullptr;
};
MarkCounters gMarkCounters;

} // namespace

PerfCounter::PerfCounter(const char* name) : mName(name) { gCounters.PushFront(this); }

PerfCounter::~PerfCounter() { gCounters.Remove(this); }

void PerfCounter::PushCounter(PerfCounter* counter) {
    if (gStack.mCount == gStack.mCapacity) {
        int32_t capacity = gStack.mCapacity * 2;
        auto* items = static_cast<PerfCounter**>(EngineHeap::Alloc(size_t(capacity) * sizeof(PerfCounter*)));
        if (!items)
            return;
        if (gStack.mCount)
            std::memcpy(items, gStack.mpItems, size_t(gStack.mCount) * sizeof(PerfCounter*));
        if (gStack.mpItems != gStack.mInline)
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

PerfCounter* PerfCounter::Mark(const char* label) {
    if (!label)
        return nullptr;
    PerfCounter* counter = nullptr;
    for (int32_t i = 0; i < gMarkCounters.mCount && !counter; ++i) {
        if (gMarkCounters.mpItems[i]->mName == label)
            counter = gMarkCounters.mpItems[i];
    }
    if (!counter) {
        if (gMarkCounters.mCount == gMarkCounters.mCapacity) {
            const int32_t capacity = gMarkCounters.mCapacity ? gMarkCounters.mCapacity * 2 : 8;
            auto* items = static_cast<PerfCounter**>(EngineHeap::Alloc(size_t(capacity) * sizeof(PerfCounter*)));
            if (!items)
                return nullptr;
            if (gMarkCounters.mCount)
                std::memcpy(items, gMarkCounters.mpItems, size_t(gMarkCounters.mCount) * sizeof(PerfCounter*));
            EngineHeap::Free(gMarkCounters.mpItems);
            gMarkCounters.mpItems = items;
            gMarkCounters.mCapacity = capacity;
        }
        counter = new PerfCounter(label);
        gMarkCounters.mpItems[gMarkCounters.mCount++] = counter;
    }
    ++counter->mTotal;
    return counter;
}

int32_t PerfCounter::GetStackCount() { return gStack.mCount; }

PerfCounter* PerfCounter::GetStackEntry(int32_t index) {
    return index >= 0 && index < gStack.mCount ? gStack.mpItems[index] : nullptr;
}
