/*
 * Builds texts from a prefix and a counter whose first number is 1.
 */
#include "core/UniqueText.h"

namespace {
uint64_t gUniqueTextCounter = 0;
} // namespace

String GenerateUniqueText() {
    String text("unique:");
    text += String::FromUInt64(++gUniqueTextCounter);
    return text;
}
