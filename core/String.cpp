#include "core/String.h"
#include "core/StringBufferPool.h"
#include "core/StringCore_local.h"

#include <ostream>
#include <string_view>

template class StringCore<String, StringAllocator>;

constinit const String String::EmptyString;

size_t std::hash<String>::operator()(const String& s) const noexcept { return std::hash<std::string_view>()(s); }

void StringFatal(const char* what, size_t length) {
    std::fprintf(stderr, "String: %s %zu bytes\n", what, length);
    std::abort();
}

void* StringAllocator::Allocate(size_t bytes) { return StringBufferPool::Allocate(bytes); }

void StringAllocator::Free(void* p) { StringBufferPool::Free(p); }

std::ostream& operator<<(std::ostream& out, const String& text) { return out.write(text.data(), text.size()); }

String String::FromInt(int32_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return String(buffer);
}

String String::FromUInt(uint32_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%u", value);
    return String(buffer);
}

String String::FromUInt64(uint64_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    return String(buffer);
}

String String::FromFloat(float value) {
    // "%f" of a large float needs up to 47 characters plus sign and decimals.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", double(value));
    return String(buffer);
}
