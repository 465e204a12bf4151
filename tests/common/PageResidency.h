#pragma once
// What the system holds in memory of a range of pages, for the tests of memory that comes with its
// pages mapped (Linux only).
#include "core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Pages of [begin, begin + pages * page) the system holds in memory; SIZE_MAX when it cannot tell.
inline size_t ResidentPages(char* begin, size_t pages, size_t page) {
    std::vector<unsigned char> resident(pages);
    if (mincore(begin, pages * page, resident.data()) != 0)
        return SIZE_MAX;
    size_t count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

// Whether the system holds every whole page of [block, block + bytes) in memory.
inline ::testing::AssertionResult AllWholePagesResident(char* block, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* first = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1));
    const size_t pages = size_t(block + bytes - first) / page;
    const size_t resident = ResidentPages(first, pages, page);
    if (resident == pages)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << resident << " of " << pages << " pages resident";
}

// Whether EngineHeap::MapPages maps pages on this system (an older kernel takes no such request).
inline bool SystemMapsPagesOnRequest() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool maps = EngineHeap::MapPages(probe, 2 * page);
    munmap(probe, 2 * page);
    return maps;
}
