#pragma once
#include "core/AbsoluteClock.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// A named performance counter. Every counter links itself into one global list while it lives; a
// stack of counters has "top" at its root. The counters "top", "Loop", "Rendering",
// "clearZBufferStat" and "presentStat" exist from static initialisation. Nothing starts, stops or
// reads them yet; profiling marks (ProfileMarker) count their passes in counters of their own.
// Main thread only.
class PerfCounter : public ListNode<PerfCounter, 0> {
public:
    // One record of calls into a child counter.
    struct ChildCallInfo {
        unsigned long long mStartTicks = AbsoluteClock::GetTicks();
        unsigned long long mValue = 0;
    };

    explicit PerfCounter(const char* name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    // Appends the counter's address to the counter stack (capacity 8, then doubling).
    static void PushCounter(PerfCounter* counter);

    static const LinkedList<PerfCounter, 0>& GetCounterList();
    // The first counter of the list with that name, or null.
    static PerfCounter* FindCounter(const char* name);
    // A profiling mark: the counter named by the label, made at the label's first mark and kept
    // until exit, adds one pass to mTotal. Null for a null label (or no memory).
    static PerfCounter* Mark(const char* label);
    static int32_t GetStackCount();
    static PerfCounter* GetStackEntry(int32_t index);

    unsigned long long mTotal = 0;
    String mName;
    Map<PerfCounter*, ChildCallInfo> mChildCalls;
};

// Described by meta/ (PerfCounterReflection.cpp): counters are not made through reflection.
QV_DECLARE_TYPE_DESCRIPTION(PerfCounter);
QV_DECLARE_TYPE_DESCRIPTION(PerfCounter::ChildCallInfo);
