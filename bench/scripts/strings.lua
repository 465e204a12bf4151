-- String building and concatenation.
local function build(n)
  local parts = {}
  for i = 1, n do parts[#parts + 1] = "item" .. i .. ";" end
  local s = ""
  for i = 1, 200 do s = s .. parts[i] end
  local len = 0
  for i = 1, #parts do len = len + #parts[i] end
  return len + #s
end
local total = 0
for r = 1, 60 do total = (total + build(5000)) % 1000003 end
print(total)
