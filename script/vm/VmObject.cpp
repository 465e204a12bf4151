/*
 * Converts numbers to and from text, narrows them to int, packs unsigned numbers into a compact
 * form, compares values without metamethods and shortens source names for messages. Both text
 * conversions try a short path for plain integers and fall through to the C library for the rest.
 * Nothing here takes a lua_State, so failure is reported by return value alone.
 */
#include "script/vm/VmObject.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const VmValue kVmNilValue = {{nullptr}, LUA_TNIL};

const char* const kVmTypeNames[11] = {"nil",      "boolean",  "userdata", "number", "string", "table",
                                      "function", "userdata", "thread",   "proto",  "upval"};

bool VmStringToNumber(const char* s, lua_Number* out) {
    // A plain decimal integer of up to 15 digits (most numbers read from text)
    // is exact in double, the value strtod gives it, so it needs no general parse.
    const char* digits = s + (*s == '-' || *s == '+');
    const char* p = digits;
    uint64_t whole = 0;
    // Stops at the sixteenth digit: enough to see that the text is too long for the exact path,
    // with whole still far from overflowing.
    while (*p >= '0' && *p <= '9' && p - digits < 16)
        whole = whole * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p > digits && p - digits <= 15) {
        const char* rest = p;
        while (isspace(static_cast<unsigned char>(*rest)))
            rest++;
        if (*rest == '\0') {
            const double d = static_cast<double>(whole);
            *out = static_cast<lua_Number>(*s == '-' ? -d : d);
            return true;
        }
    }
    char* end;
    double d = strtod(s, &end);
    if (end == s)
        return false;
    // A strtod that stops at the x of 0x10 has read just the 0, so the whole text is read again in
    // base 16.
    if (*end == 'x' || *end == 'X')
        d = static_cast<double>(strtoul(s, &end, 16));
    if (end == s)
        return false;
    while (isspace(static_cast<unsigned char>(*end)))
        end++;
    if (*end != '\0')
        return false;
    *out = static_cast<lua_Number>(d);
    return true;
}

int VmFormatNumber(char* buf, lua_Number n) {
    // Integral values of magnitude below 1e14 come out of "%.14g" as their plain
    // digits; most numbers turned into text are such counters, so write those
    // directly. Zero keeps its sign ("-0") through the general path.
    double d = static_cast<double>(n);
    if (d > -1e14 && d < 1e14 && d != 0) {
        long long v = static_cast<long long>(d);
        if (static_cast<double>(v) == d) {
            char digits[24];
            int len = 0;
            unsigned long long u =
                v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            // Digits come out lowest first, so they are collected here and copied in reverse
            // below.
            do {
                digits[len++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u != 0);
            int out = 0;
            if (v < 0)
                buf[out++] = '-';
            while (len > 0)
                buf[out++] = digits[--len];
            buf[out] = '\0';
            return out;
        }
    }
    return snprintf(buf, 32, "%.14g", d);
}

int VmNumberToInt(lua_Number n) {
    if (std::isnan(n))
        return 0;
    // 2^31 is exact as a float and INT_MAX is not. Casting a value outside int range would be
    // undefined.
    if (n >= 2147483648.0f)
        return INT_MAX;
    if (n <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(n);
}

int VmFloatingByteEncode(unsigned int x) {
    int e = 0;
    // Halving rounds up: 100 goes to 50, 25, 13 with e = 3 and encodes as 37, which decodes to 104
    // rather than to something below 100.
    while (x >= 16) {
        x = (x + 1) >> 1;
        e++;
    }
    if (x < 8)
        return static_cast<int>(x);
    return ((e + 1) << 3) | (static_cast<int>(x) - 8);
}

bool VmRawEqual(const VmValue* a, const VmValue* b) {
    if (a->mTag != b->mTag)
        return false;
    switch (a->mTag) {
    case LUA_TNIL:
        return true;
    case LUA_TNUMBER:
        return a->mU.mNumber == b->mU.mNumber;
    case LUA_TBOOLEAN:
        return a->mU.mBool == b->mU.mBool;
    case LUA_TLIGHTUSERDATA:
        return a->mU.mpPtr == b->mU.mpPtr;
    // Strings compare by identity here, so equal text must be one shared object.
    default:
        return a->mU.mpGc == b->mU.mpGc;
    }
}

void VmChunkId(char* out, const char* source, size_t size) {
    if (*source == '=') {
        snprintf(out, size, "%s", source + 1);
        return;
    }
    if (*source == '@') {
        source++;
        size_t len = strlen(source);
        size_t room = size - 8;
        out[0] = '\0';
        if (len > room) {
            source += len - room;
            strcpy(out, "...");
        }
        strcat(out, source);
        return;
    }
    size_t len = strcspn(source, "\n\r");
    // The 17 covers the quoting, the dots and the terminator. A smaller size would wrap this
    // unsigned subtraction.
    size_t room = size - 17;
    bool cut = false;
    if (len > room) {
        len = room;
        cut = true;
    }
    if (source[len] != '\0')
        cut = true;
    strcpy(out, "[string \"");
    strncat(out, source, len);
    if (cut)
        strcat(out, "...");
    strcat(out, "\"]");
}
