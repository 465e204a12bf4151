/*
 * Breaks a time in seconds into local calendar fields, taking it from the caller or from a
 * replaceable clock whose pointer is atomic, so threads may stamp while it is swapped.
 */
#include "core/DateStamp.h"

#include <atomic>
#include <ctime>

namespace {

long long SystemClock() { return static_cast<long long>(std::time(nullptr)); }

std::atomic<DateStamp::ClockSource> gClockSource{&SystemClock};

} // namespace

void DateStamp::SetClockSourceForTests(ClockSource source) { gClockSource.store(source ? source : &SystemClock); }

void DateStamp::SetToNow() { SetFromTime(gClockSource.load()()); }

void DateStamp::SetFromTime(long long secondsSinceEpoch) {
    const std::time_t when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // A failed conversion leaves every field 0, including mMday, which is otherwise at least 1.
    if (!localtime_r(&when, &local))
        local = std::tm{};
    mSec = uint8_t(local.tm_sec);
    mMin = uint8_t(local.tm_min);
    mHour = uint8_t(local.tm_hour);
    mMday = uint8_t(local.tm_mday);
    mMon = uint8_t(local.tm_mon);
    mYear = uint8_t(local.tm_year);
    mWday = uint8_t(local.tm_wday);
    mYday = uint16_t(local.tm_yday);
    // A negative tm_isdst (unknown) wraps: -1 is stored as 255.
    mIsdst = uint8_t(local.tm_isdst);
}
