-- Debug library: stack information, locals, upvalues and hooks.
local function where() return debug.getinfo(2, "Sl") end
local info = where()
case("dbg.getinfo", all(info.short_src, info.what, info.currentline > 0), '"debug.lua", "main", true')
local finfo = debug.getinfo(print)
case("dbg.getinfo_c", all(finfo.what, finfo.short_src, finfo.currentline), '"C", "[C]", -1')
local function locals(a, b)
  local c = a + b
  return debug.getlocal(1, 1), debug.getlocal(1, 3)
end
case("dbg.getlocal", all(locals(1, 2)), '"a", "c", 3')
local function temporary()
  local a = 1
  local r = {debug.getlocal(1, 2)}
  return r[1]
end
case("dbg.getlocal_temporary", temporary(), nil)
local function values(a)
  local name, value = debug.getlocal(1, 1)
  return value
end
case("dbg.getlocal_value", values(9), 9)
local up = 10
local function reads() return up end
case("dbg.getupvalue", all(debug.getupvalue(reads, 1)), '"up", 10')
debug.setupvalue(reads, 1, 11)
case("dbg.setupvalue", reads(), 11)
case("dbg.traceback", debug.traceback("msg"), "")
case("dbg.traceback_level", debug.traceback("msg", 1), "")
case("dbg.registry", type(debug.getregistry()), "table")
case("dbg.metatable", debug.getmetatable("").__index == string, true)
local t = {}
debug.setmetatable(t, {__index = function() return 7 end})
case("dbg.setmetatable", t.anything, 7)
local count = 0
debug.sethook(function() count = count + 1 end, "l")
local z = 1
z = z + 1
debug.sethook()
case("dbg.hook_lines", count > 0, true)
case("dbg.gethook", debug.gethook(), nil)
case("dbg.getfenv", debug.getfenv(print) == _G, true)
case("dbg.getinfo_func", debug.getinfo(1, "f").func ~= nil, true)
case("dbg.getinfo_level", debug.getinfo(50), nil)
