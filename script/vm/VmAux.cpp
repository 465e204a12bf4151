// Auxiliary library: argument checks, buffers, references, registration,
// loading and the library slots of luaL_openlibs.

#include "script/vm/VmAux.h"

#include "script/vm/VmLibs.h"
#include "script/vm/VmState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Helpers that C functions of the script VM build on, working mostly through the value stack.
// Argument checks try a direct read of the argument's stack slot first and fall back to the
// general interface for conversions and failures; a failure runs through luaL_typerror or
// luaL_argerror into luaL_error, which raises and does not come back. String buffers keep finished
// pieces on the stack, so callers must leave the stack balanced between buffer calls. Loading from
// files, buffers and strings ends in lua_load. The file loader and the library openers are
// process-wide state shared by every lua_State.
constexpr int kFreeListRef = 0; // slot 0 of a reference table: free-list head

// Null selects DefaultFileLoader; luaL_loadfile looks at this on each call, so a change takes
// effect with the next load.
VmFileLoader gFileLoader = nullptr;

// Parallel to kLibraryNames: slot i is opened with name i, so both arrays must keep the same
// order.
lua_CFunction gLibraryOpeners[kVmLibrarySlots] = {luaopen_base, luaopen_package, luaopen_table, luaopen_io,
                                                  luaopen_os,   luaopen_string,  luaopen_math,  luaopen_debug};
const char* const kLibraryNames[kVmLibrarySlots] = {"", "package", "table", "io", "os", "string", "math", "debug"};

// Turns a relative index into an absolute one so that it stays right after further pushes: with 5
// values on the stack, -1 becomes 5. Pseudo-indices, at or below LUA_REGISTRYINDEX, do not depend
// on the top and pass unchanged.
int AbsIndex(lua_State* L, int i) { return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1; }

void TagError(lua_State* L, int narg, int tag) { luaL_typerror(L, narg, lua_typename(L, tag)); }

// The stack slot of argument narg of the running C function, or null when
// narg is not a positive index below the top (absent, or a pseudo-index):
// the checks below read it directly and leave other cases to the general path.
inline const VmValue* ArgumentSlot(lua_State* L, int narg) {
    if (narg <= 0)
        return nullptr;
    // Argument 1 sits at mpBase, hence the minus one; a slot at or above mpTop holds no argument.
    const VmValue* o = L->mpBase + (narg - 1);
    return o < L->mpTop ? o : nullptr;
}

// Reader state for ReadWholeBuffer. The bytes are borrowed and must outlive the lua_load call that
// reads them.
struct LoadBufferData {
    const char* mpData;
    size_t mSize;
};

const char* ReadWholeBuffer(lua_State*, void* ud, size_t* size) {
    LoadBufferData* d = static_cast<LoadBufferData*>(ud);
    if (d->mSize == 0)
        return nullptr;
    *size = d->mSize;
    // Zeroing the size marks the block as handed out, so the next call returns null and ends the
    // chunk. An empty buffer ends at once.
    d->mSize = 0;
    return d->mpData;
}

