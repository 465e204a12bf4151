-- Base library behaviour shared with the stock interpreter.
print(type(nil), type(true), type(1), type("s"), type({}), type(print), type(coroutine.create(function() end)))
print(tostring(nil), tostring(false), tostring(12), tostring("x"))
print(tonumber("10"), tonumber("0x10"), tonumber("  5  "), tonumber("5x"), tonumber(""), tonumber("ff", 16),
      tonumber("8", 8), tonumber("777", 8), tonumber("z", 36), tonumber("1e2"))
print(pcall(tonumber, "1", 99))
print(select("#"), select("#", nil, nil), select(2, "a", "b", "c"), select(-1, "a", "b"))
print(pcall(select, 0, "a"))
print(unpack({1, 2, 3}))
print(unpack({1, 2, 3}, 2))
print(unpack({1, 2, 3}, 2, 3))
print(select("#", unpack({}, 1, 0)))
print(rawequal("a", "a"), rawequal({}, {}), rawget({10}, 1), rawset({}, 1, 2)[1])
print(pcall(rawequal, 1))
local t = setmetatable({}, {__metatable = "locked"})
print(getmetatable(t), pcall(setmetatable, t, {}))
print(pcall(setmetatable, {}, 1))
print(getmetatable("abc") == nil)
print(next({}), next({5}))
local keys = {}
for k, v in pairs({a = 1, b = 2, c = 3}) do keys[#keys + 1] = k .. "=" .. v end
local sorted = {}
for i = 1, #keys do
  local pos = i
  for j = 1, #sorted do if keys[i] < sorted[j] then pos = j break end pos = j + 1 end
  for j = #sorted, pos, -1 do sorted[j + 1] = sorted[j] end
  sorted[pos] = keys[i]
end
print(sorted[1], sorted[2], sorted[3])
for i, v in ipairs({"x", "y", nil, "z"}) do print(i, v) end
print(assert(1, 2, 3))
print(pcall(assert, false))
print(pcall(assert, nil, "custom"))
print(pcall(error, "msg", 0))
print(type(select(2, pcall(error, {code = 1}))))
print(pcall(error))
print(select(2, pcall(error, "lvl")))
local function thrower() error("deep", 2) end
local function caller() thrower() end
print(pcall(caller))
print(xpcall(function() error("x", 0) end, function(m) return "handled " .. m end))
print(pcall(xpcall, print))
local f = loadstring("return 1 + 1")
print(f())
print(loadstring("return ...", "chunk")(7, 8))
print(loadstring("x = = 1"))
print(type(loadstring("return 1", "=name")))
local pieces = {"return ", "40 ", "+ 2"}
local i = 0
print(load(function() i = i + 1 return pieces[i] end)())
local once = false
print(load(function() if once then return nil end once = true return 4 end))
print(pcall(load(function() return {} end)))
local env = {print = print}
local g = loadstring("y = 5 return y")
setfenv(g, env)
print(g(), env.y, y)
print(getfenv(g) == env, getfenv(print) == _G, getfenv(0) == _G, getfenv() == _G)
print(pcall(setfenv, print, {}))
print(pcall(getfenv, -1))
print(pcall(getfenv, 50))
local p = newproxy(true)
getmetatable(p).__index = function(_, k) return k .. "!" end
print(p.hello, type(p), newproxy(p) ~= p, getmetatable(newproxy(false)))
print(pcall(newproxy, {}))
print(_VERSION, _G._G == _G)
print(gcinfo() > 0, collectgarbage("count") > 0, collectgarbage(), collectgarbage("step", 0) ~= nil)
print(pcall(collectgarbage, "bogus"))
print(tostring(setmetatable({}, {__tostring = function() return "custom" end})))
print(pcall(print, setmetatable({}, {__tostring = function() return {} end})))
print(#"abc", #{1, 2, 3})
local co = {status = coroutine.status}
print(pcall(function() return co:status() end))
print(pcall(function() return coroutine.status(1) end))
