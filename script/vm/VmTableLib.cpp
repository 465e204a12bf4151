// Table library: list operations over the raw array border, the sort, and
// the dialect's value searches find and contains.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmObject.h"
#include "script/vm/VmExecute.h"
#include "script/vm/VmState.h"
#include "script/vm/VmTable.h"

#include <climits>
#include <cstring>

namespace {

// Positions and counts saturate to the int range (NaN gives 0).
int CheckIndex(lua_State* L, int narg) { return VmNumberToInt(luaL_checknumber(L, narg)); }
int OptIndex(lua_State* L, int narg, int def) { return lua_isnoneornil(L, narg) ? def : CheckIndex(L, narg); }

int Length(lua_State* L, int idx) {
    size_t n = lua_objlen(L, idx);
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int CheckedLength(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    return Length(L, 1);
}

int TabForeachi(lua_State* L) {
    int n = CheckedLength(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        if (i == INT_MAX)
            break;
    }
    return 0;
}

int TabForeach(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -3);
        lua_pushvalue(L, -3);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 2);
    }
    return 0;
}

int TabMaxn(lua_State* L) {
    lua_Number max = 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            lua_Number v = lua_tonumber(L, -1);
            if (v > max)
                max = v;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

int TabGetn(lua_State* L) {
    lua_pushinteger(L, CheckedLength(L));
    return 1;
}

int TabSetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    return luaL_error(L, "'setn' is obsolete");
}

