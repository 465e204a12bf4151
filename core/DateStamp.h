#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// A local calendar time, the C library's broken-down fields each cut to its width: seconds,
// minutes, hours, day of month (1-31), month (0-11), years since 1900 (modulo 256), day of week
// (0 Sunday), day of year (0-365), daylight-saving flag. A new stamp holds the current time.
class DateStamp {
public:
    // Seconds since the epoch; the C library's time() unless a test installs another.
    using ClockSource = long long (*)();

    DateStamp() { SetToNow(); }

    // The local broken-down time of the clock's current time.
    void SetToNow();
    void SetFromTime(long long secondsSinceEpoch);

    // Null restores the C library's clock.
    static void SetClockSourceForTests(ClockSource source);

    uint8_t mSec = 0;
    uint8_t mMin = 0;
    uint8_t mHour = 0;
    uint8_t mMday = 0;
    uint8_t mMon = 0;
    uint8_t mYear = 0;
    uint8_t mWday = 0;
    uint16_t mYday = 0;
    uint8_t mIsdst = 0;
};

static_assert(sizeof(DateStamp) == 12, "DateStamp keeps its stored layout");

// Described by meta/ (NoteReflection.cpp).
QV_DECLARE_TYPE_DESCRIPTION(DateStamp);
