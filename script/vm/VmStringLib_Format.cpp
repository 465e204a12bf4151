// string.format: directives are checked and bounded (5 flags, two width and
// two precision digits) before anything is formatted; each item goes through
// snprintf into a fixed area and is added up to its first zero byte.

#include "script/vm/VmAux.h"
#include "script/vm/VmObject.h"
#include "script/vm/VmStringLib_local.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFormatFlags = "-+ #0";
constexpr ptrdiff_t kMaxFlags = 5;
constexpr size_t kMaxItem = 512;
// '%', flags, width, '.', precision, length modifier, letter, terminator.
constexpr size_t kMaxDirective = 1 + kMaxFlags + 2 + 1 + 2 + 1 + 1 + 1;

bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// Copies the directive at p (after its '%') into form and returns the
// position of its conversion letter. The subject string is zero-terminated,
// so the scan stops at its end at the latest.
const char* ScanDirective(lua_State* L, const char* p, char* form) {
    const char* start = p;
    while (*p != '\0' && strchr(kFormatFlags, *p) != nullptr)
        p++;
    if (p - start > kMaxFlags)
        luaL_error(L, "invalid format (repeated flags)");
    if (IsDigit(*p))
        p++;
    if (IsDigit(*p))
        p++;
    if (*p == '.') {
        p++;
        if (IsDigit(*p))
            p++;
        if (IsDigit(*p))
            p++;
    }
    if (IsDigit(*p))
        luaL_error(L, "invalid format (width or precision too long)");
    size_t n = static_cast<size_t>(p - start) + 1; // with the letter
    form[0] = '%';
    memcpy(form + 1, start, n);
    form[n + 1] = '\0';
    return p;
}

// Puts the "l" length modifier before the conversion letter.
void AddLengthModifier(char* form) {
    size_t l = strlen(form);
    form[l] = form[l - 1];
    form[l - 1] = 'l';
    form[l + 1] = '\0';
}

// Truncates toward zero into 0 .. 2^64-1: negatives and NaN give 0, the top
// half goes through the signed conversion offset by 2^63.
uint64_t ToUnsigned(lua_Number n) {
    constexpr lua_Number kTwo63 = 9223372036854775808.0f;
    if (!(n > 0))
        return 0;
    if (n >= kTwo63) {
        if (n >= 2 * kTwo63)
            return UINT64_MAX;
        return static_cast<uint64_t>(VmNumberToInteger(n - kTwo63)) + (uint64_t{1} << 63);
    }
    return static_cast<uint64_t>(VmNumberToInteger(n));
}

// What FormatItem returns when it added the argument to the buffer itself.
constexpr size_t kAddedWhole = SIZE_MAX;

// "%0<width>ld" of v into item (width 0: "%ld"), zero-terminated; returns its length.
size_t WriteDecimal(int64_t v, char* item, size_t width = 0) {
    char digits[24];
    char* d = digits + sizeof(digits);
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--d = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    size_t n = static_cast<size_t>(digits + sizeof(digits) - d);
    char* out = item;
    if (v < 0)
        *out++ = '-';
    // The zeros go between the sign and the digits, the sign counting toward the width.
    for (size_t used = n + (v < 0 ? 1 : 0); used < width; used++)
        *out++ = '0';
    memcpy(out, d, n);
    out[n] = '\0';
    return static_cast<size_t>(out + n - item);
}

// The width of a "%0<width>d" directive (one or two digits, no other flag,
// no precision); 0 for any other form.
size_t ZeroPadWidth(const char* form) {
    if (form[1] != '0' || !IsDigit(form[2]))
        return 0;
    if (form[3] == 'd')
        return static_cast<size_t>(form[2] - '0');
    if (IsDigit(form[3]) && form[4] == 'd')
        return static_cast<size_t>((form[2] - '0') * 10 + (form[3] - '0'));
    return 0;
}

