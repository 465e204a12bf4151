// String library: byte-wise string functions, pattern searches and the
// metatable that makes the library the index of every string.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"
#include "script/vm/VmStringLib_local.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Characters that make a pattern more than plain text.
constexpr const char* kPatternSpecials = "^$*+?.([%-";
// What the matcher treats as more than a byte to compare: the specials and the closing of a
// capture (which find's plain test lets through, as a plain find never reaches the matcher).
constexpr const char* kMatcherSpecials = "^$*+?.([%-)";

// A negative position counts from the end; the result is never below 0.
ptrdiff_t RelativePosition(lua_Integer pos, size_t len) {
    if (pos < 0)
        pos += static_cast<lua_Integer>(len) + 1;
    return pos >= 0 ? static_cast<ptrdiff_t>(pos) : 0;
}

int StrLen(lua_State* L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, static_cast<lua_Integer>(l));
    return 1;
}

int StrSub(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t start = RelativePosition(luaL_checkinteger(L, 2), l);
    ptrdiff_t end = RelativePosition(luaL_optinteger(L, 3, -1), l);
    if (start < 1)
        start = 1;
    if (end > static_cast<ptrdiff_t>(l))
        end = static_cast<ptrdiff_t>(l);
    if (start <= end) {
        lua_pushlstring(L, s + start - 1, static_cast<size_t>(end - start + 1));
    } else {
        lua_pushlstring(L, "", 0);
    }
    return 1;
}

int StrReverse(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (l > 0)
        luaL_addchar(&b, s[--l]);
    luaL_pushresult(&b);
    return 1;
}

template <int (*Convert)(int)>
int StrMapBytes(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++)
        luaL_addchar(&b, static_cast<char>(Convert(static_cast<unsigned char>(s[i]))));
    luaL_pushresult(&b);
    return 1;
}

// The result is built in a scratch block of the final size, so a count that
// cannot be met fails at once with a memory error instead of running on.
int StrRep(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    lua_Integer n = luaL_checkinteger(L, 2);
    if (l == 0 || n <= 0) {
        lua_pushlstring(L, "", 0);
        return 1;
    }
    if (static_cast<uint64_t>(n) > (SIZE_MAX - 1) / l)
        return luaL_error(L, "memory allocation error: block too big");
    size_t total = l * static_cast<size_t>(n);
    char* out = static_cast<char*>(lua_newuserdata(L, total));
    memcpy(out, s, l);
    for (size_t done = l; done < total;) { // double the filled part
        size_t step = done < total - done ? done : total - done;
        memcpy(out + done, out, step);
        done += step;
    }
    lua_pushlstring(L, out, total);
    return 1;
}

int StrByte(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    ptrdiff_t first = RelativePosition(luaL_optinteger(L, 2, 1), l);
    ptrdiff_t last = RelativePosition(luaL_optinteger(L, 3, first), l);
    if (first <= 0)
        first = 1;
    if (last > static_cast<ptrdiff_t>(l))
        last = static_cast<ptrdiff_t>(l);
    if (first > last)
        return 0;
    ptrdiff_t n = last - first + 1;
    if (n >= INT_MAX)
        return luaL_error(L, "string slice too long");
    if (n > LUA_MINSTACK) // a C function starts with LUA_MINSTACK free slots
        luaL_checkstack(L, static_cast<int>(n), "string slice too long");
    for (ptrdiff_t i = 0; i < n; i++)
        lua_pushinteger(L, static_cast<unsigned char>(s[first + i - 1]));
    return static_cast<int>(n);
}

int StrChar(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        lua_Integer c = luaL_checkinteger(L, i);
        luaL_argcheck(L, c >= 0 && c <= 255, i, "invalid value");
        luaL_addchar(&b, static_cast<char>(static_cast<unsigned char>(c)));
    }
    luaL_pushresult(&b);
    return 1;
}

int DumpWriter(lua_State*, const void* p, size_t size, void* ud) {
    if (size > 0)
        luaL_addlstring(static_cast<luaL_Buffer*>(ud), static_cast<const char*>(p), size);
    return 0;
}

