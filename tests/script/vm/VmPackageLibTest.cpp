// The package library: require with its two loaders (a test loader hook
// serves module texts from memory), module, seeall and loadlib.

#include "VmLibTestSupport.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Runs scripts against the package library and compares their tab-joined results or error texts.
// Module texts for require come from this map: a test stores a text under a module name, require
// reaches the hook MemoryLoader, and that either compiles the stored text or pushes a message. The
// map lives as long as the process, so SetUp empties it before a test stores its modules.
std::map<std::string, std::string>& Sources() {
    static std::map<std::string, std::string> sources;
    return sources;
}

// Set at the start of a MemoryLoader call, found or not, and not reset between tests, so read it
// right after the require it should describe.
std::string gLastRequested;

int MemoryLoader(lua_State* L, const char* name) {
    gLastRequested = name != nullptr ? name : "(null)";
    auto it = name != nullptr ? Sources().find(name) : Sources().end();
    if (it == Sources().end()) {
        lua_pushfstring(L, "cannot find '%s' in the test sources", name != nullptr ? name : "(null)");
        return LUA_ERRFILE;
    }
    // The leading @ marks a file name to Lua, so errors in the module begin "bad:1:" and not
    // "[string ...]:1:".
    std::string chunkName = std::string("@") + name;
    return luaL_loadbuffer(L, it->second.data(), it->second.size(), chunkName.c_str());
}

class VmPackageLibTest : public VmLibTest {
protected:
    void SetUp() override {
        VmSetFileLoader(MemoryLoader);
        Sources().clear();
        VmLibTest::SetUp();
    }
    void TearDown() override {
        // The hook is set without a lua_State and would outlast this fixture, so it is taken out
        // again here.
        VmSetFileLoader(nullptr);
        VmLibTest::TearDown();
    }
};

// The second require('m') is answered from package.loaded, hence calls == 1. A loader without a
// result gives true, while an explicit false is kept. A module stays marked while its loader runs
// and after it has failed, so the recursive and the repeated require report the same error. Of the
// three custom loaders, the string 'A' and the number 7 are gathered into the message and the
// table is skipped: "A7".
TEST_F(VmPackageLibTest, Preload) {
    Check({
        {"local calls, arg = 0 package.preload.m = function(n) calls = calls + 1 arg = n return {v = 1} end "
         "local a = require('m') local b = require('m') return a == b, a.v, calls, arg, package.loaded.m == a",
         "true\t1\t1\tm\ttrue"},
        {"package.preload.m = function() end return require('m'), package.loaded.m", "true\ttrue"},
        {"package.preload.m = function() return false end return require('m')", "false"},
        {"package.preload.m = function() return require('m') end return require('m')",
         "!loop or previous error loading module 'm'"},
        {"package.preload.m = function() error('boom') end pcall(require, 'm') return require('m')",
         "!loop or previous error loading module 'm'"},
        {"package.loaded.x = 5 return require('x'), require('string') == string", "5\ttrue"},
        {"package.preload = 1 return require('x')", "!'package.preload' must be a table"},
        {"package.loaders = nil return require('x')", "!'package.loaders' must be a table"},
        {"package.loaders = {} return require('x')", "!module 'x' not found:"},
        {"package.loaders = {function() return 'A' end, function() return {} end, function() return 7 end} "
         "return require('x')",
         "!module 'x' not found:A7"},
        {"return require()", "!bad argument #1 to 'require' (string expected, got no value)"},
    });
}

TEST_F(VmPackageLibTest, ScriptLoaderGetsTheNameUnchanged) {
    Sources()["mods.util"] = "local name = ... return {name = name, twice = function(x) return 2 * x end}";
    Sources()["bad"] = "return +";
    EXPECT_EQ(Run("local u = require('mods.util') return u.name, u.twice(4), package.loaded['mods.util'] == u"),
              "mods.util\t8\ttrue");
    EXPECT_EQ(gLastRequested, "mods.util");
    // An unknown name ends the search with an error: require's own prefix, then the text
    // MemoryLoader pushed.
    EXPECT_EQ(Run("return require('nosuch')"), "error: error loading module 'nosuch' from file 'nosuch':\n\t"
                                               "cannot find 'nosuch' in the test sources");
    std::string bad = Run("return require('bad')");
    // rfind with position 0 can match only at the start, so the parser's wording after "bad:1:" is
    // left open.
    EXPECT_EQ(bad.rfind("error: error loading module 'bad' from file 'bad':\n\tbad:1:", 0), 0u) << bad;
}

