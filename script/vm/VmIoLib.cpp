// IO library over C stdio streams.
//
// A handle is a "FILE*" userdata holding one stream pointer (null once
// closed). Its environment's "__close" closes it: the io library's own
// environment (shared by every handle the io functions make, and holding the
// default input and output at 1 and 2) closes with fclose; the standard
// handles' environment refuses.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFileHandle = "FILE*";
constexpr int kIoInput = 1;
constexpr int kIoOutput = 2;
constexpr const char* const kDefaultNames[] = {"input", "output"};

// The result triple: true, or nil, the message and the error number.
int PushResult(lua_State* L, bool ok, const char* filename) {
    int en = errno;
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (filename != nullptr) {
        lua_pushfstring(L, "%s: %s", filename, strerror(en));
    } else {
        lua_pushfstring(L, "%s", strerror(en));
    }
    lua_pushinteger(L, en);
    return 3;
}

void FileError(lua_State* L, int arg, const char* filename) {
    lua_pushfstring(L, "%s: %s", filename, strerror(errno));
    luaL_argerror(L, arg, lua_tostring(L, -1));
}

FILE** ToFilePointer(lua_State* L) { return static_cast<FILE**>(luaL_checkudata(L, 1, kFileHandle)); }

FILE* ToFile(lua_State* L) {
    FILE** f = ToFilePointer(L);
    if (*f == nullptr)
        luaL_error(L, "attempt to use a closed file");
    return *f;
}

// A closed handle with the metatable; the environment is the running
// function's (the io library's).
FILE** NewFile(lua_State* L) {
    FILE** pf = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *pf = nullptr;
    luaL_getmetatable(L, kFileHandle);
    lua_setmetatable(L, -2);
    return pf;
}

int NoClose(lua_State* L) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot close standard file");
    return 2;
}

int FileClose(lua_State* L) {
    FILE** p = ToFilePointer(L);
    bool ok = fclose(*p) == 0;
    *p = nullptr;
    return PushResult(L, ok, nullptr);
}

// Calls the handle's close function with the handle at index 1.
int AuxClose(lua_State* L) {
    int base = lua_gettop(L);
    lua_getfenv(L, 1);
    lua_getfield(L, -1, "__close");
    lua_remove(L, -2);
    lua_pushvalue(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L) - base;
}

int IoClose(lua_State* L) {
    if (lua_isnone(L, 1))
        lua_rawgeti(L, LUA_ENVIRONINDEX, kIoOutput);
    ToFile(L);
    return AuxClose(L);
}

int IoGc(lua_State* L) {
    FILE** f = ToFilePointer(L);
    if (*f != nullptr)
        AuxClose(L);
    return 0;
}

int IoToString(lua_State* L) {
    FILE** f = ToFilePointer(L);
    if (*f == nullptr) {
        lua_pushliteral(L, "file (closed)");
    } else {
        lua_pushfstring(L, "file (%p)", static_cast<void*>(*f));
    }
    return 1;
}

int IoOpen(lua_State* L) {
    const char* filename = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    FILE** pf = NewFile(L);
    *pf = fopen(filename, mode);
    return *pf == nullptr ? PushResult(L, false, filename) : 1;
}

int IoPopen(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_optstring(L, 2, "r");
    return luaL_error(L, "'popen' not supported");
}

int IoTmpfile(lua_State* L) {
    FILE** pf = NewFile(L);
    *pf = tmpfile();
    return *pf == nullptr ? PushResult(L, false, nullptr) : 1;
}

int IoType(lua_State* L) {
    luaL_checkany(L, 1);
    void* ud = lua_touserdata(L, 1);
    luaL_getmetatable(L, kFileHandle);
    if (ud == nullptr || lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1) || !lua_rawequal(L, -2, -1)) {
        lua_pushnil(L);
    } else if (*static_cast<FILE**>(ud) == nullptr) {
        lua_pushliteral(L, "closed file");
    } else {
        lua_pushliteral(L, "file");
    }
    return 1;
}

FILE* GetDefaultFile(lua_State* L, int which) {
    lua_rawgeti(L, LUA_ENVIRONINDEX, which);
    FILE** pf = static_cast<FILE**>(lua_touserdata(L, -1));
    if (pf == nullptr || *pf == nullptr)
        luaL_error(L, "standard %s file is closed", kDefaultNames[which - 1]);
    return *pf;
}

int SetDefaultFile(lua_State* L, int which, const char* mode) {
    if (!lua_isnoneornil(L, 1)) {
        const char* filename = lua_tostring(L, 1);
        if (filename != nullptr) {
            FILE** pf = NewFile(L);
            *pf = fopen(filename, mode);
            if (*pf == nullptr)
                FileError(L, 1, filename);
        } else {
            ToFile(L);
            lua_pushvalue(L, 1);
        }
        lua_rawseti(L, LUA_ENVIRONINDEX, which);
    }
    lua_rawgeti(L, LUA_ENVIRONINDEX, which);
    return 1;
}

