-- The debug library's introspection.
local function where()
  local info = debug.getinfo(1, "Sl")
  return info.short_src, info.currentline, info.what
end
print(where())
local function named() return debug.getinfo(1, "n").name end
print(named())
local info = debug.getinfo(print)
print(info.what, info.source, info.short_src, info.currentline, info.linedefined)
local main = debug.getinfo(1, "S")
print(main.what, main.linedefined)
print(debug.getinfo(100))
print(pcall(debug.getinfo, {}))
print(pcall(debug.getinfo, 1, "z"))
local function locals(a, b)
  local c = a + b
  local names = {}
  local i = 1
  while true do
    local name, value = debug.getlocal(1, i)
    if not name then break end
    names[#names + 1] = name
    i = i + 1
  end
  return names[1] .. names[2] .. names[3]
end
print(pcall(locals, 1, 2))
local function setter()
  local x = 1
  debug.setlocal(1, 1, 5)
  return x
end
print(setter())
print(pcall(debug.getlocal, 50, 1))
local up = 10
local function useup() return up end
print(debug.getupvalue(useup, 1))
print(debug.setupvalue(useup, 1, 20), useup())
print(debug.getupvalue(print, 1))
local lines = {}
debug.sethook(function(event, line) lines[#lines + 1] = event .. ":" .. tostring(line) end, "l")
local z = 1
z = z + 1
debug.sethook()
print(lines[1], lines[2], #lines)
local calls = 0
debug.sethook(function(event) calls = calls + 1 end, "c")
useup()
useup()
debug.sethook()
print(calls >= 2, debug.gethook())
local t = {}
print(debug.setmetatable(t, {__index = {a = 1}}), t.a, debug.getmetatable(t).__index.a)
print(type(debug.getregistry()), debug.getfenv(useup) == _G)
print(pcall(debug.setfenv, useup, 1))
