-- A small object-oriented simulation: inheritance, tables of objects, steps.
local Entity = {}
Entity.__index = Entity
function Entity.new(id, x, v) return setmetatable({id = id, x = x, v = v, alive = true}, Entity) end
function Entity:step() self.x = self.x + self.v if self.x > 500 or self.x < 0 then self.v = -self.v end end
local Hunter = setmetatable({}, {__index = Entity})
Hunter.__index = Hunter
function Hunter.new(id, x) local h = Entity.new(id, x, 3) return setmetatable(h, Hunter) end
function Hunter:step(world)
  Entity.step(self)
  for i = 1, #world do
    local e = world[i]
    if e ~= self and e.alive and e.x == self.x then e.alive = false world.eaten = world.eaten + 1 end
  end
end
local function simulate(steps)
  local world = {eaten = 0}
  for i = 1, 60 do world[i] = Entity.new(i, i * 7 % 500, i % 5 + 1) end
  for i = 61, 63 do world[i] = Hunter.new(i, i) end
  for s = 1, steps do
    for i = 1, #world do
      local e = world[i]
      if e.alive then e:step(world) end
    end
    if s % 50 == 0 then
      for i = 1, 60 do world[i].alive = true end
    end
  end
  local sum = world.eaten
  for i = 1, #world do sum = (sum + world[i].x) % 65521 end
  return sum
end
local total = 0
for r = 1, 40 do total = (total + simulate(400)) % 65521 end
print(total)
