-- Deep recursion: walks down linked lists thousands of calls deep (the
-- stack grows and shrinks again each time), mutual recursion and a
-- recursive count of ranges split in halves. Results are known in closed
-- form; values stay small enough to be exact in the script number type.
local function build(n)
  local list = nil
  for i = 1, n do list = {value = i % 100, next = list} end
  return list
end

local function sum(node)
  if node == nil then return 0 end
  return node.value + sum(node.next)
end

local isEven, isOdd
function isEven(n) if n == 0 then return true end return isOdd(n - 1) end
function isOdd(n) if n == 0 then return false end return isEven(n - 1) end

local function depth(n, acc)
  if n == 0 then return acc end
  local r = depth(n - 1, acc + 1)
  return r
end

local function range(a, b)
  if a == b then return a % 7 end
  local m = math.floor((a + b) / 2)
  return (range(a, m) + range(m + 1, b)) % 65521
end

local total = 0
for r = 1, 40 do
  local n = 2000 + r * 100
  local list = build(n)
  local whole = math.floor(n / 100)
  if sum(list) ~= whole * 4950 + (n % 100) * (n % 100 + 1) / 2 then error("list sum differs at " .. n) end
  if not isEven(n) or isOdd(n) then error("parity differs at " .. n) end
  if depth(n * 2, 0) ~= n * 2 then error("depth differs at " .. n) end
  total = (total + sum(list) % 65521 + range(1, n * 4)) % 65521
end
print(total)
