-- Numeric loops and arithmetic; each pass stays well under the guard.
local function pass(n)
  local s = 0
  for i = 1, n do
    local x = i % 7
    if x < 3 then s = s + x * 2 else s = s - 1 end
  end
  return s
end
local total = 0
for r = 1, 60 do total = (total + pass(200000)) % 1000003 end
print(total)