int IoInput(lua_State* L) { return SetDefaultFile(L, kIoInput, "r"); }
int IoOutput(lua_State* L) { return SetDefaultFile(L, kIoOutput, "w"); }

// --- reading ----------------------------------------------------------------

bool ReadNumber(lua_State* L, FILE* f) {
    double d;
    if (fscanf(f, "%lf", &d) == 1) {
        lua_pushnumber(L, static_cast<lua_Number>(d));
        return true;
    }
    lua_pushnil(L);
    return false;
}

bool TestEof(lua_State* L, FILE* f) {
    int c = getc(f);
    ungetc(c, f);
    lua_pushlstring(L, "", 0);
    return c != EOF;
}

// Reads one line in pieces of the buffer's block size, without its '\n'.
bool ReadLine(lua_State* L, FILE* f) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        char* p = luaL_prepbuffer(&b);
        if (fgets(p, LUAL_BUFFERSIZE, f) == nullptr) {
            luaL_pushresult(&b);
            return lua_objlen(L, -1) > 0;
        }
        size_t l = strlen(p);
        if (l == 0 || p[l - 1] != '\n') {
            luaL_addsize(&b, l);
        } else {
            luaL_addsize(&b, l - 1);
            luaL_pushresult(&b);
            return true;
        }
    }
}

// Reads up to n bytes in blocks, so a large n allocates only what arrives.
bool ReadChars(lua_State* L, FILE* f, size_t n) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t block = LUAL_BUFFERSIZE;
    size_t got;
    do {
        char* p = luaL_prepbuffer(&b);
        if (block > n)
            block = n;
        got = fread(p, 1, block, f);
        luaL_addsize(&b, got);
        n -= got;
    } while (n > 0 && got == block);
    luaL_pushresult(&b);
    return n == 0 || lua_objlen(L, -1) > 0;
}

// A byte count: lua_tointeger saturates (NaN gives 0); negatives give 0.
size_t ByteCount(lua_Integer n) { return n > 0 ? static_cast<size_t>(n) : 0; }

bool ReadFormat(lua_State* L, FILE* f, int n) {
    if (lua_type(L, n) == LUA_TNUMBER) {
        size_t l = ByteCount(lua_tointeger(L, n));
        return l == 0 ? TestEof(L, f) : ReadChars(L, f, l);
    }
    const char* p = lua_tostring(L, n);
    luaL_argcheck(L, p != nullptr && p[0] == '*', n, "invalid option");
    switch (p[1]) {
    case 'n':
        return ReadNumber(L, f);
    case 'l':
        return ReadLine(L, f);
    case 'a':
        ReadChars(L, f, SIZE_MAX);
        return true;
    default:
        luaL_argerror(L, n, "invalid format");
        return false;
    }
}

// Values from the formats at first.. (a line without formats); the failing
// format's value is nil and ends the list. As for writing, the format count
// is top - 1.
int ReadFormats(lua_State* L, FILE* f, int first) {
    int nargs = lua_gettop(L) - 1;
    clearerr(f);
    int n = first;
    bool ok = true;
    if (nargs == 0) {
        ok = ReadLine(L, f);
        n = first + 1;
    } else {
        luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
        for (; nargs-- > 0 && ok; n++)
            ok = ReadFormat(L, f, n);
    }
    if (ferror(f))
        return PushResult(L, false, nullptr);
    if (!ok) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - first;
}

int IoRead(lua_State* L) { return ReadFormats(L, GetDefaultFile(L, kIoInput), 1); }
int FRead(lua_State* L) { return ReadFormats(L, ToFile(L), 2); }

// Upvalues: the handle, and whether to close it at the end.
int IoReadLine(lua_State* L) {
    FILE* f = *static_cast<FILE**>(lua_touserdata(L, lua_upvalueindex(1)));
    if (f == nullptr)
        return luaL_error(L, "file is already closed");
    bool ok = ReadLine(L, f);
    if (ferror(f))
        return luaL_error(L, "%s", strerror(errno));
    if (ok)
        return 1;
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(1));
        AuxClose(L);
    }
    return 0;
}

void PushLinesIterator(lua_State* L, int idx, bool toClose) {
    lua_pushvalue(L, idx);
    lua_pushboolean(L, toClose);
    lua_pushcclosure(L, IoReadLine, 2);
}

int FLines(lua_State* L) {
    ToFile(L);
    PushLinesIterator(L, 1, false);
    return 1;
}

