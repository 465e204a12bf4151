-- The walk-box rows over world.floor (2 x 2 unit quads from (0, 0, 0) to (2, 0, 2); quad q covers
-- triangles 2q and 2q + 1, quads along x first) and world.no_floor (no triangles). Each row opens
-- the whole floor first. "Crate" (the selectable unit box of "pick.prop") stands at (0.5, 0, 0.5).
local nan = 0 / 0
local one_error = { { 0, 'ScriptError' } }
-- A point inside each triangle, in triangle order.
local centres = {
  { x = 1 / 3, z = 1 / 3 }, { x = 2 / 3, z = 2 / 3 }, { x = 4 / 3, z = 1 / 3 }, { x = 5 / 3, z = 2 / 3 },
  { x = 1 / 3, z = 4 / 3 }, { x = 2 / 3, z = 5 / 3 }, { x = 4 / 3, z = 4 / 3 }, { x = 5 / 3, z = 5 / 3 },
}
-- The open triangles as a text of 0s and 1s, by validating each centre.
local function open_triangles()
  local t = ''
  for _, c in ipairs(centres) do
    t = t .. (WalkBoxesValidatePosition(world.floor, { x = c.x, y = 0, z = c.z }) and '1' or '0')
  end
  return t
end
local function open_is(expected)
  return function()
    local t = open_triangles()
    return t == expected or ('open ' .. t)
  end
end
local function fresh()
  WalkBoxesEnableAll(world.floor)
  SceneSetWalkBoxes('room', 'floor.wbox')
  if not AgentExists('Crate') then AgentCreate('Crate', 'pick.prop') end
  AgentSetPos('Crate', { x = 0.5, y = 0, z = 0.5 })
  AgentSetRot('Crate', { x = 0, y = 0, z = 0 })
end
local function disabled(...)
  local tris = { ... }
  return function()
    fresh()
    for _, tri in ipairs(tris) do WalkBoxesDisableTri(world.floor, tri) end
  end
end
local function vector_is(x, y, z)
  return function(r)
    local v = r[1]
    local ok = math.abs(v.x - x) <= 1e-4 and math.abs(v.y - y) <= 1e-4 and math.abs(v.z - z) <= 1e-4
    return ok or ('at ' .. v.x .. ' ' .. v.y .. ' ' .. v.z)
  end