// Cuts at the last slash: "a/b/c.lua" gives "c.lua", and a path without a slash comes back whole.
// The result points into path.
const char* BareName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Reads the file into one string on the stack, compiles it from there and leaves just the chunk or
// an error message, whatever the outcome.
int DefaultFileLoader(lua_State* L, const char* filename) {
    FILE* f = filename != nullptr ? fopen(filename, "rb") : nullptr;
    if (f == nullptr) {
        lua_pushfstring(L, "cannot read %s: %s", filename != nullptr ? filename : "(null)",
                        strerror(filename != nullptr ? errno : ENOENT));
        return LUA_ERRFILE;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t n;
    char chunk[LUAL_BUFFERSIZE];
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        luaL_addlstring(&b, chunk, n);
    // The read error and errno are taken before fclose, which may change errno.
    bool failed = ferror(f) != 0;
    int err = errno;
    fclose(f);
    luaL_pushresult(&b);
    if (failed) {
        // A partial read is discarded, so a truncated script is not compiled.
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s: %s", filename, strerror(err));
        return LUA_ERRFILE;
    }
    size_t len;
    // text points into the string on the stack, which therefore stays there until the compile is
    // over.
    const char* text = lua_tolstring(L, -1, &len);
    int status = luaL_loadbuffer(L, text, len, BareName(filename));
    // Removes the source text from beneath the chunk or message that luaL_loadbuffer pushed.
    lua_remove(L, -2);
    return status;
}

// Buffer pieces live on the stack; merging keeps them few.
constexpr int kBufferLevels = 10;

size_t BufferLength(const luaL_Buffer* B) { return static_cast<size_t>(B->p - B->buffer); }

// Moves the buffered bytes to the stack as a new piece and counts it in lvl. Returns false, with
// nothing pushed, when there were no bytes.
bool EmptyBuffer(luaL_Buffer* B) {
    size_t l = BufferLength(B);
    if (l == 0)
        return false;
    lua_pushlstring(B->L, B->buffer, l);
    B->p = B->buffer;
    B->lvl++;
    return true;
}

// Merges pieces from the top down while the merged length exceeds the next piece or too many
// pieces remain. Lengths 500, 200, 300 with 300 on top: 300 beats 200 and makes 500, which does
// not beat 500, so two pieces of 500 remain. Long pieces are thus not copied again for each short
// addition.
void AdjustStack(luaL_Buffer* B) {
    if (B->lvl <= 1)
        return;
    lua_State* L = B->L;
    int toGet = 1;
    size_t toplen = lua_objlen(L, -1);
    do {
        size_t l = lua_objlen(L, -(toGet + 1));
        // The first test forces a merge once kBufferLevels pieces would be left, so at most nine
        // remain afterwards.
        if (B->lvl - toGet + 1 >= kBufferLevels || toplen > l) {
            toplen += l;
            toGet++;
        } else {
            break;
        }
    } while (toGet < B->lvl);
    lua_concat(L, toGet);
    // toGet pieces became one.
    B->lvl = B->lvl - toGet + 1;
}

} // namespace

void VmSetFileLoader(VmFileLoader loader) { gFileLoader = loader; }

// Slots out of range are ignored. A null opener empties the slot, and luaL_openlibs then passes
// over it.
void VmSetLibraryOpener(int slot, lua_CFunction opener) {
    if (slot >= 0 && slot < kVmLibrarySlots)
        gLibraryOpeners[slot] = opener;
}

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
    lua_Debug ar;
    // Level 0 is the running C function; without a frame there is no name to report.
    if (!lua_getstack(L, 0, &ar))
        return luaL_error(L, "bad argument #%d (%s)", narg, extramsg);
    lua_getinfo(L, "n", &ar);
    if (strcmp(ar.namewhat, "method") == 0) {
        // In a method call the object is argument 1, but the script author does not count it: a
        // bad second argument is reported as #1, and a bad first one as a bad self.
        narg--;
        if (narg == 0)
            return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    if (ar.name == nullptr)
        ar.name = "?";
    return luaL_error(L, "bad argument #%d to '%s' (%s)", narg, ar.name, extramsg);
}

int luaL_typerror(lua_State* L, int narg, const char* tname) {
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
}

// Pushes exactly one string in every case, empty if the level has no known source line, since
// luaL_error and others concatenate it without checking.
void luaL_where(lua_State* L, int level) {
    lua_Debug ar;
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushlstring(L, "", 0);
}

int luaL_error(lua_State* L, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Level 1 is the caller of the running C function, so the message points at the script line
    // that made the call.
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, args);
    va_end(args);
    lua_concat(L, 2);
    return lua_error(L);
}

