/*
 * Keeps one process-wide size in a relaxed atomic, so calls never tear but order no other memory.
 */
#include "meta/resource/PlatformSettings.h"

#include <atomic>

namespace {

std::atomic<int32_t> gSaveGameSize{kDefaultSaveGameSize};

} // namespace

int32_t GetPlatformSaveGameSize() { return gSaveGameSize.load(std::memory_order_relaxed); }

void SetPlatformSaveGameSize(int32_t bytes) { gSaveGameSize.store(bytes < 0 ? 0 : bytes, std::memory_order_relaxed); }