int StrDump(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (lua_dump(L, DumpWriter, &b) != 0)
        return luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// Start of needle in haystack, or null; an empty needle is found at once.
// Scans for the first byte and compares the rest: searches usually stop
// after a short stretch, where a setup-heavy search would cost more.
const char* FindPlain(const char* haystack, size_t hayLen, const char* needle, size_t needleLen) {
    if (needleLen == 0)
        return haystack;
    if (needleLen > hayLen)
        return nullptr;
    const char* end = haystack + (hayLen - needleLen) + 1; // last possible start + 1
    const char* at = haystack;
    while ((at = static_cast<const char*>(memchr(at, *needle, static_cast<size_t>(end - at)))) != nullptr) {
        if (memcmp(at + 1, needle + 1, needleLen - 1) == 0)
            return at;
        at++;
    }
    return nullptr;
}

int FindAux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    if (init > static_cast<ptrdiff_t>(ls))
        init = static_cast<ptrdiff_t>(ls);
    if (find && (lua_toboolean(L, 4) || strpbrk(p, kPatternSpecials) == nullptr)) {
        const char* at = FindPlain(s + init, ls - static_cast<size_t>(init), p, lp);
        if (at != nullptr) {
            lua_pushinteger(L, at - s + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(at - s + lp));
            return 2;
        }
    } else {
        VmMatchState ms;
        VmMatchInit(&ms, L, s, ls, p);
        bool anchor = *p == '^';
        if (anchor)
            p++;
        const char* s1 = s + init;
        const char* firstEnd = anchor ? nullptr : VmFirstItemEnd(&ms, p);
        do {
            if (firstEnd != nullptr) { // past the bytes where the match fails on its first item
                while (s1 < ms.mpSourceEnd && !VmSingleMatch(static_cast<unsigned char>(*s1), p, firstEnd))
                    s1++;
                if (s1 == ms.mpSourceEnd)
                    break;
            }
            VmMatchReset(&ms);
            const char* e = VmMatch(&ms, s1, p);
            if (e != nullptr) {
                if (!find)
                    return VmPushCaptures(&ms, s1, e);
                lua_pushinteger(L, s1 - s + 1);
                lua_pushinteger(L, e - s);
                return VmPushCaptures(&ms, nullptr, nullptr) + 2;
            }
        } while (s1++ < ms.mpSourceEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int StrFind(lua_State* L) { return FindAux(L, true); }
int StrMatch(lua_State* L) { return FindAux(L, false); }

// Upvalues: subject, pattern, next start as a light userdata holding the
// byte offset (exact for any length, unlike a number).
int GmatchAux(lua_State* L) {
    size_t ls;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    size_t start = reinterpret_cast<uintptr_t>(lua_touserdata(L, lua_upvalueindex(3)));
    VmMatchState ms;
    VmMatchInit(&ms, L, s, ls, p);
    for (const char* src = s + start; src <= ms.mpSourceEnd; src++) {
        VmMatchReset(&ms);
        const char* e = VmMatch(&ms, src, p);
        if (e == nullptr)
            continue;
        size_t next = static_cast<size_t>(e - s);
        if (e == src)
            next++; // an empty match moves on by one byte
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(next)));
        lua_replace(L, lua_upvalueindex(3));
        return VmPushCaptures(&ms, src, e);
    }
    return 0;
}

int StrGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushlightuserdata(L, nullptr);
    lua_pushcclosure(L, GmatchAux, 3);
    return 1;
}

// Adds the replacement string with its %0..%9 references.
void AddString(VmMatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != '%') {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++; // a '%' at the very end reads the terminating zero byte
        if (!isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            VmPushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void AddValue(VmMatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = VmPushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        VmPushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        AddString(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) { // nil or false keeps the matched text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int StrGsub(lua_State* L) {
    size_t srcl;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    int tr = lua_type(L, 3);
    lua_Integer maxReplacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    bool anchor = *p == '^';
    if (anchor)
        p++;
    VmMatchState ms;
    VmMatchInit(&ms, L, src, srcl, p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_Integer n = 0;
    // A pattern of plain characters matches where its text does: the scan skips to each place with
    // a plain search, and the matcher runs there only (for the replacement's captures).
    const size_t plainLength = !anchor && *p != '\0' && strpbrk(p, kMatcherSpecials) == nullptr ? strlen(p) : 0;
    while (plainLength > 0 && n < maxReplacements) {
        const char* at = FindPlain(src, static_cast<size_t>(ms.mpSourceEnd - src), p, plainLength);
        if (at == nullptr)
            break;
        luaL_addlstring(&b, src, static_cast<size_t>(at - src));
        VmMatchReset(&ms);
        const char* e = VmMatch(&ms, at, p);
        if (e == nullptr) { // the matcher has the last word, as at any other place
            luaL_addchar(&b, *at);
            src = at + 1;
            continue;
        }
        n++;
        AddValue(&ms, &b, at, e);
        src = e;
    }
    const char* firstEnd = plainLength == 0 && !anchor ? VmFirstItemEnd(&ms, p) : nullptr;
    while (plainLength == 0 && n < maxReplacements) {
        if (firstEnd != nullptr) { // the bytes where the match fails on its first item are copied as they are
            const char* from = src;
            while (src < ms.mpSourceEnd && !VmSingleMatch(static_cast<unsigned char>(*src), p, firstEnd))
                src++;
            luaL_addlstring(&b, from, static_cast<size_t>(src - from));
            if (src == ms.mpSourceEnd)
                break;
        }
        VmMatchReset(&ms);
        const char* e = VmMatch(&ms, src, p);
        if (e != nullptr) {
            n++;
            AddValue(&ms, &b, src, e);
        }
        if (e != nullptr && e > src) {
            src = e;
        } else if (src < ms.mpSourceEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(ms.mpSourceEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

int ToLower(int c) { return tolower(c); }
int ToUpper(int c) { return toupper(c); }

const luaL_Reg kStringFunctions[] = {{"byte", StrByte},
                                     {"char", StrChar},
                                     {"dump", StrDump},
                                     {"find", StrFind},
                                     {"format", VmStringFormat},
                                     {"gfind", StrGmatch},
                                     {"gmatch", StrGmatch},
                                     {"gsub", StrGsub},
                                     {"len", StrLen},
                                     {"lower", StrMapBytes<ToLower>},
                                     {"match", StrMatch},
                                     {"rep", StrRep},
                                     {"reverse", StrReverse},
                                     {"sub", StrSub},
                                     {"upper", StrMapBytes<ToUpper>},
                                     {nullptr, nullptr}};

// Every string shares one metatable whose __index is the library table.
void CreateStringMetatable(lua_State* L) {
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "");
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

} // namespace

int luaopen_string(lua_State* L) {
    luaL_register(L, "string", kStringFunctions);
    lua_getfield(L, -1, "gmatch");
    lua_setfield(L, -2, "gfind");
    CreateStringMetatable(L);
    return 1;
}
