// OS library: clock, dates and times through the C library, files by name,
// the environment. No process is ever started.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"
#include "script/vm/VmObject.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Counts the terminating null too, so one conversion can yield at most 199 characters of text.
constexpr size_t kMaxDateItem = 200;

// Success returns true alone. Failure returns nil, a message such as "a.txt: No such file or
// directory" and the error number, so a script can test the first result and still report the
// rest.
int PushResult(lua_State* L, bool ok, const char* filename) {
    // Read before any Lua call, since pushing values can allocate and change errno.
    int en = errno;
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", filename, strerror(en));
    lua_pushinteger(L, en);
    return 3;
}

// Times in whole seconds; saturating, NaN gives 0.
time_t CheckTime(lua_State* L, int narg) { return static_cast<time_t>(VmNumberToInteger(luaL_checknumber(L, narg))); }

// Arguments are neither read nor checked; a call without a command gives -1 as well.
int OsExecute(lua_State* L) {
    lua_pushinteger(L, -1);
    return 1;
}

int OsRemove(lua_State* L) {
    const char* filename = luaL_checkstring(L, 1);
    // remove runs while the arguments are evaluated, so its errno is still fresh when PushResult
    // starts.
    return PushResult(L, remove(filename) == 0, filename);
}

int OsRename(lua_State* L) {
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    // On failure the message names the source path, even when the target is what caused the error.
    return PushResult(L, rename(from, to) == 0, from);
}

// The name of a new, empty, closed file in $TMPDIR or the system folder.
int OsTmpname(lua_State* L) {
    const char* dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the name would begin at the root folder.
    if (dir == nullptr || dir[0] == '\0')
        dir = P_tmpdir;
    char name[PATH_MAX];
    int n = snprintf(name, sizeof(name), "%s/script_XXXXXX", dir);
    // snprintf returns the length it wanted to write, so a value of PATH_MAX or more means the
    // name was cut and its XXXXXX ending may be lost. mkstemp needs that ending: it replaces it in
    // place and creates the file.
    int fd = (n > 0 && static_cast<size_t>(n) < sizeof(name)) ? mkstemp(name) : -1;
    if (fd == -1)
        return luaL_error(L, "unable to generate a unique filename");
    // The file stays on disk under that name; the script gets the name and has to remove the file
    // itself.
    close(fd);
    lua_pushstring(L, name);
    return 1;
}

int OsGetenv(lua_State* L) {
    // getenv gives null for an unset variable, which lua_pushstring turns into nil.
    lua_pushstring(L, getenv(luaL_checkstring(L, 1)));
    return 1;
}

int OsClock(lua_State* L) {
    // Processor time in seconds, not wall time: POSIX fixes clock() at 1000000 ticks a second, so
    // 2500000 ticks give 2.5.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<double>(clock()) / 1000000.0));
    return 1;
}

// Expects the table on top of the stack; after the push it sits at -2, and lua_setfield pops the
// value again.
void SetField(lua_State* L, const char* key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

// A negative value leaves the field out, so the script sees nil. GetBoolField reads nil back as
// -1, which keeps "unknown" intact from os.date to os.time.
void SetBoolField(lua_State* L, const char* key, int value) {
    if (value < 0)
        return; // unknown
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// An integer field of the table at -1; d < 0 makes it required.
int GetField(lua_State* L, const char* key, int d) {
    lua_getfield(L, -1, key);
    int res;
    // True for numeric strings as well, so day = "5" is accepted.
    if (lua_isnumber(L, -1)) {
        res = VmNumberToInt(lua_tonumber(L, -1));
    } else {
        // luaL_error does not return, so a missing required field never reaches the assignment
        // below.
        if (d < 0)
            luaL_error(L, "field '%s' missing in date table", key);
        res = d;
    }
    lua_pop(L, 1);
    return res;
}

int GetBoolField(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    // mktime takes -1 as "find out whether daylight saving applies"; false gives 0 and true gives
    // 1.
    int res = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
}

int ClampToInt(long long v) { return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v)); }

void PushDateTable(lua_State* L, const struct tm* stm) {
    lua_createtable(L, 0, 9);
    SetField(L, "sec", stm->tm_sec);
    SetField(L, "min", stm->tm_min);
    SetField(L, "hour", stm->tm_hour);
    SetField(L, "day", stm->tm_mday);
    // C counts months, weekdays and days of the year from 0, Lua from 1: January is tm_mon 0 and
    // month 1, Sunday is tm_wday 0 and wday 1.
    SetField(L, "month", stm->tm_mon + 1);
    // Widened before 1900 is added, because a tm_year close to INT_MAX would overflow an int.
    SetField(L, "year", ClampToInt(static_cast<long long>(stm->tm_year) + 1900));
    SetField(L, "wday", stm->tm_wday + 1);
    SetField(L, "yday", stm->tm_yday + 1);
    SetBoolField(L, "isdst", stm->tm_isdst);
}

