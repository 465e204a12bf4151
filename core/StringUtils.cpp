#include "core/StringUtils.h"

#include "core/PerfCounter.h"

#include <cstdint>

namespace {

// All 256 byte values, so 0xFF has an entry; built at compile time, so no thread ever sees it half made.
struct UpperCaseTable {
    uint8_t mT[256];
    constexpr UpperCaseTable() : mT{} {
        for (int i = 0; i < 256; ++i)
            mT[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
};

constexpr UpperCaseTable kUpper;

} // namespace

bool WildcardMatch(const char* pattern, const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* afterStar = nullptr; // pattern just after the last '*'
    const uint8_t* starText = nullptr;  // where the text matched by that '*' ends
    while (*t) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (!*p)
                return true;
            afterStar = p;
            starText = t;
            continue;
        }
        bool same = *p == '?' ? *t != '.' : (*p && kUpper.mT[*p] == kUpper.mT[*t]);
        if (same) {
            ++p;
            ++t;
            continue;
        }
        if (!afterStar)
            return false;
        p = afterStar;
        t = ++starText;
    }
    while (*p == '*')
        ++p;
    return !*p;
}

const char* ProfileMarker(const char* label) {
    PerfCounter::Mark(label);
    return label;
}
