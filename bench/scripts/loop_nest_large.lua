-- Loop-nesting analysis at scale, written as objects: blocks, edges, the
-- analysis's union-find nodes and its loops are tables with a class metatable
-- and methods. One control-flow graph of 66,710 blocks, 95,643 edges and 8,889
-- loops stays live (41 MB of tables), and each of three passes numbers it
-- afresh, sorts predecessors, merges loops and builds the loop tree (another
-- 52 MB live at its end) and drops the last pass's tables: over 90 MB live,
-- with the collector walking it while the heap grows to some 230 MB. The
-- generator counts the loops it makes (plain and two-entry ones), their
-- deepest nesting and the blocks inside loops; every pass must find the same.

local Block = {}
Block.__index = Block

function Block.new(id)
  return setmetatable({id = id, ins = {}, outs = {}}, Block)
end

function Block:addIn(edge) self.ins[#self.ins + 1] = edge end
function Block:addOut(edge) self.outs[#self.outs + 1] = edge end

local Edge = {}
Edge.__index = Edge

function Edge.new(from, to) return setmetatable({from = from, to = to}, Edge) end

local Graph = {}
Graph.__index = Graph

function Graph.new()
  return setmetatable({blocks = {}, edgeCount = 0, made = {loops = 0, irreducible = 0, deepest = 0, inLoops = 0}},
                      Graph)
end

function Graph:block()
  local b = Block.new(#self.blocks + 1)
  self.blocks[b.id] = b
  return b
end

function Graph:edge(from, to)
  local e = Edge.new(from, to)
  from:addOut(e)
  to:addIn(e)
  self.edgeCount = self.edgeCount + 1
end

function Graph:madeLoop(level, twoEntry)
  local made = self.made
  made.loops = made.loops + 1
  if twoEntry then made.irreducible = made.irreducible + 1 end
  if level + 1 > made.deepest then made.deepest = level + 1 end
end

-- Straight code that branches and joins again: no loop.
function Graph:diamond(from)
  local a, b, join = self:block(), self:block(), self:block()
  self:edge(from, a)
  self:edge(from, b)
  self:edge(a, join)
  self:edge(b, join)
  return join
end

-- A cycle with two ways in, found as one loop marked irreducible.
function Graph:twoEntry(from, level)
  local a, b, out = self:block(), self:block(), self:block()
  self:edge(from, a)
  self:edge(from, b)
  self:edge(a, b)
  self:edge(b, a)
  self:edge(b, out)
  self:madeLoop(level, true)
  if level == 0 then self.made.inLoops = self.made.inLoops + 2 end
  return out
end

-- A loop whose body holds `width` loops one level deeper (plain loops at the bottom), every second
-- one followed by a two-entry cycle; the innermost ones also loop on their header.
function Graph:nest(from, depth, width, level)
  local header = self:block()
  self:edge(from, header)
  local before = #self.blocks
  local cur = self:diamond(header)
  if depth > 0 then
    for i = 1, width do
      cur = self:nest(cur, depth - 1, width, level + 1)
      if i % 2 == 0 then cur = self:twoEntry(cur, level + 1) end
      cur = self:diamond(cur)
    end
  else
    self:edge(header, header)
  end
  local latch = self:block()
  self:edge(cur, latch)
  self:edge(latch, header)
  local exit = self:block()
  self:edge(latch, exit)
  self:madeLoop(level, false)
  if level == 0 then self.made.inLoops = self.made.inLoops + #self.blocks - before end
  return exit
end

function Graph.generate(units, depth, width)
  local g = Graph.new()
  local entry = g:block()
  local cur = g:diamond(entry)
  for u = 1, units do
    cur = g:nest(cur, (u % 3 == 0) and depth + 1 or depth, width, 0)
    cur = g:diamond(cur)
    if u % 4 == 0 then cur = g:twoEntry(cur, 0) end
  end
  g:edge(cur, g:block())
  return g, entry
end

-- The analysis's view of a block: its preorder number, the last preorder below it, and a
-- union-find link to the header of the innermost loop it has been merged into so far.
local Node = {}
Node.__index = Node

function Node.new(block, number)
  local n = setmetatable({block = block, number = number, last = number}, Node)
  n.parent = n
  return n
end

function Node:isAncestorOf(other) return self.number <= other.number and other.number <= self.last end

function Node:find()
  local root = self
  while root.parent ~= root do root = root.parent end
  local node = self
  while node.parent ~= root do
    local up = node.parent
    node.parent = root
    node = up
  end
  return root
end

function Node:union(root) self.parent = root end

local Loop = {}
Loop.__index = Loop

function Loop.new(header, irreducible)
  local loop = setmetatable({header = header, blocks = {}, children = {}, irreducible = irreducible}, Loop)
  loop.blocks[header.block] = true
  return loop
end

function Loop:addBlock(block) self.blocks[block] = true end

function Loop:addChild(child)
  self.children[#self.children + 1] = child
  child.parent = self
end

function Loop:blockCount()
  local count = 0
  for _ in pairs(self.blocks) do count = count + 1 end
  return count
end

local Finder = {}
Finder.__index = Finder

function Finder.new(graph, entry)
  return setmetatable({graph = graph, entry = entry, nodeOf = {}, nodes = {}, loops = {}}, Finder)
end

-- Depth-first numbering from the entry, with an explicit stack.
function Finder:number()
  local nodeOf, nodes = self.nodeOf, self.nodes
  local first = Node.new(self.entry, 1)
  nodeOf[self.entry], nodes[1] = first, first
  local stack, next = {first}, {1}
  local depth = 1
  while depth > 0 do
    local node = stack[depth]
    local i = next[depth]
    local outs = node.block.outs
    if i <= #outs then
      next[depth] = i + 1
      local to = outs[i].to
      if nodeOf[to] == nil then
        local child = Node.new(to, #nodes + 1)
        nodeOf[to], nodes[child.number] = child, child
        depth = depth + 1
        stack[depth], next[depth] = child, 1
      end
    else
      node.last = #nodes
      stack[depth], next[depth] = nil, nil
      depth = depth - 1
    end
  end
end

-- Predecessors of each node split into back edges (from below it) and the others, the others as a
-- set of nodes that grows as loops merge.
function Finder:sortPredecessors()
  local nodeOf = self.nodeOf
  for _, node in ipairs(self.nodes) do
    local back, other = {}, {}
    for _, e in ipairs(node.block.ins) do
      local from = nodeOf[e.from]
      if from ~= nil then
        if node:isAncestorOf(from) then back[#back + 1] = from else other[from] = true end
      end
    end
    node.backPreds, node.otherPreds = back, other
  end
end

function Finder:findLoops()
  local nodes, loops = self.nodes, self.loops
  for w = #nodes, 1, -1 do
    local header = nodes[w]
    local pool, list = {}, {}
    local selfLoop = false
    for _, v in ipairs(header.backPreds) do
      if v == header then
        selfLoop = true
      else
        local r = v:find()
        if not pool[r] then
          pool[r] = true
          list[#list + 1] = r
        end
      end
    end
    -- Walk up from the loop's members: whatever reaches them from outside the header's subtree
    -- makes the loop irreducible (and becomes a predecessor of the header).
    local irreducible = false
    local work = {}
    for i = 1, #list do work[i] = list[i] end
    while #work > 0 do
      local x = work[#work]
      work[#work] = nil
      for y in pairs(x.otherPreds) do
        local r = y:find()
        if not header:isAncestorOf(r) then
          irreducible = true
          header.otherPreds[r] = true
        elseif r ~= header and not pool[r] then
          pool[r] = true
          list[#list + 1] = r
          work[#work + 1] = r
        end
      end
    end
    if #list > 0 or selfLoop then
      local loop = Loop.new(header, irreducible)
      loops[#loops + 1] = loop
      for _, x in ipairs(list) do
        x:union(header)
        if x.loop then loop:addChild(x.loop) else loop:addBlock(x.block) end
      end
      header.loop = loop
    end
  end
end

-- Depth of the loop tree, blocks owned by loops, and a checksum of both.
function Finder:nesting()
  local deepest, blocks, weighted, irreducible = 0, 0, 0, 0
  local function visit(loop, depth)
    if depth > deepest then deepest = depth end
    if loop.irreducible then irreducible = irreducible + 1 end
    local own = loop:blockCount()
    blocks = blocks + own
    weighted = (weighted + own * depth + loop.header.number % 97) % 65521
    for _, child in ipairs(loop.children) do visit(child, depth + 1) end
  end
  for _, loop in ipairs(self.loops) do
    if loop.parent == nil then visit(loop, 1) end
  end
  return deepest, blocks, weighted, irreducible
end

function Finder:run()
  self:number()
  self:sortPredecessors()
  self:findLoops()
  return self:nesting()
end

local g, entry = Graph.generate(100, 3, 3)
local made = g.made
local sum = 0
for pass = 1, 3 do
  local finder = Finder.new(g, entry)
  local deepest, blocks, weighted, irreducible = finder:run()
  local loops = #finder.loops
  if loops ~= made.loops then error("found " .. loops .. " loops, made " .. made.loops) end
  if irreducible ~= made.irreducible then
    error("found " .. irreducible .. " two-entry loops, made " .. made.irreducible)
  end
  if deepest ~= made.deepest then error("deepest nesting " .. deepest .. ", made " .. made.deepest) end
  if blocks ~= made.inLoops then error(blocks .. " blocks in loops, made " .. made.inLoops) end
  sum = (sum + weighted + loops * 3 + g.edgeCount % 65521 + pass) % 65521
end
print(sum)
