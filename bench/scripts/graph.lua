-- Graph algorithms over tables of tables: strongly connected components (the
-- loops) of a generated control-flow graph, found twice, by a one-pass
-- lowlink search and by two depth-first passes over the graph and its
-- reverse. Node records are the keys of the sets. Both must give the same
-- partition.
local function generate(n, seed)
  local x = seed
  local function rand(m)
    x = (x * 75 + 74) % 65537
    return x % m
  end
  local nodes = {}
  for i = 1, n do nodes[i] = {id = i, succ = {}, pred = {}} end
  local function edge(a, b)
    local s = a.succ
    s[#s + 1] = b
    local p = b.pred
    p[#p + 1] = a
  end
  for i = 1, n do
    local node = nodes[i]
    local kind = rand(10)
    if i < n and kind ~= 0 then edge(node, nodes[i + 1]) end -- fall through, unless a return
    if kind >= 7 then -- a forward branch
      edge(node, nodes[math.min(n, i + 2 + rand(40))])
    elseif kind == 1 and i > 1 then -- a loop's back edge
      edge(node, nodes[i - 1 - rand(math.min(i - 1, 60))])
    elseif kind == 2 then -- a far jump
      edge(node, nodes[1 + rand(n)])
    end
  end
  return nodes
end

-- The lowlink search, with an explicit stack of (node, next edge).
local function lowlink(nodes)
  local index, low, onStack, comp = {}, {}, {}, {}
  local stack, work, workEdge = {}, {}, {}
  local counter, comps = 0, 0
  for _, root in ipairs(nodes) do
    if index[root] == nil then
      local depth = 1
      work[1], workEdge[1] = root, 1
      counter = counter + 1
      index[root], low[root] = counter, counter
      stack[#stack + 1] = root
      onStack[root] = true
      while depth > 0 do
        local v = work[depth]
        local e = workEdge[depth]
        local succ = v.succ
        if e <= #succ then
          workEdge[depth] = e + 1
          local w = succ[e]
          if index[w] == nil then
            counter = counter + 1
            index[w], low[w] = counter, counter
            stack[#stack + 1] = w
            onStack[w] = true
            depth = depth + 1
            work[depth], workEdge[depth] = w, 1
          elseif onStack[w] and index[w] < low[v] then
            low[v] = index[w]
          end
        else
          if low[v] == index[v] then
            comps = comps + 1
            repeat
              local w = stack[#stack]
              stack[#stack] = nil
              onStack[w] = nil
              comp[w] = comps
            until w == v
          end
          work[depth] = nil
          depth = depth - 1
          if depth > 0 then
            local u = work[depth]
            if low[v] < low[u] then low[u] = low[v] end
          end
        end
      end
    end
  end
  return comp, comps
end

-- Finish order on the graph, then components on the reverse graph in reverse finish order.
local function twoPass(nodes)
  local seen, order = {}, {}
  for _, root in ipairs(nodes) do
    if not seen[root] then
      seen[root] = true
      local work, workEdge, depth = {root}, {1}, 1
      while depth > 0 do
        local v, e = work[depth], workEdge[depth]
        if e <= #v.succ then
          workEdge[depth] = e + 1
          local w = v.succ[e]
          if not seen[w] then
            seen[w] = true
            depth = depth + 1
            work[depth], workEdge[depth] = w, 1
          end
        else
          order[#order + 1] = v
          depth = depth - 1
        end
      end
    end
  end
  local comp, comps = {}, 0
  for i = #order, 1, -1 do
    local root = order[i]
    if comp[root] == nil then
      comps = comps + 1
      comp[root] = comps
      local pending = {root}
      while #pending > 0 do
        local v = pending[#pending]
        pending[#pending] = nil
        for _, w in ipairs(v.pred) do
          if comp[w] == nil then
            comp[w] = comps
            pending[#pending + 1] = w
          end
        end
      end
    end
  end
  return comp, comps
end

local function run(n, seed)
  local nodes = generate(n, seed)
  local a, na = lowlink(nodes)
  local b, nb = twoPass(nodes)
  if na ~= nb then error("component counts differ: " .. na .. " and " .. nb) end
  local map, sizes = {}, {}
  for _, v in ipairs(nodes) do
    local x, y = a[v], b[v]
    if map[x] == nil then map[x] = y elseif map[x] ~= y then error("the partitions differ at node " .. v.id) end
    sizes[x] = (sizes[x] or 0) + 1
  end
  local inLoops, largest = 0, 0
  for _, s in pairs(sizes) do
    if s > 1 then inLoops = inLoops + s end
    if s > largest then largest = s end
  end
  return (na + inLoops * 7 + largest * 13) % 65521
end

local total = 0
for r = 1, 5 do total = (total + run(12000, r)) % 65521 end
print(total)
