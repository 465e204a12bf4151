-- Table insert and lookup with string keys.
local keys = {}
for i = 1, 5000 do keys[i] = "key" .. i end
local function work()
  local t = {}
  for i = 1, #keys do t[keys[i]] = i end
  local s = 0
  for i = #keys, 1, -1 do s = (s + t[keys[i]]) % 65521 end
  return s
end
local total = 0
for r = 1, 150 do total = (total + work()) % 65521 end
print(total)
