-- Method calls through metatables.
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:move(dx, dy) self.x = self.x + dx self.y = self.y + dy end
function Point:sum() return self.x + self.y end
local function run(n)
  local p = Point.new(0, 0)
  for i = 1, n do
    p:move(1, -1)
    if p:sum() ~= 0 then return -1 end
    if p.x > 1000 then p.x = 0 p.y = 0 end
  end
  return p.x
end
local total = 0
for r = 1, 40 do total = total + run(50000) end
print(total)
