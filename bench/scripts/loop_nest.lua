-- Loop-nesting analysis over generated control-flow graphs: blocks and edges
-- as small tables, node sets keyed by block records that grow (and rehash)
-- as the analysis merges loops, a union-find behind closures, and a loop
-- tree built from the result. The generator counts the loops it makes (plain
-- and two-entry ones) and their deepest nesting; the analysis must find the
-- same, and the loops' block counts must add up to the blocks inside loops.

local function newGraph()
  local g = {blocks = {}, edges = 0, made = {loops = 0, irreducible = 0, deepest = 0, inLoops = 0}}
  function g.block()
    local b = {id = #g.blocks + 1, ins = {}, outs = {}}
    g.blocks[b.id] = b
    return b
  end
  function g.edge(from, to)
    from.outs[#from.outs + 1] = to
    to.ins[#to.ins + 1] = from
    g.edges = g.edges + 1
  end
  return g
end

-- Straight code that branches and joins again: no loop.
local function diamond(g, from)
  local a, b, join = g.block(), g.block(), g.block()
  g.edge(from, a)
  g.edge(from, b)
  g.edge(a, join)
  g.edge(b, join)
  return join
end

-- A cycle with two ways in, found as one loop marked irreducible.
local function twoEntry(g, from, level)
  local a, b, out = g.block(), g.block(), g.block()
  g.edge(from, a)
  g.edge(from, b)
  g.edge(a, b)
  g.edge(b, a)
  g.edge(b, out)
  local made = g.made
  made.loops = made.loops + 1
  made.irreducible = made.irreducible + 1
  if level == 0 then made.inLoops = made.inLoops + 2 end
  if level + 1 > made.deepest then made.deepest = level + 1 end
  return out
end

-- A loop whose body holds `width` loops one level deeper (plain loops at the
-- bottom), every second one followed by a two-entry cycle.
local function nest(g, from, depth, width, level)
  local made = g.made
  local header = g.block()
  g.edge(from, header)
  local before = #g.blocks
  local cur = diamond(g, header)
  if depth > 0 then
    for i = 1, width do
      cur = nest(g, cur, depth - 1, width, level + 1)
      if i % 2 == 0 then cur = twoEntry(g, cur, level + 1) end
      cur = diamond(g, cur)
    end
  end
  local latch = g.block()
  g.edge(cur, latch)
  g.edge(latch, header)
  local exit = g.block()
  g.edge(latch, exit)
  made.loops = made.loops + 1
  if level + 1 > made.deepest then made.deepest = level + 1 end
  if level == 0 then made.inLoops = made.inLoops + #g.blocks - before end -- the header and all but the exit
  return exit
end

local function generate(units, depth, width)
  local g = newGraph()
  local entry = g.block()
  local cur = diamond(g, entry)
  for u = 1, units do
    cur = nest(g, cur, (u % 3 == 0) and depth + 1 or depth, width, 0)
    cur = diamond(g, cur)
    if u % 4 == 0 then cur = twoEntry(g, cur, 0) end
  end
  g.edge(cur, g.block())
  return g, entry
end

-- Depth-first numbering from the entry: number[block] is its preorder, last[n] the last preorder
-- below the n-th, so a is an ancestor of b when number[a] <= number[b] <= last[number[a]].
local function numberBlocks(entry)
  local number, order, last = {}, {}, {}
  local stack, next = {entry}, {1}
  number[entry], order[1] = 1, entry
  local count, depth = 1, 1
  while depth > 0 do
    local b = stack[depth]
    local i = next[depth]
    local outs = b.outs
    if i <= #outs then
      next[depth] = i + 1
      local s = outs[i]
      if number[s] == nil then
        count = count + 1
        number[s], order[count] = count, s
        depth = depth + 1
        stack[depth], next[depth] = s, 1
      end
    else
      last[number[b]] = count
      stack[depth], next[depth] = nil, nil
      depth = depth - 1
    end
  end
  return number, order, last
end

local function newUnionFind(n)
  local parent = {}
  for i = 1, n do parent[i] = i end
  local function find(i)
    local root = i
    while parent[root] ~= root do root = parent[root] end
    while parent[i] ~= root do
      local up = parent[i]
      parent[i] = root
      i = up
    end
    return root
  end
  local function union(child, root) parent[child] = root end
  return find, union
end

local function analyse(g, entry)
  local number, order, last = numberBlocks(entry)
  local n = #order
  local function isAncestor(w, v) return w <= v and v <= last[w] end
  -- Predecessors split by whether the edge comes back from below (a back edge) or not; both
  -- keyed by preorder, the non-back ones as sets of preorders that grow as loops merge.
  local backPreds, nonBackPreds = {}, {}
  for w = 1, n do
    local back, nonBack = {}, {}
    for _, p in ipairs(order[w].ins) do
      local v = number[p]
      if v ~= nil then
        if isAncestor(w, v) then back[#back + 1] = v else nonBack[v] = true end
      end
    end
    backPreds[w], nonBackPreds[w] = back, nonBack
  end
  local find, union = newUnionFind(n)
  local loopOf, loops = {}, {}
  local irreducible = 0
  for w = n, 1, -1 do
    local pool, list = {}, {}
    local selfLoop = false
    for _, v in ipairs(backPreds[w]) do
      if v == w then
        selfLoop = true
      else
        local r = find(v)
        if not pool[r] then pool[r] = true list[#list + 1] = r end
      end
    end
    local isIrreducible = false
    local k = 1
    while k <= #list do
      local x = list[k]
      k = k + 1
      for y in pairs(nonBackPreds[x]) do
        local r = find(y)
        if not isAncestor(w, r) then
          isIrreducible = true
          nonBackPreds[w][r] = true
        elseif r ~= w and not pool[r] then
          pool[r] = true
          list[#list + 1] = r
        end
      end
    end
    if #list > 0 or selfLoop then
      local loop = {header = w, blocks = {[w] = true}, children = {}, irreducible = isIrreducible}
      loops[#loops + 1] = loop
      if isIrreducible then irreducible = irreducible + 1 end
      for _, x in ipairs(list) do
        union(x, w)
        local inner = loopOf[x]
        if inner then inner.parent = loop else loop.blocks[x] = true end
      end
      loopOf[w] = loop
    end
  end
  return loops, irreducible
end

-- The loop tree: children under their parents, depths from the outermost loops (depth 1).
local function nesting(loops)
  local roots = {}
  for _, loop in ipairs(loops) do
    local p = loop.parent
    if p then p.children[#p.children + 1] = loop else roots[#roots + 1] = loop end
  end
  local deepest, blocks, weighted = 0, 0, 0
  local function visit(loop, depth)
    if depth > deepest then deepest = depth end
    local own = 0
    for _ in pairs(loop.blocks) do own = own + 1 end
    blocks = blocks + own
    weighted = (weighted + own * depth + loop.header % 97) % 65521
    for _, child in ipairs(loop.children) do visit(child, depth + 1) end
  end
  for _, root in ipairs(roots) do visit(root, 1) end
  return deepest, blocks, weighted
end

local function run(units, depth, width, passes)
  local g, entry = generate(units, depth, width)
  local made = g.made
  local sum = 0
  for p = 1, passes do
    local loops, irreducible = analyse(g, entry)
    local deepest, blocks, weighted = nesting(loops)
    if #loops ~= made.loops then error("found " .. #loops .. " loops, made " .. made.loops) end
    if irreducible ~= made.irreducible then
      error("found " .. irreducible .. " two-entry loops, made " .. made.irreducible)
    end
    if deepest ~= made.deepest then error("deepest nesting " .. deepest .. ", made " .. made.deepest) end
    if blocks ~= made.inLoops then error(blocks .. " blocks in loops, made " .. made.inLoops) end
    sum = (sum + weighted + #loops * 3 + g.edges) % 65521
  end
  return sum
end

local total = 0
for r = 1, 3 do total = (total + run(12 + r, 3, 3, 3)) % 65521 end
print(total)
