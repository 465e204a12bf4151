/*
 * Answers the memory figures from the running Linux system. Physical memory comes from sysconf,
 * the other two from a fresh read of /proc/meminfo on each call, so nothing is cached. A figure
 * that cannot be obtained is 0.
 */
#include "core/MemoryFigures.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Reads "Key:   1234 kB" from /proc/meminfo without allocating (the heap asks
// for these figures while it sets itself up). Missing file or key → 0.
static uint64_t ReadMemInfoBytes(const char* pKey) {
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // One read fills this stack buffer; a key beyond its end counts as missing.
    char text[8192];
    ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';

    size_t keyLength = strlen(pKey);
    for (const char* pLine = text; pLine && *pLine;) {
        // The colon test demands the whole key, not just a prefix of a longer one.
        if (strncmp(pLine, pKey, keyLength) == 0 && pLine[keyLength] == ':') {
            const char* p = pLine + keyLength + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            uint64_t kb = 0;
            // The bound keeps kb below 10 · 2^50, so the multiplication by 1024 still fits in 64
            // bits.
            while (*p >= '0' && *p <= '9' && kb < (uint64_t(1) << 50))
                kb = kb * 10 + uint64_t(*p++ - '0');
            return kb * 1024;
        }
        pLine = strchr(pLine, '\n');
        if (pLine)
            ++pLine;
    }
    return 0;
}

class SystemMemoryFigures final : public MemoryFigures {
public:
    constexpr SystemMemoryFigures() = default;

    uint64_t GetPhysicalBytes() override {
        long pages = sysconf(_SC_PHYS_PAGES);
        long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            return 0;
        return uint64_t(pages) * uint64_t(pageSize);
    }
    uint64_t GetUserBytes() override { return ReadMemInfoBytes("MemAvailable"); }
    uint64_t GetFreeBytes() override { return ReadMemInfoBytes("MemFree"); }
};

MemoryFigures& GetSystemMemoryFigures() {
    // Constant initialisation means no constructor has to run before another static initialiser
    // calls this.
    static constinit SystemMemoryFigures sFigures;
    return sFigures;
}
