-- Table insert and lookup with integer keys.
local function fill(n)
  local t = {}
  for i = 1, n do t[i] = i * 3 end
  local s = 0
  for i = 1, n do s = (s + t[i]) % 65521 end
  for i = n, 1, -2 do t[i] = nil end
  return s + #t
end
local total = 0
for r = 1, 40 do total = (total + fill(100000)) % 65521 end
print(total)