int IoLines(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_ENVIRONINDEX, kIoInput);
        return FLines(L);
    }
    const char* filename = luaL_checkstring(L, 1);
    FILE** pf = NewFile(L);
    *pf = fopen(filename, "r");
    if (*pf == nullptr)
        FileError(L, 1, filename);
    PushLinesIterator(L, lua_gettop(L), true);
    return 1;
}

// --- writing and the rest -----------------------------------------------------

// Values from arg on; io.write pushed the default output above them, a
// method call has the handle below, so either way the count is top - 1.
// Stops writing at the first failure but still checks every argument.
int WriteValues(lua_State* L, FILE* f, int arg) {
    int nargs = lua_gettop(L) - 1;
    bool ok = true;
    for (; nargs-- > 0; arg++) {
        if (lua_type(L, arg) == LUA_TNUMBER) {
            ok = ok && fprintf(f, "%.14g", static_cast<double>(lua_tonumber(L, arg))) > 0;
        } else {
            size_t l;
            const char* s = luaL_checklstring(L, arg, &l);
            ok = ok && fwrite(s, 1, l, f) == l;
        }
    }
    return PushResult(L, ok, nullptr);
}

int IoWrite(lua_State* L) { return WriteValues(L, GetDefaultFile(L, kIoOutput), 1); }
int FWrite(lua_State* L) { return WriteValues(L, ToFile(L), 2); }

int FSeek(lua_State* L) {
    static const int kModes[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    static const char* const kModeNames[] = {"set", "cur", "end", nullptr};
    FILE* f = ToFile(L);
    int op = luaL_checkoption(L, 2, "cur", kModeNames);
    long offset = static_cast<long>(luaL_optinteger(L, 3, 0));
    if (fseek(f, offset, kModes[op]) != 0)
        return PushResult(L, false, nullptr);
    lua_pushinteger(L, ftell(f));
    return 1;
}

int FSetvbuf(lua_State* L) {
    static const int kModes[] = {_IONBF, _IOFBF, _IOLBF};
    static const char* const kModeNames[] = {"no", "full", "line", nullptr};
    FILE* f = ToFile(L);
    int op = luaL_checkoption(L, 2, nullptr, kModeNames);
    size_t size = ByteCount(luaL_optinteger(L, 3, LUAL_BUFFERSIZE));
    return PushResult(L, setvbuf(f, nullptr, kModes[op], size) == 0, nullptr);
}

int IoFlush(lua_State* L) { return PushResult(L, fflush(GetDefaultFile(L, kIoOutput)) == 0, nullptr); }
int FFlush(lua_State* L) { return PushResult(L, fflush(ToFile(L)) == 0, nullptr); }

const luaL_Reg kIoFunctions[] = {{"close", IoClose},     {"flush", IoFlush},   {"input", IoInput}, {"lines", IoLines},
                                 {"open", IoOpen},       {"output", IoOutput}, {"popen", IoPopen}, {"read", IoRead},
                                 {"tmpfile", IoTmpfile}, {"type", IoType},     {"write", IoWrite}, {nullptr, nullptr}};

const luaL_Reg kFileMethods[] = {{"close", IoClose}, {"flush", FFlush}, {"lines", FLines},
                                 {"read", FRead},    {"seek", FSeek},   {"setvbuf", FSetvbuf},
                                 {"write", FWrite},  {"__gc", IoGc},    {"__tostring", IoToString},
                                 {nullptr, nullptr}};

void CreateFileMetatable(lua_State* L) {
    luaL_newmetatable(L, kFileHandle);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kFileMethods);
    lua_pop(L, 1);
}

// Pushes a table whose "__close" is cls.
void PushCloseEnvironment(lua_State* L, lua_CFunction cls) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, cls);
    lua_setfield(L, -2, "__close");
}

// With the io table at -2 and the standard environment at -1. The handle
// gets the refusing environment before it holds the stream: a memory error
// further on leaves a handle that its finalizer cannot close.
void CreateStdFile(lua_State* L, FILE* f, int which, const char* name) {
    FILE** pf = NewFile(L);
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    *pf = f;
    if (which > 0) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_ENVIRONINDEX, which);
    }
    lua_setfield(L, -3, name);
}

} // namespace

int luaopen_io(lua_State* L) {
    // The opener's environment becomes the io environment, inherited by the
    // functions and handles made below.
    PushCloseEnvironment(L, FileClose);
    lua_replace(L, LUA_ENVIRONINDEX);
    CreateFileMetatable(L);
    luaL_register(L, "io", kIoFunctions);
    PushCloseEnvironment(L, NoClose);
    CreateStdFile(L, stdin, kIoInput, "stdin");
    CreateStdFile(L, stdout, kIoOutput, "stdout");
    CreateStdFile(L, stderr, 0, "stderr");
    lua_pop(L, 1);
    return 1;
}
