-- A frame-like mix: 200 script threads resumed once per frame, each touching
-- a few tables and calling a few library functions, as per-frame game logic
-- does. The same steps run again as plain calls, without threads, and both
-- worlds must agree.
local floor, max, min, sbyte, insert, remove = math.floor, math.max, math.min, string.byte, table.insert, table.remove
local yield = coroutine.yield

local function newWorld()
  local grid = {}
  for i = 1, 64 do grid[i] = 0 end
  return {grid = grid, actors = {}, events = {}, frame = 0}
end

local function newActor(id, world)
  local a = {id = id, name = "actor" .. id, x = id % 61, y = floor(id / 3), hp = 100, queue = {}, score = 0}
  world.actors[id] = a
  return a
end

-- One frame of one actor's logic; returns what it contributes to the frame.
local function step(a, world, frame)
  a.x = (a.x + frame + a.id) % 61
  a.y = max(0, min(47, a.y + (frame % 3) - 1))
  local cell = (a.x + a.y * 7) % 64 + 1
  local grid = world.grid
  grid[cell] = (grid[cell] + a.id) % 4096
  local q = a.queue
  insert(q, sbyte(a.name, frame % #a.name + 1))
  if #q > 4 then a.score = (a.score + remove(q, 1)) % 65521 end
  if grid[cell] % 13 == 0 then
    a.hp = a.hp - 1
    world.events[#world.events + 1] = a.id
  end
  return a.x + a.y + (type(a.score) == "number" and a.hp or 0)
end

local function checksum(world)
  local s = 0
  for i = 1, 64 do s = (s + world.grid[i] * i) % 65521 end
  for _, a in ipairs(world.actors) do s = (s + a.score + a.hp + a.x) % 65521 end
  return (s + #world.events) % 65521
end

local function threaded(actors, frames)
  local world = newWorld()
  local threads = {}
  for id = 1, actors do
    threads[id] = coroutine.create(function(frame)
      local a = newActor(id, world)
      while true do frame = yield(step(a, world, frame)) end
    end)
  end
  local total = 0
  for frame = 1, frames do
    world.frame = frame
    for id = 1, actors do
      local ok, r = coroutine.resume(threads[id], frame)
      if not ok then error(r) end
      total = (total + r) % 65521
    end
    if #world.events > 500 then world.events = {} end
  end
  return total, checksum(world)
end

local function plain(actors, frames)
  local world = newWorld()
  for id = 1, actors do newActor(id, world) end
  local total = 0
  for frame = 1, frames do
    world.frame = frame
    for id = 1, actors do total = (total + step(world.actors[id], world, frame)) % 65521 end
    if #world.events > 500 then world.events = {} end
  end
  return total, checksum(world)
end

local function run(frames)
  local t1, c1 = threaded(200, frames)
  local t2, c2 = plain(200, frames)
  if t1 ~= t2 or c1 ~= c2 then error("the threads and the plain calls disagree") end
  return (t1 + c1) % 65521
end

local total = 0
for r = 1, 3 do total = (total + run(600 + r)) % 65521 end
print(total)
