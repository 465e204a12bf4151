-- Object-heavy code: a scheduler simulation over small objects. Tasks of three
-- classes (two levels of __index) sit in a binary heap that is itself an object;
-- every comparison and swap is a method call. Each task must run exactly as
-- often as its period allows, in time order.
local Task = {}
Task.__index = Task
function Task.new(id, period, offset, cost)
  return setmetatable({id = id, period = period, next = offset, offset = offset, cost = cost, runs = 0, work = 0}, Task)
end
function Task:charge() return self.cost end
function Task:due() return self.next end
function Task:before(other)
  local a, b = self:due(), other:due()
  return a < b or (a == b and self.id < other.id)
end
function Task:run(now)
  self.runs = self.runs + 1
  self.work = self.work + self:charge()
  self.next = now + self.period
end

local Jittery = setmetatable({}, {__index = Task})
Jittery.__index = Jittery
function Jittery.new(id, period, offset, cost)
  return setmetatable(Task.new(id, period, offset, cost), Jittery)
end
function Jittery:charge() return self.cost + self.runs % 3 end

local Logged = setmetatable({}, {__index = Jittery})
Logged.__index = Logged
function Logged.new(id, period, offset, cost)
  local t = Jittery.new(id, period, offset, cost)
  t.log = {}
  return setmetatable(t, Logged)
end
function Logged:run(now)
  Jittery.run(self, now)
  local log = self.log
  log[#log + 1] = now
  if #log > 8 then
    for i = 1, 4 do log[i] = log[i + 4] end
    for i = 5, #log do log[i] = nil end
  end
end

local Heap = {}
Heap.__index = Heap
function Heap.new() return setmetatable({items = {}, size = 0}, Heap) end
function Heap:less(i, j) return self.items[i]:before(self.items[j]) end
function Heap:swap(i, j)
  local items = self.items
  items[i], items[j] = items[j], items[i]
end
function Heap:push(task)
  self.size = self.size + 1
  self.items[self.size] = task
  local i = self.size
  while i > 1 do
    local p = (i - i % 2) / 2
    if not self:less(i, p) then break end
    self:swap(i, p)
    i = p
  end
end
function Heap:pop()
  local items = self.items
  local top = items[1]
  items[1] = items[self.size]
  items[self.size] = nil
  self.size = self.size - 1
  local i = 1
  while true do
    local l, r, m = 2 * i, 2 * i + 1, i
    if l <= self.size and self:less(l, m) then m = l end
    if r <= self.size and self:less(r, m) then m = r end
    if m == i then break end
    self:swap(i, m)
    i = m
  end
  return top
end
function Heap:peek() return self.items[1] end

local function run(horizon)
  local heap, tasks = Heap.new(), {}
  local classes = {Task, Jittery, Logged}
  for id = 1, 96 do
    local class = classes[id % 3 + 1]
    local t = class.new(id, 3 + id % 29, id % 11, 1 + id % 5)
    tasks[id] = t
    heap:push(t)
  end
  local now, steps = 0, 0
  while heap:peek():due() <= horizon do
    local t = heap:pop()
    if t:due() < now then error("task " .. t.id .. " ran out of order") end
    now = t:due()
    t:run(now)
    heap:push(t)
    steps = steps + 1
  end
  local work = 0
  for id = 1, #tasks do
    local t = tasks[id]
    local expected = (horizon - t.offset - (horizon - t.offset) % t.period) / t.period + 1
    if t.runs ~= expected then error("task " .. id .. " ran " .. t.runs .. " times, not " .. expected) end
    work = (work + t.work) % 65521
  end
  return (steps + work) % 65521
end

local total = 0
for r = 1, 3 do total = (total + run(2000 + r)) % 65521 end
print(total)
