/*
 * Fills a hardware record through a replaceable function pointer, using the system's count of
 * online processors while that pointer is null.
 */
#include "core/HardwareInfo.h"

#include <atomic>
#include <climits>
#include <unistd.h>

namespace {

std::atomic<HardwareInfoSource> sSource{nullptr};

void GetSystemHardwareInfo(HardwareInfo& info) {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, and the caller's count then stays.
    if (count > 0)
        info.mProcessorCount = count > INT32_MAX ? INT32_MAX : int32_t(count);
}

} // namespace

void GetHardwareInfo(HardwareInfo& info) {
    // Loaded once, so a concurrent swap cannot change the pointer between the test and the call.
    HardwareInfoSource source = sSource.load(std::memory_order_acquire);
    if (source)
        source(info);
    else
        GetSystemHardwareInfo(info);
}

HardwareInfoSource SetHardwareInfoSource(HardwareInfoSource source) {
    return sSource.exchange(source, std::memory_order_acq_rel);
}