// Returns the index of the matching name in lst, which must end with a null pointer. With a null
// def the argument is required.
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]) {
    const char* name = def != nullptr ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i] != nullptr; i++) {
        if (strcmp(lst[i], name) == 0)
            return i;
    }
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

// Pushes one value either way: returns 1 with a fresh table, or 0 with whatever the registry
// already holds under tname.
int luaL_newmetatable(lua_State* L, const char* tname) {
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    if (!lua_isnil(L, -1))
        return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    // The copy is consumed by lua_setfield; the original stays as the result.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
    void* p = lua_touserdata(L, ud);
    // The type test rejects light userdata, for which lua_touserdata also gives a pointer.
    if (p != nullptr && lua_type(L, ud) == LUA_TUSERDATA && lua_getmetatable(L, ud)) {
        lua_getfield(L, LUA_REGISTRYINDEX, tname);
        // Identity with the registered metatable is what proves the userdata's type; no metamethod
        // takes part.
        if (lua_rawequal(L, -1, -2)) {
            lua_pop(L, 2);
            return p;
        }
        lua_pop(L, 2);
    }
    luaL_typerror(L, ud, tname);
    return nullptr;
}

void luaL_checkstack(lua_State* L, int space, const char* mes) {
    if (!lua_checkstack(L, space))
        luaL_error(L, "stack overflow (%s)", mes);
}

void luaL_checktype(lua_State* L, int narg, int t) {
    if (const VmValue* o = ArgumentSlot(L, narg); o != nullptr && o->mTag == t)
        return;
    // Also handles absent arguments and pseudo-indices, for which ArgumentSlot gave null.
    if (lua_type(L, narg) != t)
        TagError(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
    if (ArgumentSlot(L, narg) != nullptr)
        return;
    if (lua_type(L, narg) == LUA_TNONE)
        luaL_argerror(L, narg, "value expected");
}

namespace {

// The general paths of the checks below, kept out of line so that their
// fast paths stay leaf code.
[[gnu::noinline]] const char* CheckStringSlow(lua_State* L, int narg, size_t* len) {
    // Numbers are accepted here as well, since lua_tolstring converts them; null means the value
    // is neither string nor number.
    const char* s = lua_tolstring(L, narg, len);
    if (s == nullptr)
        TagError(L, narg, LUA_TSTRING);
    return s;
}

[[gnu::noinline]] lua_Number CheckNumberSlow(lua_State* L, int narg) {
    lua_Number d = lua_tonumber(L, narg);
    // Zero is both a valid value and the sign of a failed conversion, so only then is the type
    // examined: the string "0" passes, "abc" raises.
    if (d == 0 && !lua_isnumber(L, narg))
        TagError(L, narg, LUA_TNUMBER);
    return d;
}

[[gnu::noinline]] lua_Integer CheckIntegerSlow(lua_State* L, int narg) {
    lua_Integer d = lua_tointeger(L, narg);
    if (d == 0 && !lua_isnumber(L, narg))
        TagError(L, narg, LUA_TNUMBER);
    return d;
}

} // namespace

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
    if (const VmValue* o = ArgumentSlot(L, narg); o != nullptr && VmIsString(o)) {
        if (len != nullptr)
            *len = VmStr(o)->mLen;
        return VmStrData(o);
    }
    return CheckStringSlow(L, narg, len);
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
    if (lua_isnoneornil(L, narg)) {
        // A null default is allowed and reports length 0.
        if (len != nullptr)
            *len = def != nullptr ? strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
    if (const VmValue* o = ArgumentSlot(L, narg); o != nullptr && VmIsNumber(o))
        return VmNum(o);
    return CheckNumberSlow(L, narg);
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
    if (const VmValue* o = ArgumentSlot(L, narg); o != nullptr && VmIsNumber(o))
        return VmNum(o);
    return lua_isnoneornil(L, narg) ? def : luaL_checknumber(L, narg);
}

lua_Integer luaL_checkinteger(lua_State* L, int narg) {
    if (const VmValue* o = ArgumentSlot(L, narg); o != nullptr && VmIsNumber(o))
        return VmNumberToInteger(VmNum(o));
    return CheckIntegerSlow(L, narg);
}

lua_Integer luaL_optinteger(lua_State* L, int narg, lua_Integer def) {
    // Strings and other types fall through to the conversion below.
    if (narg > 0) { // an argument slot: absent, nil or a number decide here
        const VmValue* o = L->mpBase + (narg - 1);
        if (o >= L->mpTop)
            return def;
        if (VmIsNumber(o))
            return VmNumberToInteger(VmNum(o));
        if (VmIsNil(o))
            return def;
    }
    return lua_isnoneornil(L, narg) ? def : CheckIntegerSlow(L, narg);
}

// Looks the field up raw. Returns 1 with only the field's value pushed, or 0 with the stack
// unchanged.
int luaL_getmetafield(lua_State* L, int obj, const char* event) {
    if (!lua_getmetatable(L, obj))
        return 0;
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
    // Made absolute because the metafield is pushed before obj is used again.
    obj = AbsIndex(L, obj);
    if (!luaL_getmetafield(L, obj, event))
        return 0;
    lua_pushvalue(L, obj);
    lua_call(L, 1, 1);
    return 1;
}

// With no upvalues, the library table is left on the stack.
void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l) { luaI_openlib(L, libname, l, 0); }