// module replaces the environment of its calling function, so loadstring confines the change to an
// inner chunk: x = 1 lands in a.b and the outer x stays nil. _PACKAGE is the name up to its last
// dot, "a." for a.b and empty for m. A table already in package.loaded is reused, which is why r =
// q finds 1 and no global p appears.
TEST_F(VmPackageLibTest, Module) {
    Check({
        {"loadstring(\"module('a.b', package.seeall) x = 1 y = type(print)\")() "
         "return a.b.x, a.b.y, a.b._NAME, a.b._PACKAGE, a.b._M == a.b, package.loaded['a.b'] == a.b, x",
         "1\tfunction\ta.b\ta.\ttrue\ttrue\tnil"},
        {"loadstring(\"module('m') z = 2\")() return m.z, m._PACKAGE, getmetatable(m)", "2\t\tnil"},
        {"local p = {q = 1} package.loaded.p = p loadstring(\"module('p') r = q\")() return p.r, p._NAME, rawget(_G, "
         "'p')",
         "1\tp\tnil"},
        {"a = 1 module('a.b')", "!name conflict for module 'a.b'"},
        {"return pcall(module, 'm')", "false\t'module' not called from a Lua function"},
        {"loadstring(\"module('o', function(m) seen = m end)\")() return seen == o", "true"},
        {"local t = {} package.seeall(t) return getmetatable(t).__index == _G, t.print == print", "true\ttrue"},
        {"local mt = {} local t = setmetatable({}, mt) package.seeall(t) return getmetatable(t) == mt, mt.__index == "
         "_G",
         "true\ttrue"},
        {"package.seeall(1)", "!bad argument #1 to 'seeall' (table expected, got number)"},
    });
}

// A refused loadlib returns nil, a message and "absent" instead of raising. Its registry entry is
// named by the path alone, so asking for functions b and c of library a leaves one entry.
TEST_F(VmPackageLibTest, TableAndLoadlib) {
    Check({
        {"return package.loadlib('a', 'b')", "nil\tdynamic libraries not enabled; check your Lua installation\tabsent"},
        {"package.loadlib('a', 'b') package.loadlib('a', 'c') local n = 0 "
         "for k, v in pairs(debug.getregistry()) do if k == 'LOADLIB: a' then n = n + 1 end end return n",
         "1"},
        {"return package.loadlib('a')", "!bad argument #2 to 'loadlib' (string expected, got no value)"},
        {"return package.loaded == debug.getregistry()._LOADED, type(package.preload), #package.loaders",
         "true\ttable\t2"},
        {"return package.config, type(package.path), type(package.cpath)", "/\n;\n?\n!\n-\tstring\tstring"},
        {"return type(require), type(module), package.loaded._G == _G, package.loaded.package == package",
         "function\tfunction\ttrue\ttrue"},
    });
}

TEST_F(VmPackageLibTest, PathsFromTheEnvironment) {
    // The paths are read while the libraries open, so the variables must be set before
    // luaL_openlibs runs on a fresh state. The ";;" stands for the default path: "a;;b" becomes a,
    // the defaults, then b.
    setenv("LUA_PATH", "a;;b", 1);
    unsetenv("LUA_CPATH");
    lua_State* S = lua_newstate(VmCappedAlloc, &mAlloc);
    ASSERT_NE(S, nullptr);
    lua_pushcfunction(S, [](lua_State* T) {
        luaL_openlibs(T);
        return 0;
    });
    ASSERT_EQ(lua_pcall(S, 0, 0, 0), 0);
    lua_getglobal(S, "package");
    lua_getfield(S, -1, "path");
    EXPECT_STREQ(lua_tostring(S, -1), "a;./?.lua;/usr/local/share/lua/5.1/?.lua;/usr/local/share/lua/5.1/?/init.lua;"
                                      "/usr/local/lib/lua/5.1/?.lua;/usr/local/lib/lua/5.1/?/init.lua;b");
    lua_getfield(S, -2, "cpath");
    EXPECT_STREQ(lua_tostring(S, -1), "./?.so;/usr/local/lib/lua/5.1/?.so;/usr/local/lib/lua/5.1/loadall.so");
    lua_close(S);
    unsetenv("LUA_PATH");
}

// Every opener fills its slot in order: the registry's loaded table holds
// each library under its name, and strings index the string table.
TEST_F(VmPackageLibTest, OpenLibsFillsEverySlot) {
    // The nine types are joined in the order of the names, so an empty slot would show as "nil" at
    // its own position.
    EXPECT_EQ(Run("local n = {} for _, k in ipairs{'_G', 'coroutine', 'package', 'table', 'io', 'os', 'string', "
                  "'math', 'debug'} do n[#n + 1] = type(package.loaded[k]) end return table.concat(n, ','), "
                  "('x'):upper(), io.write == package.loaded.io.write"),
              "table,table,table,table,table,table,table,table,table\tX\ttrue");
}

} // namespace
