#pragma once
#include <cstdint>

// Facts about the device that the platform object reports. Until the platform layer exists the
// processor count comes from the system (online processors); tests and the platform layer install
// their own source.
struct HardwareInfo {
    int32_t mProcessorCount = 1;
};

// Fills the record; the caller starts it at its defaults (one processor), so a source that knows
// nothing leaves it so.
using HardwareInfoSource = void (*)(HardwareInfo& info);

void GetHardwareInfo(HardwareInfo& info);
// Installs the source; null restores the system's. Answers the previous source (null for the
// system's). Safe to call from any thread.
HardwareInfoSource SetHardwareInfoSource(HardwareInfoSource source);