// Fills a library table with functions that each get copies of the nup values on top of the stack.
// With a null libname the table must already lie beneath those values. At the end the values are
// gone and the table is on top.
void luaI_openlib(lua_State* L, const char* libname, const luaL_Reg* l, int nup) {
    if (libname != nullptr) {
        int size = 0;
        // The count only presizes a table that has to be created.
        for (const luaL_Reg* r = l; r->name != nullptr; r++)
            size++;
        luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
        lua_getfield(L, -1, libname);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            if (luaL_findtable(L, LUA_GLOBALSINDEX, libname, size) != nullptr)
                luaL_error(L, "name conflict for module '%s'", libname);
            lua_pushvalue(L, -1);
            // Recorded under "_LOADED" so that a later registration with the same name extends
            // this table.
            lua_setfield(L, -3, libname);
        }
        lua_remove(L, -2);
        // Sinks the table below the upvalues, the layout the loop expects.
        lua_insert(L, -(nup + 1));
    }
    for (; l->name != nullptr; l++) {
        // Each push shifts the stack by one, so the constant -nup walks through all upvalues in
        // order.
        for (int i = 0; i < nup; i++)
            lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        // The closure on top and nup upvalues lie above the table, hence nup + 2.
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

// Replaces plain text, not patterns. p must not be empty, as a match of length zero would not move
// s forward. The returned text belongs to the string left on the stack.
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) {
    size_t l = strlen(p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char* wild;
    while ((wild = strstr(s, p)) != nullptr) {
        luaL_addlstring(&b, s, static_cast<size_t>(wild - s));
        luaL_addstring(&b, r);
        s = wild + l;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
}

// Walks a dotted name from the table at idx, creating tables that are absent. "a.b" finds or makes
// a, then b within it, and leaves b on the stack with a null result. If a part holds something
// other than a table, nothing is left pushed and the name from that part on is returned.
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint) {
    lua_pushvalue(L, idx);
    do {
        const char* e = strchr(fname, '.');
        if (e == nullptr)
            e = fname + strlen(fname);
        lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            // An intermediate table gets room for its one child; the last one gets the caller's
            // hint.
            lua_createtable(L, 0, *e == '.' ? 1 : szhint);
            lua_pushlstring(L, fname, static_cast<size_t>(e - fname));
            lua_pushvalue(L, -2);
            lua_settable(L, -4);
        } else if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            return fname;
        }
        lua_remove(L, -2);
        // fname now follows either a dot or the terminator, which the loop condition tells apart
        // by looking one character back.
        fname = e + 1;
    } while (*(fname - 1) == '.');
    return nullptr;
}