void AddQuoted(lua_State* L, luaL_Buffer* b, int arg) {
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    for (size_t i = 0; i < l; i++) {
        switch (s[i]) {
        case '"':
        case '\\':
        case '\n':
            luaL_addchar(b, '\\');
            luaL_addchar(b, s[i]);
            break;
        case '\r':
            luaL_addlstring(b, "\\r", 2);
            break;
        case '\0':
            luaL_addlstring(b, "\\000", 4);
            break;
        default:
            luaL_addchar(b, s[i]);
            break;
        }
    }
    luaL_addchar(b, '"');
}

// Formats one directive into item (kMaxItem bytes of the buffer's free
// space) and returns the length to add: up to the item's first zero byte, or
// kAddedWhole when the argument was added to the buffer directly instead
// ("q" and long "s"), which leaves item unused.
size_t FormatItem(lua_State* L, luaL_Buffer* b, int arg, char letter, char* form, char* item) {
    // A bare "%d" or "%s" (no flags, width or precision) is most of what
    // scripts format: written here the way snprintf would write it.
    if (form[2] == '\0') {
        if (letter == 'd')
            return WriteDecimal(VmNumberToInteger(luaL_checknumber(L, arg)), item);
        if (letter == 's') {
            size_t l;
            const char* s = luaL_checklstring(L, arg, &l);
            // A longer one is added whole below; the C format stops a shorter one at a zero byte.
            if (l < 100) {
                const void* zero = memchr(s, '\0', l);
                size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - s) : l;
                memcpy(item, s, n);
                item[n] = '\0';
                return n;
            }
        }
    }
    // "%05d" and the like, as snprintf would write them.
    if (letter == 'd') {
        if (size_t width = ZeroPadWidth(form))
            return WriteDecimal(VmNumberToInteger(luaL_checknumber(L, arg)), item, width);
    }
    switch (letter) {
    case 'c':
        snprintf(item, kMaxItem, form, VmNumberToInt(luaL_checknumber(L, arg)));
        return strlen(item);
    case 'd':
    case 'i':
        AddLengthModifier(form);
        snprintf(item, kMaxItem, form, static_cast<long>(VmNumberToInteger(luaL_checknumber(L, arg))));
        return strlen(item);
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        AddLengthModifier(form);
        snprintf(item, kMaxItem, form, static_cast<unsigned long>(ToUnsigned(luaL_checknumber(L, arg))));
        return strlen(item);
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        snprintf(item, kMaxItem, form, static_cast<double>(luaL_checknumber(L, arg)));
        return strlen(item);
    case 'q':
        AddQuoted(L, b, arg);
        return kAddedWhole;
    case 's': {
        size_t l;
        const char* s = luaL_checklstring(L, arg, &l);
        if (strchr(form, '.') == nullptr && l >= 100) { // whole, width ignored
            lua_pushvalue(L, arg);
            luaL_addvalue(b);
            return kAddedWhole;
        }
        snprintf(item, kMaxItem, form, s);
        return strlen(item);
    }
    default: {
        const char shown[2] = {letter, '\0'};
        luaL_error(L, "invalid option '%%%s' to 'format'", shown);
        return kAddedWhole;
    }
    }
}

} // namespace

int VmStringFormat(lua_State* L) {
    int top = lua_gettop(L);
    int arg = 1;
    size_t len;
    const char* p = luaL_checklstring(L, arg, &len);
    const char* end = p + len;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (p < end) {
        if (*p != '%') {
            luaL_addchar(&b, *p++);
            continue;
        }
        if (*++p == '%') {
            luaL_addchar(&b, *p++);
            continue;
        }
        if (++arg > top)
            luaL_argerror(L, arg, "no value");
        char form[kMaxDirective];
        p = ScanDirective(L, p, form);
        // The item is formatted straight into the buffer's free space.
        if (static_cast<size_t>(b.buffer + LUAL_BUFFERSIZE - b.p) < kMaxItem)
            luaL_prepbuffer(&b);
        char* item = b.p;
        size_t n = FormatItem(L, &b, arg, *p++, form, item);
        if (n != kAddedWhole)
            luaL_addsize(&b, n);
    }
    luaL_pushresult(&b);
    return 1;
}
