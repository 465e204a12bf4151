/*
 * Adds accepted byte counts to a total that cannot overflow int32_t.
 */
#include "meta/resource/DummyFile.h"

#include <climits>

int32_t DummyFile::Write(const void* source, int32_t count) {
    if (count <= 0 || count > INT32_MAX - mWritten)
        return 0;
    mWritten += count;
    return count;
}
