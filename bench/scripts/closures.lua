-- Closures and upvalues.
local function make(k)
  local acc = 0
  return function(x) acc = acc + x * k return acc end
end
local function run(n)
  local fs = {}
  for i = 1, 10 do fs[i] = make(i) end
  local s = 0
  for i = 1, n do s = fs[i % 10 + 1](1) % 65521 end
  return s
end
local total = 0
for r = 1, 40 do total = (total + run(50000)) % 65521 end
print(total)