int TabInsert(lua_State* L) {
    int e = CheckedLength(L);
    if (e < INT_MAX)
        e++; // first empty element
    int pos;
    switch (lua_gettop(L)) {
    case 2:
        pos = e;
        break;
    case 3: {
        pos = CheckIndex(L, 2);
        if (pos > e)
            e = pos;
        int i = e;
        if (i > pos) { // the top element may be a new key: the general path grows the table
            lua_rawgeti(L, 1, i - 1);
            lua_rawseti(L, 1, i);
            i--;
        }
        VmTable* t = VmTab(L->mpBase);
        if (pos >= 1 && i > pos && i <= t->mArraySize) { // the rest in the array part: shift in place
            // Values only move within the table: no new reference, no barrier.
            memmove(&t->mpArray[pos], &t->mpArray[pos - 1], static_cast<size_t>(i - pos) * sizeof(VmValue));
            i = pos;
        }
        for (; i > pos; i--) { // move up elements
            lua_rawgeti(L, 1, i - 1);
            lua_rawseti(L, 1, i);
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(L, 1, pos);
    return 0;
}

int TabRemove(lua_State* L) {
    int e = CheckedLength(L);
    int pos = OptIndex(L, 2, e);
    if (e == 0 || pos < 1 || pos > e)
        return 0;
    VmTable* t = VmTab(L->mpBase);
    if (e <= t->mArraySize) { // all in the array part: shift in place
        VmPushValue(L, &t->mpArray[pos - 1]);
        // Values only move within the table: no new reference, no barrier.
        for (; pos < e; pos++)
            VmCopy(&t->mpArray[pos - 1], &t->mpArray[pos]);
        VmSetNil(&t->mpArray[e - 1]);
        return 1;
    }
    lua_rawgeti(L, 1, pos);
    for (; pos < e; pos++) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, e);
    return 1;
}

// Numbers are written in the number format straight into the buffer, so
// no string is made for them; a string that fits in the buffer is copied
// from the table without a trip through the stack. The table is argument 1.
void AddConcatField(lua_State* L, luaL_Buffer* b, int i) {
    constexpr size_t kNumberText = 32;
    const VmValue* v = VmTableGetInt(VmTab(L->mpBase), i);
    size_t room = static_cast<size_t>(b->buffer + LUAL_BUFFERSIZE - b->p);
    if (VmIsNumber(v)) {
        lua_Number n = VmNum(v);
        if (room < kNumberText)
            luaL_prepbuffer(b);
        luaL_addsize(b, static_cast<size_t>(VmFormatNumber(b->p, n)));
        return;
    }
    if (VmIsString(v) && VmStr(v)->mLen <= room) {
        memcpy(b->p, VmStrData(v), VmStr(v)->mLen);
        luaL_addsize(b, VmStr(v)->mLen);
        return;
    }
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
    luaL_addvalue(b);
}

int TabConcat(lua_State* L) {
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = OptIndex(L, 3, 1);
    int last = lua_isnoneornil(L, 4) ? Length(L, 1) : CheckIndex(L, 4);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        AddConcatField(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last)
        AddConcatField(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

// Value searches: lua_equal with the sought value first, so a sought table
// with "__eq" decides against values of any type.
bool FindValue(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (lua_equal(L, 2, -1)) {
            lua_pop(L, 1);
            return true; // the key is on top
        }
        lua_pop(L, 1);
    }
    return false;
}

int TabFind(lua_State* L) {
    if (!FindValue(L))
        lua_pushnil(L);
    return 1;
}

int TabContains(lua_State* L) {
    lua_pushboolean(L, FindValue(L));
    return 1;
}

// --- sort -------------------------------------------------------------------

// The sort's reads, writes and comparisons are its whole cost, so they work on the list (argument
// 1) and the stack directly rather than through the API's index translation. Each read and write
// still goes through the table, since a comparator may change the list while it is sorted.
void Get(lua_State* L, int i) {
    VmCopy(L->mpTop, VmTableGetInt(VmTab(L->mpBase), i));
    VmIncrTop(L);
}

void Set(lua_State* L, int i) {
    VmTable* h = VmTab(L->mpBase);
    *VmTableSetInt(L, h, i) = L->mpTop[-1];
    VmBarrierTable(L, h, L->mpTop - 1);
    L->mpTop--;
}

void Set2(lua_State* L, int i, int j) {
    Set(L, i);
    Set(L, j);
}

// a < b under the comparator at index 2 (when there is one), or the
// language's order. Both indices are negative, so each push moves them one
// further down.
bool SortLess(lua_State* L, bool comparator, int a, int b) {
    VmValue* top = L->mpTop;
    if (!comparator) {
        const VmValue* x = top + a;
        const VmValue* y = top + b;
        if (VmIsNumber(x) && VmIsNumber(y))
            return VmNum(x) < VmNum(y);
        return VmLessThan(L, x, y);
    }
    // Three slots: the sort reserved its stack room up front.
    VmCopy(top, L->mpBase + 1);
    VmCopy(top + 1, top + a);
    VmCopy(top + 2, top + b);
    L->mpTop = top + 3;
    lua_call(L, 2, 1);
    bool res = !VmIsFalse(L->mpTop - 1);
    L->mpTop--;
    return res;
}

// Partitions l..u around the pivot P on top (P is also at u - 1); returns the
// pivot's final position. An inconsistent order stops before leaving l..u.
int Partition(lua_State* L, bool comparator, int l, int u) {
    int i = l;
    int j = u - 1;
    for (;;) {
        for (;;) { // repeat ++i while a[i] < P
            if (++i > u)
                luaL_error(L, "invalid order function for sorting");
            Get(L, i);
            if (!SortLess(L, comparator, -1, -2))
                break;
            lua_pop(L, 1);
        }
        for (;;) { // repeat --j while P < a[j]
            if (--j < l)
                luaL_error(L, "invalid order function for sorting");
            Get(L, j);
            if (!SortLess(L, comparator, -3, -1))
                break;
            lua_pop(L, 1);
        }
        if (j < i) {
            lua_pop(L, 3); // a[i], a[j], P
            return i;
        }
        Set2(L, i, j);
    }
}

void AuxSort(lua_State* L, bool comparator, int l, int u) {
    while (l < u) {
        Get(L, l);
        Get(L, u);
        if (SortLess(L, comparator, -1, -2)) {
            Set2(L, l, u);
        } else {
            lua_pop(L, 2);
        }
        if (u - l == 1)
            break;
        int i = l + (u - l) / 2;
        Get(L, i);
        Get(L, l);
        if (SortLess(L, comparator, -2, -1)) {
            Set2(L, i, l);
        } else {
            lua_pop(L, 1);
            Get(L, u);
            if (SortLess(L, comparator, -1, -2)) {
                Set2(L, i, u);
            } else {
                lua_pop(L, 2);
            }
        }
        if (u - l == 2)
            break;
        Get(L, i); // pivot
        lua_pushvalue(L, -1);
        Get(L, u - 1);
        Set2(L, i, u - 1);
        i = Partition(L, comparator, l, u);
        Get(L, u - 1);
        Get(L, i);
        Set2(L, u - 1, i);
        // Recurse into the smaller part, loop on the larger.
        if (i - l < u - i) {
            AuxSort(L, comparator, l, i - 1);
            l = i + 1;
        } else {
            AuxSort(L, comparator, i + 1, u);
            u = i - 1;
        }
    }
}

int TabSort(lua_State* L) {
    int n = CheckedLength(L);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    AuxSort(L, !lua_isnil(L, 2), 1, n);
    return 0;
}

const luaL_Reg kTableFunctions[] = {{"concat", TabConcat}, {"foreach", TabForeach},   {"foreachi", TabForeachi},
                                    {"getn", TabGetn},     {"maxn", TabMaxn},         {"insert", TabInsert},
                                    {"remove", TabRemove}, {"setn", TabSetn},         {"sort", TabSort},
                                    {"find", TabFind},     {"contains", TabContains}, {nullptr, nullptr}};

} // namespace

int luaopen_table(lua_State* L) {
    luaL_register(L, "table", kTableFunctions);
    return 1;
}
