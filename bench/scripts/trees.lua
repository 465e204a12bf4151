-- Allocation-heavy tree building and walking: binary trees of small arrays
-- built and dropped at many depths while one long-lived tree stays, plus
-- wide trees walked with ipairs. Node counts and item checks are known in
-- closed form.
local function bottomUp(item, depth)
  if depth == 0 then return {item} end
  return {item, bottomUp(2 * item - 1, depth - 1), bottomUp(2 * item, depth - 1)}
end

-- item + check(left) - check(right): item - 1 for any tree deeper than a leaf.
local function check(t)
  local l = t[2]
  if l == nil then return t[1] end
  return t[1] + check(l) - check(t[3])
end

local function count(t)
  local l = t[2]
  if l == nil then return 1 end
  return 1 + count(l) + count(t[3])
end

-- A tree whose every node holds `width` children and a few fields.
local function wide(depth, width)
  local node = {depth = depth, tag = "n", pos = {depth, width}}
  if depth > 0 then
    for i = 1, width do node[i] = wide(depth - 1, width) end
  end
  return node
end

local function walk(node)
  local n = 1
  for _, child in ipairs(node) do n = n + walk(child) end
  return n
end

local function run()
  local maxDepth = 12
  local longLived = bottomUp(1, maxDepth)
  local sum = 0
  for depth = 4, maxDepth, 2 do
    local iterations = 2 ^ (maxDepth - depth + 4)
    local checks = 0
    for i = 1, iterations do
      local t = bottomUp(i, depth)
      checks = checks + check(t)
      if i % 64 == 0 and count(t) ~= 2 ^ (depth + 1) - 1 then error("tree of depth " .. depth .. " lost nodes") end
    end
    if checks ~= iterations * (iterations + 1) / 2 - iterations then error("item checks differ at depth " .. depth) end
    sum = (sum + checks) % 65521
  end
  if check(longLived) ~= 0 or count(longLived) ~= 2 ^ (maxDepth + 1) - 1 then error("the long-lived tree changed") end
  for r = 1, 6 do
    local w = wide(5, 5)
    if walk(w) ~= (5 ^ 6 - 1) / 4 then error("the wide tree lost nodes") end
    sum = (sum + walk(w)) % 65521
  end
  return sum
end

local total = 0
for r = 1, 1 do total = (total + run()) % 65521 end
print(total)
