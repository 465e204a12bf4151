-- Collector behaviour visible to scripts: weak tables and finalizers.
local weak = setmetatable({}, {__mode = "k"})
local keep = {}
weak[keep] = "kept"
weak[{}] = "dropped"
collectgarbage()
local n = 0
for k, v in pairs(weak) do n = n + 1 end
print(n, weak[keep])

local weakv = setmetatable({}, {__mode = "v"})
weakv[1] = {}
weakv[2] = "string stays"
weakv[3] = keep
collectgarbage()
print(weakv[1], weakv[2], weakv[3] == keep)

local finalized = 0
local function make()
  local p = newproxy(true)
  getmetatable(p).__gc = function() finalized = finalized + 1 end
  return p
end
for i = 1, 10 do make() end
collectgarbage()
collectgarbage()
print(finalized)

-- Lots of garbage: strings, tables and closures.
local total = 0
for i = 1, 2000 do
  local t = {i, tostring(i), function() return i end}
  total = total + t[3]() + #t[2]
end
print(total)
collectgarbage()
print(collectgarbage("count") < 2000)
local big = {}
for i = 1, 5000 do big[i] = {i} end
big = nil
collectgarbage()
print("done")