// Copies the format, replacing each '%' pair by its strftime text; a
// trailing '%' is copied as it is.
void PushFormattedDate(lua_State* L, const char* s, const struct tm* stm) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    char conversion[3] = {'%', '\0', '\0'};
    for (; *s != '\0'; s++) {
        if (*s != '%' || s[1] == '\0') {
            luaL_addchar(&b, *s);
            continue;
        }
        // Steps onto the conversion letter; the loop's own increment then passes it. For "%Y-%m"
        // the loop formats "%Y", copies "-" and formats "%m".
        conversion[1] = *++s;
        char item[kMaxDateItem];
        // Returns 0 when the text does not fit, and the item then adds nothing to the result.
        size_t len = strftime(item, sizeof(item), conversion, stm);
        luaL_addlstring(&b, item, len);
    }
    luaL_pushresult(&b);
}

int OsDate(lua_State* L) {
    const char* s = luaL_optstring(L, 1, "%c");
    time_t t = lua_isnoneornil(L, 2) ? time(nullptr) : CheckTime(L, 2);
    struct tm parts;
    const struct tm* stm;
    // A leading '!' selects UTC. It is skipped so that "!*t" still matches the "*t" test below.
    if (*s == '!') {
        stm = gmtime_r(&t, &parts);
        s++;
    } else {
        stm = localtime_r(&t, &parts);
    }
    // The conversion fails when the year does not fit in tm_year, which a very large time argument
    // can cause; the script then gets nil.
    if (stm == nullptr) {
        lua_pushnil(L);
    } else if (strcmp(s, "*t") == 0) {
        PushDateTable(L, stm);
    } else {
        PushFormattedDate(L, s, stm);
    }
    return 1;
}

int OsTime(lua_State* L) {
    time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = time(nullptr);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        // Drops extra arguments so that the table is on top, where GetField and GetBoolField look
        // for it.
        lua_settop(L, 1);
        struct tm ts = {};
        ts.tm_sec = GetField(L, "sec", 0);
        ts.tm_min = GetField(L, "min", 0);
        ts.tm_hour = GetField(L, "hour", 12);
        ts.tm_mday = GetField(L, "day", -1);
        // Month and day have no default, and neither has the year. Widening keeps the subtraction
        // from overflowing at INT_MIN; month 1 becomes 0 and year 2024 becomes 124.
        ts.tm_mon = ClampToInt(static_cast<long long>(GetField(L, "month", -1)) - 1);
        ts.tm_year = ClampToInt(static_cast<long long>(GetField(L, "year", -1)) - 1900);
        ts.tm_isdst = GetBoolField(L, "isdst");
        // Fields outside their usual range are normalised: day 32 of January becomes 1 February.
        t = mktime(&ts);
    }
    if (t == static_cast<time_t>(-1)) {
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, static_cast<lua_Number>(t));
    }
    return 1;
}

int OsDifftime(lua_State* L) {
    time_t t2 = CheckTime(L, 1);
    // Without a second argument the result is the first time itself; difftime(100, 40) gives 60.
    time_t t1 = lua_isnoneornil(L, 2) ? 0 : CheckTime(L, 2);
    lua_pushnumber(L, static_cast<lua_Number>(difftime(t2, t1)));
    return 1;
}

int OsSetlocale(lua_State* L) {
    // Runs parallel to kCategoryNames: luaL_checkoption returns the position of the name, so
    // "numeric" gives 4 and selects LC_NUMERIC. Change both arrays together.
    static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const kCategoryNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* locale = luaL_optstring(L, 1, nullptr);
    int op = luaL_checkoption(L, 2, "all", kCategoryNames);
    // A null locale asks for the current setting without changing it. setlocale returns null when
    // it refuses a locale, and the script gets nil. The setting holds for the whole process.
    lua_pushstring(L, setlocale(kCategories[op], locale));
    return 1;
}

// Does not return to the script; exit flushes the C streams and runs the atexit handlers. No
// lua_close is called here.
int OsExit(lua_State* L) { exit(lua_isnoneornil(L, 1) ? EXIT_SUCCESS : VmNumberToInt(luaL_checknumber(L, 1))); }

const luaL_Reg kOsFunctions[] = {{"clock", OsClock},     {"date", OsDate},       {"difftime", OsDifftime},
                                 {"execute", OsExecute}, {"exit", OsExit},       {"getenv", OsGetenv},
                                 {"remove", OsRemove},   {"rename", OsRename},   {"setlocale", OsSetlocale},
                                 {"time", OsTime},       {"tmpname", OsTmpname}, {nullptr, nullptr}};

} // namespace

int luaopen_os(lua_State* L) {
    // Leaves the library table on the stack, which is the one value returned.
    luaL_register(L, "os", kOsFunctions);
    return 1;
}
