-- Long-running table rehashes: hash tables growing to thousands of keys and
-- shrinking again by removal, array parts that grow then empty from the end,
-- and a sliding window of keys so that dead slots are reused many times.
local function grow_shrink(n)
  local t, count = {}, 0
  for i = 1, n do t["k" .. i] = i count = count + 1 end
  for i = 1, n, 2 do t["k" .. i] = nil count = count - 1 end
  for i = 1, n, 2 do t[i * 3] = i end
  local seen, sum = 0, 0
  for k, v in pairs(t) do seen = seen + 1 sum = (sum + v) % 65521 end
  if seen ~= count + math.floor((n + 1) / 2) then error("key count differs") end
  for k in pairs(t) do t[k] = nil end
  if next(t) ~= nil then error("table not empty") end
  return sum
end

local function window(n, width)
  local t, sum = {}, 0
  for i = 1, n do
    t[i * 7] = i
    if i > width then
      sum = (sum + t[(i - width) * 7]) % 65521
      t[(i - width) * 7] = nil
    end
  end
  return sum
end

local function stack(n)
  local s = {}
  for i = 1, n do s[#s + 1] = i end
  local sum = 0
  while #s > 0 do sum = (sum + s[#s]) % 65521 s[#s] = nil end
  return sum
end

local total = 0
for r = 1, 4 do
  total = (total + grow_shrink(20000) + window(60000, 500) + stack(50000)) % 65521
end
print(total)
