-- Coroutines: resume, yield, status, wrap and their errors.
local co = coroutine.create(function(a, b)
  print("start", a, b)
  local c = coroutine.yield(a + b)
  print("got", c)
  local d, e = coroutine.yield(c * 2)
  print("got", d, e)
  return "done", 99
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, "x", "y"))
print(coroutine.status(co))
print(coroutine.resume(co))
print(coroutine.running())

local outer
outer = coroutine.create(function()
  local inner = coroutine.create(function()
    print("outer is", coroutine.status(outer))
    print("resume running:", coroutine.resume(outer))
    return 1
  end)
  print(coroutine.resume(inner))
  print(coroutine.running() == outer)
end)
print(coroutine.resume(outer))

local bad = coroutine.create(function() error("inside") end)
print(coroutine.resume(bad))
print(coroutine.status(bad))
print(coroutine.resume(bad))
local bad2 = coroutine.create(function() error({}) end)
print(type(select(2, coroutine.resume(bad2))))

local gen = coroutine.wrap(function(n)
  for i = 1, n do coroutine.yield(i) end
  return "end"
end)
print(gen(3), gen(), gen(), gen())
print(pcall(gen))
local failing = coroutine.wrap(function() error("wrapped failure") end)
print(pcall(failing))
print(pcall(coroutine.create, print))
print(pcall(coroutine.resume, 1))
print(pcall(coroutine.status, {}))
print(pcall(coroutine.yield, 1))

-- Yield across a metamethod is refused.
local mt = {__index = function(t, k) return coroutine.yield(k) end}
local across = coroutine.create(function() local t = setmetatable({}, mt) return t.key end)
print(coroutine.resume(across))

-- Many coroutines, each yielding several times.
local list = {}
for i = 1, 50 do
  list[i] = coroutine.create(function() for j = 1, 3 do coroutine.yield(i * j) end end)
end
local sum = 0
for round = 1, 4 do
  for i = 1, 50 do
    local ok, v = coroutine.resume(list[i])
    if v then sum = sum + v end
  end
end
print(sum)
