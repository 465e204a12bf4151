/*
 * Gives String its compiled string core and the pieces the core leaves to it: an allocator that
 * forwards to StringBufferPool, the fatal exit, hashing, stream output and number formatting.
 */
#include "core/String.h"
#include "core/StringBufferPool.h"
#include "core/StringCore_local.h"

#include <charconv>
#include <ostream>
#include <string_view>

// Pairs with the extern template in the header: other units link to the members emitted here.
template class StringCore<String, StringAllocator>;

constinit const String String::EmptyString;

size_t std::hash<String>::operator()(const String& s) const noexcept { return std::hash<std::string_view>()(s); }

void StringFatal(const char* what, size_t length) {
    std::fprintf(stderr, "String: %s %zu bytes\n", what, length);
    std::abort();
}

void* StringAllocator::Allocate(size_t bytes) { return StringBufferPool::Allocate(bytes); }

void StringAllocator::Free(void* p) { StringBufferPool::Free(p); }

// An unformatted write by length, so embedded NULs are written too and a stream field width has no
// effect.
std::ostream& operator<<(std::ostream& out, const String& text) { return out.write(text.data(), text.size()); }

namespace {

// Decimal digits without the formatted-print machinery: names made from counters are on hot paths.
template <typename Integer>
String FromInteger(Integer value) {
    // The longest result is 20 characters, so to_chars has room. It writes no NUL, hence the
    // explicit length.
    char buffer[24];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return String(buffer, size_t(written.ptr - buffer));
}

} // namespace

String String::FromInt(int32_t value) { return FromInteger(value); }

String String::FromUInt(uint32_t value) { return FromInteger(value); }

String String::FromUInt64(uint64_t value) { return FromInteger(value); }

String String::FromFloat(float value) {
    // "%f" of a large float needs up to 47 characters plus sign and decimals.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", double(value));
    return String(buffer);
}