char* luaL_prepbuffer(luaL_Buffer* B) {
    if (EmptyBuffer(B))
        AdjustStack(B);
    return B->buffer;
}

// The buffer fills and empties where luaL_addchar's byte-by-byte adding would (a full buffer is
// emptied only when a byte follows), a block at a time.
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
    while (l > 0) {
        if (B->p >= B->buffer + LUAL_BUFFERSIZE)
            luaL_prepbuffer(B);
        size_t room = static_cast<size_t>(B->buffer + LUAL_BUFFERSIZE - B->p);
        size_t n = l < room ? l : room;
        memcpy(B->p, s, n);
        B->p += n;
        s += n;
        l -= n;
    }
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_pushresult(luaL_Buffer* B) {
    EmptyBuffer(B);
    // With nothing added lvl is 0, and lua_concat of zero values pushes an empty string.
    lua_concat(B->L, B->lvl);
    B->lvl = 1;
}

// Takes the value on top of the stack, either copying it into the buffer and popping it or keeping
// it as a piece of its own.
void luaL_addvalue(luaL_Buffer* B) {
    lua_State* L = B->L;
    size_t vl;
    const char* s = lua_tolstring(L, -1, &vl);
    if (vl <= static_cast<size_t>(LUAL_BUFFERSIZE) - BufferLength(B)) {
        memcpy(B->p, s, vl);
        B->p += vl;
        lua_pop(L, 1);
    } else {
        // The buffered bytes came first, so their piece has to go beneath the value to keep the
        // text in order.
        if (EmptyBuffer(B))
            lua_insert(L, -2);
        B->lvl++;
        AdjustStack(B);
    }
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
    B->L = L;
    B->p = B->buffer;
    B->lvl = 0;
}

// Pops the top value and stores it under an integer key of t. Freed keys form a list: t[0] holds
// the first, and each freed slot holds the next. After freeing 4 and then 2, t[0] is 2 and t[2] is
// 4, so the next call returns 2 and leaves 4 as the head.
int luaL_ref(lua_State* L, int t) {
    t = AbsIndex(L, t);
    if (lua_isnil(L, -1)) {
        // Nil cannot be stored in a table, so it gets a fixed reference.
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    lua_rawgeti(L, t, kFreeListRef);
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (ref != 0) {
        lua_rawgeti(L, t, ref);
        lua_rawseti(L, t, kFreeListRef);
    } else {
        // No freed key is available; take the one after the table's length.
        ref = static_cast<int>(lua_objlen(L, t));
        ref++;
    }
    lua_rawseti(L, t, ref);
    return ref;
}

void luaL_unref(lua_State* L, int t, int ref) {
    // LUA_NOREF and LUA_REFNIL are negative and own no slot.
    if (ref < 0)
        return;
    t = AbsIndex(L, t);
    lua_rawgeti(L, t, kFreeListRef);
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, kFreeListRef);
}

int luaL_loadfile(lua_State* L, const char* filename) {
    VmFileLoader loader = gFileLoader != nullptr ? gFileLoader : DefaultFileLoader;
    return loader(L, filename);
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name) {
    LoadBufferData d{buff, size};
    return lua_load(L, ReadWholeBuffer, &d, name);
}

// The text serves as its own chunk name.
int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbuffer(L, s, strlen(s), s); }

void luaL_openlibs(lua_State* L) {
    for (int i = 0; i < kVmLibrarySlots; i++) {
        if (gLibraryOpeners[i] == nullptr)
            continue;
        // Openers run as called C functions with their library name as the argument; what they
        // return is dropped.
        lua_pushcfunction(L, gLibraryOpeners[i]);
        lua_pushstring(L, kLibraryNames[i]);
        lua_call(L, 1, 0);
    }
}
