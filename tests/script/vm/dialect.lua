-- Behaviour where this machine's dialect differs from stock: single-precision
-- numbers, mixed-type "__eq", tracebacks, and the guard not firing across
-- script calls. (A caught guard error fires again in the catching function,
-- which keeps counting where the nested run stopped: see the unit tests.)
print(0.1, 1/3, 16777217, 123456789, 1e15, 0x1F, 1e39)
print(5.5 % 2, -1 % 3, -7 % 3, 2^0.5, 1/0)
print(1 % 0 ~= 1 % 0)
local t = {}
t[2^24] = "a"
print(t[2^24 + 1], 2^24 + 1 == 2^24)
t[0] = "zero"
print(t[-0])
local calls = 0
local mt = {__eq = function(a, b) calls = calls + 1 return b == "x" end}
local obj = setmetatable({}, mt)
print(obj == "x", calls)
print("x" == obj, calls)
print(debug.traceback("msg") == "", debug.traceback() == "")
local n = 0
local function f() n = n + 1 end
local co = coroutine.wrap(function() while true do f() if n >= 6000000 then return n end end end)
print(co())
print(tonumber("16777217"), tostring(16777217), 16777216 + 1)
