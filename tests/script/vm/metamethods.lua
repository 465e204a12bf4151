-- Metamethods of every event, and the error messages of the operators.
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__sub = function(a, b) return setmetatable({x = a.x - b.x}, V) end
V.__mul = function(a, b) if type(b) == "number" then return setmetatable({x = a.x * b}, V) end return a.x * b.x end
V.__div = function(a, b) return "div" end
V.__mod = function(a, b) return "mod" end
V.__pow = function(a, b) return "pow" end
V.__unm = function(a) return setmetatable({x = -a.x}, V) end
V.__concat = function(a, b)
  local ax = type(a) == "table" and a.x or a
  local bx = type(b) == "table" and b.x or b
  return "cat(" .. ax .. "," .. bx .. ")"
end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__call = function(self, y) return self.x + y end
V.__len = function() return 42 end
function V.new(x) return setmetatable({x = x}, V) end
function V:get() return self.x end
local a, b = V.new(3), V.new(4)
print((a + b).x, (a - b).x, (a * 2).x, a * b, a / b, a % b, a ^ b, (-a).x)
print(a .. b, a .. "s", "s" .. a, 1 .. a)
print(a == V.new(3), a ~= b, a < b, a <= b, a > b, a >= b)
print(a(10), a:get(), #a)
local lt_only = setmetatable({}, {__lt = function() return true end})
print(pcall(function() return lt_only <= lt_only end))

-- __index and __newindex chains.
local log = {}
local proxy = setmetatable({}, {
  __index = function(t, k) log[#log + 1] = "get " .. k return k .. "?" end,
  __newindex = function(t, k, v) log[#log + 1] = "set " .. k rawset(t, k, v) end})
print(proxy.a, proxy.b)
proxy.c = 1
proxy.c = 2
print(proxy.c, #log, log[1], log[3])
local base = {inherited = "yes"}
local mid = setmetatable({}, {__index = base})
local leaf = setmetatable({}, {__index = mid})
print(leaf.inherited, leaf.missing)
local sink = {}
local redirect = setmetatable({}, {__newindex = sink})
redirect.k = "v"
print(rawget(redirect, "k"), sink.k)

-- A metatable that gains __index later is seen.
local late = {}
local obj = setmetatable({}, late)
print(obj.field)
rawset(late, "__index", {field = "found"})
print(obj.field)


-- Operator errors with variable names.
local function try(f) local ok, msg = pcall(f) print(msg) end
local t = nil
try(function() t.x = 1 end)
try(function() local x = {} return x.y.z end)
try(function() return undefinedglobal.field end)
try(function() return 1 < "2" end)
try(function() return {} < {} end)
try(function() return {} .. "x" end)
try(function() return "x" .. {} end)
try(function() local s = "a" return s + 1 end)
try(function() return -{} end)
try(function() return #nil end)
try(function() undefinedfunction() end)
try(function() local obj = {} obj:method() end)
print(pcall(function() local up = nil return (function() return up.x end)() end))
try(function() for i = "a", 2 do end end)
try(function() for i = 1, {} do end end)
try(function() for i = 1, 2, nil do end end)
try(function() local q = {} q[nil] = 1 end)
print("10" + 5, "3" * "4", 10 .. 20)
