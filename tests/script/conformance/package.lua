-- Package library: require, module, seeall and loadlib.
local calls, arg = 0
package.preload.pre = function(n) calls = calls + 1 arg = n return {v = 1} end
local a = require("pre")
local b = require("pre")
case("pkg.preload", all(a == b, a.v, calls, arg, package.loaded.pre == a), 'true, 1, 1, "pre", true')
package.preload.empty = function() end
case("pkg.returns_nothing", all(require("empty"), package.loaded.empty), "true, true")
package.preload.loop = function() return require("loop") end case("pkg.loop", err(require, "loop"), here() .. "loop or previous error loading module 'loop'")
package.preload.fails = function() error("boom", 0) end
pcall(require, "fails")
case("pkg.previous_error", err(require, "fails"), "loop or previous error loading module 'fails'")
package.loaded.given = 5
case("pkg.loaded", all(require("given"), require("string") == string), "5, true")
case("pkg.not_found", string.sub(err(require, "no_such_module"), 1, 60),
  "error loading module 'no_such_module' from file 'no_such_mod")
case("pkg.loadlib", all(package.loadlib("a", "b")),
  'nil, "dynamic libraries not enabled; check your Lua installation", "absent"')
case("pkg.fields", all(package.loaded == debug.getregistry()._LOADED, type(package.preload), #package.loaders,
  package.config), 'true, "table", 2, "/\\010;\\010?\\010!\\010-"')
case("pkg.globals", all(type(require), type(module), package.loaded._G == _G), '"function", "function", true')
module("conf.mod", package.seeall)
x = 1
y = type(print)
case("pkg.module", all(conf.mod.x, conf.mod.y, _NAME, _PACKAGE, _M == conf.mod, package.loaded["conf.mod"] == _M),
  '1, "function", "conf.mod", "conf.", true, true')
local seeall = {}
package.seeall(seeall)
case("pkg.seeall", all(getmetatable(seeall).__index == _G, seeall.print == print), "true, true")
case("pkg.module_from_c", all(pcall(module, "from_c")), "false, \"'module' not called from a Lua function\"")
case("pkg.module_conflict", err(loadstring("conflicting = 1 module('conflicting.part')")),
  "[string \"conflicting = 1 module('conflicting.part')\"]:1: name conflict for module 'conflicting.part'")