end
return {
  -- One triangle at a time; indexes outside the floor change nothing.
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, 3), before = fresh, expect = pack(),
    check = open_is('11101111') },
  { fn = 'WalkBoxesDisableTri', args = pack('floor', 3.9), before = fresh, expect = pack(),
    check = open_is('11101111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, 3, false), before = disabled(3, 5), expect = pack(),
    check = open_is('11111011') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, 8), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, -1), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, 1e30), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, nan), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.floor, -1 / 0), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableTri', args = pack(world.no_floor, 0), before = fresh, expect = pack() },
  { fn = 'WalkBoxesDisableTri', args = pack(world.missing, 0), before = fresh, expect = pack(), console = one_error },
  { fn = 'WalkBoxesEnableAll', args = pack(world.floor), before = disabled(0, 4, 7), expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesEnableAll', args = pack('missing.wbox'), before = disabled(0), expect = pack(),
    console = { { 0, 'FileSystem' } },
    check = open_is('01111111') },
  -- Round an agent's selectable box: a number margin is the same as that vector.
  { fn = 'WalkBoxesDisableAreaAroundAgent', args = pack(world.floor, 'Crate'), before = fresh, expect = pack(),
    check = function()
      local t = open_triangles()
      return (t:sub(1, 2) == '00' and t:sub(8, 8) == '1') or ('open ' .. t)
    end },
  { fn = 'WalkBoxesDisableAreaAroundAgent', args = pack(world.floor, 'Crate', 0.5), before = fresh, expect = pack(),
    check = function()
      local by_number = open_triangles()
      WalkBoxesEnableAll(world.floor)
      WalkBoxesDisableAreaAroundAgent(world.floor, 'Crate', { x = 0.5, y = 0.5, z = 0.5 })
      local by_vector = open_triangles()
      return (by_number == by_vector and by_number ~= '11111111') or (by_number .. ' / ' .. by_vector)
    end },
  { fn = 'WalkBoxesDisableAreaAroundAgent', args = pack(world.floor, 'Crate', nan), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableAreaAroundAgent', args = pack(world.floor, 'Box'), before = fresh, expect = pack(),
    check = open_is('11111111') },
  { fn = 'WalkBoxesDisableAreaAroundAgent', args = pack(world.floor, 'Nobody'), before = fresh, expect = pack(),
    check = open_is('11111111') },
  -- Opening round the agent, then all: positions inside the area are valid again.
  { fn = 'WalkBoxesEnableAreaAroundAgent', args = pack(world.floor, 'Crate'), expect = pack(),
    before = function()
      fresh()
      WalkBoxesDisableAreaAroundAgent(world.floor, 'Crate')
      WalkBoxesDisableTri(world.floor, 7)
    end,
    check = open_is('11111110') },
  { fn = 'WalkBoxesEnableAll', args = pack(world.floor), expect = pack(),
    before = function()
      fresh()
      WalkBoxesDisableAreaAroundAgent(world.floor, 'Crate', 0.25)
    end,
    check = function()
      return WalkBoxesValidatePosition(world.floor, { x = 0.5, y = 0, z = 0.5 }) and open_triangles() == '11111111'
    end },
  -- Validation.
  { fn = 'WalkBoxesValidatePosition', args = pack(world.floor, { x = 1.5, y = 0, z = 0.5 }), before = fresh,
    expect = { true } },
  { fn = 'WalkBoxesValidatePosition', args = pack(world.floor, { x = 1.8, y = 0, z = 0.8 }), before = disabled(3),
    expect = { false } },
  { fn = 'WalkBoxesValidatePosition', args = pack(world.floor, { x = 5, y = 0, z = 5 }), before = fresh,
    expect = { false } },
  { fn = 'WalkBoxesValidatePosition', args = pack(world.no_floor, { x = 1, y = 0, z = 1 }), expect = { false } },
  { fn = 'WalkBoxesValidatePosition', args = pack(world.floor, { x = nan, y = 0, z = 1 }), before = fresh,
    expect = { false } },
  -- Moving a vertex: its index is checked, nothing else recomputed.
  { fn = 'WalkBoxesSetVertexPos', args = pack(world.floor, 9, { x = 9, y = 9, z = 9 }), before = fresh,
    expect = pack(), check = function() return WalkBoxesValidatePosition(world.floor, { x = 0.2, y = 0, z = 0.2 }) end },
  { fn = 'WalkBoxesSetVertexPos', args = pack(world.floor, 0, { x = -1, y = 0, z = -1 }), before = fresh,
    expect = pack(),
    check = function()
      local ok = WalkBoxesValidatePosition(world.floor, { x = -0.2, y = 0, z = -0.2 })
      WalkBoxesSetVertexPos(world.floor, 0, { x = 0, y = 0, z = 0 })
      return ok
    end },
  { fn = 'WalkBoxesSetVertexPos', args = pack(world.floor, 0, { x = nan, y = 0, z = 0 }), before = fresh,
    expect = pack(), check = function() return WalkBoxesValidatePosition(world.floor, { x = 0.2, y = 0, z = 0.2 }) end },
  -- Onto the walk boxes: the floor's point under the position; the room's floor with two arguments;
  -- the origin without walk boxes.
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }, 0, world.floor), before = fresh,
    check = vector_is(0.5, 0, 1.5) },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }, 0), before = fresh,
    check = vector_is(0.5, 0, 1.5) },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 1.5, y = 0.5, z = 0.25 }, 0, world.floor, 1), before = fresh,
    check = vector_is(1.5, 0, 0.25) },
  -- Closed triangles are left out: from inside closed triangle 3 the nearest open point is on the
  -- edge it shares with triangle 6.
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 1.8, y = 0, z = 0.8 }, 0, world.floor), before = disabled(3),
    check = vector_is(1.8, 0, 1) },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 3, y = 0, z = 1 }, 0, world.floor), before = fresh,
    check = vector_is(2, 0, 1) },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }), before = fresh,
    expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }, 0, 'missing.wbox'),
    expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }, 0, world.no_floor),
    expect = { { x = 0.5, y = 3, z = 1.5 } } },
  { fn = 'WalkBoxesPosOnWalkBoxes', args = pack({ x = 0.5, y = 3, z = 1.5 }, nan, world.floor), before = fresh,
    expect = { { x = 0.5, y = 3, z = 1.5 } } },
  -- The click position needs walk boxes with triangles.
  { fn = 'WalkBoxesGetClickPos', args = pack(world.no_floor), expect = { nil, n = 1 }, console = one_error },
  { fn = 'WalkBoxesGetClickPos', args = pack('missing.wbox'), expect = { nil, n = 1 }, console = one_error },
  { fn = 'WalkBoxesGetClickPos', args = pack(nil, 'bare'), expect = { nil, n = 1 }, console = one_error },
}
