-- Calls: varargs, tail calls, closures, recursion and stack depth.
local function count(...) return select("#", ...) end
print(count(), count(nil), count(1, nil, nil))
local function pass(...) return ... end
print(pass(1, 2, 3))
print((pass(1, 2, 3)))
local function old(...) return arg and arg.n, arg and arg[1] end
print(old(5, 6))
local function fact(n, acc) if n <= 1 then return acc end return fact(n - 1, acc * n) end
print(fact(10, 1))
local function loop(n) if n == 0 then return "bottom" end return loop(n - 1) end
print(loop(100000))
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(20))
local function counter()
  local c = 0
  return function() c = c + 1 return c end, function() return c end
end
local inc, get = counter()
inc() inc()
print(get())
local fns = {}
for i = 1, 3 do fns[i] = function() return i end end
print(fns[1](), fns[2](), fns[3]())
local shared = {}
do
  local x = 0
  shared.a = function() x = x + 1 return x end
  shared.b = function() return x end
end
shared.a()
print(shared.b())
local function deep(n) return n == 0 and 0 or 1 + deep(n - 1) end
print(deep(5000))
local ok, msg = pcall(function() local function f() return 1 + f() end return f() end)
print(ok, msg)
print(select("#", pcall(error)))
local t = {}
function t.method(self, x) return self == t, x end
print(t:method(3))
local many = {}
for i = 1, 250 do many[i] = i end
print(count(unpack(many)))
