-- String building: records formatted into lines, lines joined with
-- table.concat, pieces cut back out with sub/find/byte, and strings grown by
-- repeated concatenation in a loop. Lengths and byte sums are checked.
local function record(i)
  return string.format("%05d|%s|%d.%02d|%s", i, "name" .. i % 97, i % 1000, i % 100, string.rep("x", i % 7))
end

local function run(n)
  local lines = {}
  for i = 1, n do lines[#lines + 1] = record(i) end
  local text = table.concat(lines, "\n")
  local sum, pos = 0, 1
  while true do
    local stop = string.find(text, "\n", pos, true)
    local line = string.sub(text, pos, (stop or 0) - 1)
    local a = string.find(line, "|", 1, true)
    sum = (sum + tonumber(string.sub(line, 1, a - 1)) + string.byte(line, a + 1) + #line) % 65521
    if not stop then break end
    pos = stop + 1
  end
  local acc = ""
  for i = 1, 300 do acc = acc .. string.char(65 + i % 26) .. i end
  local upper = string.upper(string.sub(acc, 1, 100)) .. string.lower(acc)
  return (sum + #text + #upper + string.byte(upper, 50)) % 65521
end

local total = 0
for r = 1, 12 do total = (total + run(4000)) % 65521 end
print(total)
