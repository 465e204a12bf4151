/*
 * Hands out ids from a wrapping counter.
 */
#include "core/UID.h"

#include "core/ConsoleGuards.h"

#include <climits>

int32_t UID::Generator::GetNextUniqueID(bool advance) {
    int32_t id = miNextUniqueID;
    // INT32_MAX itself is never returned, so id + 1 below cannot overflow; even a call without
    // advance wraps the counter.
    if (id == INT32_MAX) {
        ConsoleSetLevel(kConsoleLevelError, nullptr);
        miNextUniqueID = 1;
        id = 1;
    }
    if (advance)
        miNextUniqueID = id + 1;
    return id;
}

UID::Generator& UID::GetGlobalGenerator() {
    static Generator sGenerator;
    return sGenerator;
}
