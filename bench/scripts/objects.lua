-- Object-heavy code: many short-lived small tables (vectors, particles)
-- made by constructors and driven through method calls up an inheritance
-- chain. Positions are kept in integers so the sum is exact.
local Vec = {}
Vec.__index = Vec
function Vec.new(x, y) return setmetatable({x = x, y = y}, Vec) end
function Vec:add(o) return Vec.new(self.x + o.x, self.y + o.y) end
function Vec:scale(k) return Vec.new(self.x * k, self.y * k) end
function Vec:dot(o) return self.x * o.x + self.y * o.y end

local Body = {}
Body.__index = Body
function Body.new(id, pos, vel) return setmetatable({id = id, pos = pos, vel = vel, hits = 0}, Body) end
function Body:move() self.pos = self.pos:add(self.vel) end
function Body:bounce()
  local p = self.pos
  if p.x < 0 or p.x > 1000 or p.y < 0 or p.y > 1000 then
    self.vel = self.vel:scale(-1)
    self.hits = self.hits + 1
  end
end
function Body:step() self:move() self:bounce() end

local Spark = setmetatable({}, {__index = Body})
Spark.__index = Spark
function Spark.new(id, pos, vel)
  local s = Body.new(id, pos, vel)
  s.life = id % 17 + 3
  return setmetatable(s, Spark)
end
function Spark:step()
  Body.step(self)
  self.life = self.life - 1
end
function Spark:alive() return self.life > 0 end
function Body:alive() return true end

local function run(frames)
  local bodies = {}
  for i = 1, 200 do
    bodies[i] = Body.new(i, Vec.new(i * 5 % 1000, i * 11 % 1000), Vec.new(i % 7 - 3, i % 5 - 2))
  end
  local sparks, nextId, sum = {}, 1, 0
  for f = 1, frames do
    for i = 1, #bodies do bodies[i]:step() end
    for k = 1, 20 do
      local b = bodies[(f * 20 + k) % #bodies + 1]
      sparks[#sparks + 1] = Spark.new(nextId, Vec.new(b.pos.x, b.pos.y), Vec.new(k % 3 - 1, k % 4 - 2))
      nextId = nextId + 1
    end
    local kept = {}
    for i = 1, #sparks do
      local s = sparks[i]
      s:step()
      if s:alive() then kept[#kept + 1] = s else sum = (sum + s.pos:dot(Vec.new(1, 2))) % 65521 end
    end
    sparks = kept
  end
  for i = 1, #bodies do
    local b = bodies[i]
    sum = (sum + b.pos:dot(Vec.new(3, 1)) + b.hits) % 65521
  end
  return (sum + #sparks) % 65521
end

local total = 0
for r = 1, 4 do total = (total + run(300)) % 65521 end
print(total)
