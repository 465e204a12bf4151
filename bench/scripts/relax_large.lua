-- Shortest-path relaxation over a large graph, written as objects: 50,000
-- nodes and 250,000 weighted edges (small tables with class metatables,
-- 55 MB) stay live while each round offers every edge's cost to its head as
-- a four-field offer object and drops it, keeping the last offer that improved
-- each node. Each round makes some 56 MB of offers, so the collector runs a
-- full cycle over the live graph every round or so: the cost is the
-- collector walking and freeing a large heap. A finalizer that re-arms
-- itself counts the cycles; the run fails if it sees too few.

local cycles = 0
do
  local function arm()
    local sentinel = newproxy(true)
    getmetatable(sentinel).__gc = function()
      cycles = cycles + 1
      arm()
    end
  end
  arm()
end

local Node = {}
Node.__index = Node

function Node.new(id) return setmetatable({id = id, dist = 0, via = false, outs = {}}, Node) end

function Node:link(edge) self.outs[#self.outs + 1] = edge end

local Edge = {}
Edge.__index = Edge

function Edge.new(to, w) return setmetatable({to = to, w = w}, Edge) end

local Offer = {}
Offer.__index = Offer

function Offer.new(edge, cost, round) return setmetatable({edge = edge, cost = cost, round = round, weight = edge.w}, Offer) end

function Offer:improves(node) return self.cost < node.dist end

-- Edges lead a little ahead (up to 64 nodes), weights 1 to 9; every number stays an exact integer.
local seed = 12345
local function random(n)
  seed = (seed * 75 + 74) % 65537
  return seed % n
end

local nodeCount, degree = 50000, 5
local nodes = {}
for i = 1, nodeCount do nodes[i] = Node.new(i) end
for i = 1, nodeCount do
  local node = nodes[i]
  for _ = 1, degree do node:link(Edge.new(nodes[(i + random(64)) % nodeCount + 1], 1 + random(9))) end
end

-- One round: every node ages by one, then offers its cost through each edge (weights count 8 less,
-- so costs keep falling and offers keep winning).
local function round(r)
  local changed = 0
  for i = 1, nodeCount do
    local node = nodes[i]
    node.dist = node.dist + 1
    local outs = node.outs
    for k = 1, #outs do
      local edge = outs[k]
      local offer = Offer.new(edge, node.dist + edge.w - 8, r)
      if offer:improves(edge.to) then
        edge.to.dist = offer.cost
        edge.to.via = offer
        changed = changed + 1
      end
    end
  end
  return changed
end

local sum = 0
for r = 1, 24 do sum = (sum + round(r)) % 65521 end
for i = 1, nodeCount, 97 do
  local node = nodes[i]
  sum = (sum + node.dist % 65521 + (node.via and node.via.round or 0)) % 65521
end
if cycles < 12 then error("the collector ran " .. cycles .. " full cycles, expected at least 12") end
print(sum)
