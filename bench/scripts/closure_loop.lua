-- Closures created inside loops: each iteration makes fresh closures over
-- the loop variable and a shared counter, stores some, calls them, and
-- drops the rest (upvalues are closed as each iteration ends).
local function run(n)
  local keep = {}
  local shared = 0
  for i = 1, n do
    local bump = function(d) shared = shared + d return shared end
    local get = function() return i * 2 end
    bump(get() % 7)
    if i % 16 == 0 then keep[#keep + 1] = function(x) return x + i + shared % 3 end end
  end
  local sum = shared
  for j = 1, #keep do sum = (sum + keep[j](j)) % 65521 end
  local adders = {}
  for i = 1, 200 do
    local step = i
    adders[i] = function(x) step = step + 1 return x + step end
  end
  for r = 1, 50 do
    for i = 1, #adders do sum = adders[i](sum) % 65521 end
  end
  return sum
end

local total = 0
for r = 1, 30 do total = (total + run(20000)) % 65521 end
print(total)
