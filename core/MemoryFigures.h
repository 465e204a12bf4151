#pragma once

#include <cstdint>

// Where the heap and the memory reserve read the machine's memory figures.
// The system source answers from sysconf and /proc/meminfo; tests install a
// fake through EngineHeap::SetMemoryFigures. Figures are raw bytes; callers
// clamp them to the widths they keep.
class MemoryFigures {
public:
    virtual uint64_t GetPhysicalBytes() = 0; // installed memory
    virtual uint64_t GetUserBytes() = 0;     // memory the system could give the game (MemAvailable)
    virtual uint64_t GetFreeBytes() = 0;     // memory nobody uses right now (MemFree)

protected:
    // Not deleted through the interface; sources live for the whole process.
    ~MemoryFigures() = default;
};

// The process's real figures. Usable during static initialisation.
MemoryFigures& GetSystemMemoryFigures();
