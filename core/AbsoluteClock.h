#pragma once

#include <cstdint>

// The engine's absolute time: a monotonic tick counter (CLOCK_MONOTONIC, one
// tick per nanosecond). Every timing in the engine is ticks × GetSecondsPerTick.
// Usable during static initialisation.
class AbsoluteClock {
public:
    using TickSource = uint64_t (*)();

    static uint64_t GetTicks();
    // The same clock read at the scheduler tick's resolution (a few ms), several times cheaper;
    // for code that reads the time per object and only compares it against tenths of seconds.
    // Follows a replaced tick source like GetTicks.
    static uint64_t GetCoarseTicks();

    // Whole milliseconds of the clock as a wrapping u32; take differences in
    // u32 arithmetic.
    static uint32_t GetMilliseconds();

    // Replaces the tick source (tests drive time by hand); null restores the
    // monotonic clock. Returns the previous source.
    static TickSource SetTickSource(TickSource source);
};

// Seconds per absolute-clock tick.
double GetSecondsPerTick();
