#include "core/Assert.h"

#include "core/ConsoleGuards.h"

#include <cstdio>
#include <cstdlib>

#ifdef QV_ASSERTS_ACTIVE
void QvAssertFailed(const char* condition, const char* file, int line) {
    // stderr first: the console itself may be what broke.
    std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    // A failure inside the console's own code reaches here again; it stops at once.
    static thread_local bool sbReporting = false;
    if (!sbReporting) {
        sbReporting = true;
        ConsoleReport(kConsoleLevelError, nullptr, "assertion failed: %s (%s:%d)", condition, file, line);
    }
    std::abort();
}
#endif
