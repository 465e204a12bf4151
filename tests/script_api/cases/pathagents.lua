-- The path-agent rows over the room, which walks on world.floor (2 x 2 unit quads from (0, 0, 0) to
-- (2, 0, 2)). Box stands at (0.5, 0, 0.5) facing +z before each row that walks or turns it; Cam, the
-- room's view camera, stands at (0, 2, -4).
local nan = 0 / 0
local inf = 1 / 0
local one_error = { { 0, 'ScriptError' } }
local function near(a, b, tolerance)
  return math.abs(a - b) <= (tolerance or 1e-4)
end
local function vector_near(v, x, y, z, tolerance)
  return near(v.x, x, tolerance) and near(v.y, y, tolerance) and near(v.z, z, tolerance)
end
local function vector_is(x, y, z, tolerance)
  return function(results)
    local v = results[1]
    return vector_near(v, x, y, z, tolerance) or ('at ' .. v.x .. ' ' .. v.y .. ' ' .. v.z)
  end
end
local function stand()
  PathAgentStop('Box')
  SceneSetWalkBoxes('room', 'floor.wbox')
  WalkBoxesEnableAll(world.floor)
  AgentSetPos('Box', { x = 0.5, y = 0, z = 0.5 })
  AgentSetRot('Box', { x = 0, y = 0, z = 0 })
end
local function walking(x, z)
  return function()
    stand()
    PathAgentTo('Box', { x = x, y = 0, z = z })
  end
end
local function facing(x, y, z)
  return function()
    local f = AgentGetForwardVec('Box')
    return vector_near(f, x, y, z, 1e-5) or ('facing ' .. f.x .. ' ' .. f.y .. ' ' .. f.z)
  end
end
local function not_pathing()
  return PathAgentIsPathing('Box') == false
end
local function toward_cam()
  local dx, dz = 0 - 0.5, -4 - 0.5
  local l = math.sqrt(dx * dx + dz * dz)
  return facing(dx / l, 0, dz / l)
end
return {
  -- Walks: the controller, or nil for no agent, no path or a destination that is not finite.
  { fn = 'PathAgentTo', args = pack('Box', { x = 1.5, y = 0, z = 1.5 }), before = stand,
    expect = { object_of_type('PlaybackController') },
    check = function() return PathAgentIsPathing('Box') end },
  -- The walk's controller: named after the agent, the path mover's priority, length 1, playing; a
  -- new walk replaces it.
  { fn = 'PathAgentTo', args = pack('Box', { x = 1.5, y = 0, z = 0.5 }), before = stand,
    check = function(r)
      local c = r[1]
      if ControllerFind('Box - Path mover controller') ~= c then return 'not found by its name' end
      if ControllerGetPriority(c) ~= -599 or ControllerGetLength(c) ~= 1 or not ControllerIsPlaying(c) then
        return 'priority ' .. ControllerGetPriority(c) .. ', length ' .. ControllerGetLength(c)
      end
      local next = PathAgentTo('Box', { x = 0.5, y = 0, z = 1.5 })
      return (next ~= c and not ControllerIsPlaying(c) and PathAgentIsPathing('Box')) or 'not replaced'
    end },
  { fn = 'PathAgentTo', args = pack('Nobody', { x = 1.5, y = 0, z = 1.5 }), expect = { nil, n = 1 } },
  -- Off the floor: the nearest reachable point, which is not the destination.
  { fn = 'PathAgentTo', args = pack('Box', { x = 5, y = 0, z = 1 }), before = stand,
    expect = { object_of_type('PlaybackController') },
    check = function()
      local e = PathAgentSamplePath('Box', 100)
      return (math.abs(e.x - 2) < 1e-3 and math.abs(e.z - 1) < 1e-3) or ('ends at ' .. e.x .. ' ' .. e.z)
    end },
  -- Closed triangles under the destination: the walk goes to the nearest point it can reach.
  { fn = 'PathAgentTo', args = pack('Box', { x = 1.5, y = 0, z = 1.5 }), expect = { object_of_type('PlaybackController') },
    before = function()
      stand()
      WalkBoxesDisableTri(world.floor, 6)
      WalkBoxesDisableTri(world.floor, 7)
    end,
    check = function()
      local blocked = PathAgentIsBlocked('Box')
      local e = PathAgentSamplePath('Box', 100)
      WalkBoxesEnableAll(world.floor)
      local ok = not blocked and math.abs(e.x - 1.5) < 1e-3 and math.abs(e.z - 1) < 1e-3
      return ok or (tostring(blocked) .. ', ends at ' .. e.x .. ' ' .. e.z)
    end },
  { fn = 'PathAgentTo', args = pack('Box', { x = 0.5, y = 0, z = 0.5 }), before = stand, expect = { nil, n = 1 },
    check = not_pathing },
  { fn = 'PathAgentTo', args = pack('Box', { x = nan, y = 0, z = 1 }), before = walking(1.5, 1.5),
    expect = { nil, n = 1 }, console = one_error,
    check = function() return PathAgentIsPathing('Box') or 'the walk under way was dropped' end },
  { fn = 'PathAgentTo', args = pack('Box', { x = 1, y = inf, z = 1 }), before = stand, expect = { nil, n = 1 },
    console = one_error, check = not_pathing },
  -- No path: the waiting forms return at once with nothing.
  { fn = 'PathAgentToAndWait', args = pack('Box', { x = 0.5, y = 0, z = 0.5 }), before = stand, expect = pack() },
  { fn = 'PathAgentToAndWait', args = pack('Nobody', { x = 1, y = 0, z = 1 }), expect = pack() },
  { fn = 'PathAgentWait', args = pack('Box'), before = stand, expect = pack() },
  { fn = 'PathAgentWait', args = pack('Nobody'), expect = pack() },
  -- Questions about the walk.
  { fn = 'PathAgentIsPathing', args = pack('Box'), before = walking(1.5, 1.5), expect = { true } },
  { fn = 'PathAgentIsPathing', args = pack('Box'), before = stand, expect = { false } },
  { fn = 'PathAgentIsPathing', args = pack('Nobody'), expect = { false } },
  { fn = 'PathAgentDoesPathReachDestination', args = pack('Box'), before = walking(1.5, 1.5), expect = { true } },
  { fn = 'PathAgentDoesPathReachDestination', args = pack('Box'), before = walking(5, 1), expect = { false } },
  -- Closed triangles under the destination: the walk falls back to the nearest point, short of it.
  { fn = 'PathAgentDoesPathReachDestination', args = pack('Box'), expect = { false },
    before = function()
      stand()
      WalkBoxesDisableTri(world.floor, 6)
      WalkBoxesDisableTri(world.floor, 7)
      PathAgentTo('Box', { x = 1.5, y = 0, z = 1.5 })
      WalkBoxesEnableAll(world.floor)
    end },
  { fn = 'PathAgentDoesPathReachDestination', args = pack('Box'), before = stand, expect = { false } },
  { fn = 'PathAgentGetPathDistanceRemaining', args = pack('Box'), before = walking(1.5, 1.5),
    check = function(r) return near(r[1], math.sqrt(2)) or ('remaining ' .. r[1]) end },
  { fn = 'PathAgentGetPathDistanceRemaining', args = pack('Box'), before = stand, expect = { 0 } },
  { fn = 'PathAgentGetPathDistanceRemaining', args = pack('Nobody'), expect = { 0 } },
  { fn = 'PathAgentSamplePath', args = pack('Box', 0), before = walking(1.5, 1.5), check = vector_is(0.5, 0, 0.5) },
  { fn = 'PathAgentSamplePath', args = pack('Box', 100), before = walking(1.5, 1.5),
    check = vector_is(1.5, 0, 1.5) },
  { fn = 'PathAgentSamplePath', args = pack('Box', math.sqrt(2) / 2), before = walking(1.5, 1.5),
    check = vector_is(1, 0, 1) },
  { fn = 'PathAgentSamplePath', args = pack('Box', -1), before = walking(1.5, 1.5), check = vector_is(0.5, 0, 0.5) },
  -- A distance that is no number lies in no segment: the end.
  { fn = 'PathAgentSamplePath', args = pack('Box', nan), before = walking(1.5, 1.5), check = vector_is(1.5, 0, 1.5) },
  { fn = 'PathAgentSamplePath', args = pack('Box', -inf), before = walking(1.5, 1.5), check = vector_is(0.5, 0, 0.5) },
  { fn = 'PathAgentSamplePath', args = pack('Box', inf), before = walking(1.5, 1.5), check = vector_is(1.5, 0, 1.5) },
  { fn = 'PathAgentSamplePath', args = pack('Box', 1), before = stand, expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'PathAgentSamplePath', args = pack('Nobody', 1), expect = { { x = 0, y = 0, z = 0 } } },
  -- A closed triangle on the way blocks the walk; the same walk over an open floor does not.
  { fn = 'PathAgentIsBlocked', args = pack('Box'), expect = { true },
    before = function()
      walking(1.5, 1.5)()
      for tri = 0, 7 do WalkBoxesDisableTri(world.floor, tri) end
    end },
  { fn = 'PathAgentIsBlocked', args = pack('Box'), before = walking(1.5, 1.5), expect = { false } },
  { fn = 'PathAgentIsBlocked', args = pack('Box'), before = stand, expect = { false } },
  -- Stopping ends the walk and its controller.
  { fn = 'PathAgentStop', args = pack('Box'), before = walking(1.5, 1.5), expect = pack(),
    check = function() return not PathAgentIsPathing('Box') and PathAgentGetPathDistanceRemaining('Box') == 0 end },
  { fn = 'PathAgentStop', args = pack('Nobody'), expect = pack() },
  -- Speed scale: an agent that never walked has a mover at scale 1; 0 and non-finite scales are refused.
  { fn = 'PathAgentGetSpeedScale', args = pack('Shelf'), expect = { 1 } },
  { fn = 'PathAgentGetSpeedScale', args = pack('Nobody'), expect = { 0 } },
  { fn = 'PathAgentSetSpeedScale', args = pack('Box', 2.5), expect = pack(),
    check = function() return PathAgentGetSpeedScale('Box') == 2.5 end },
  { fn = 'PathAgentSetSpeedScale', args = pack('Box', 0), expect = pack(),
    before = function() PathAgentSetSpeedScale('Box', 1.5) end,
    check = function() return PathAgentGetSpeedScale('Box') == 1.5 end },
  { fn = 'PathAgentSetSpeedScale', args = pack('Box', nan), expect = pack(),
    before = function() PathAgentSetSpeedScale('Box', 1.5) end,
    check = function() return PathAgentGetSpeedScale('Box') == 1.5 end },
  { fn = 'PathAgentSetSpeedScale', args = pack('Box', -inf), expect = pack(),
    before = function() PathAgentSetSpeedScale('Box', 1.5) end,
    check = function() return PathAgentGetSpeedScale('Box') == 1.5 end },
  -- The limit goes into the agent's set, the key made when missing.
  { fn = 'PathAgentSetMaxPathLength', args = pack('Box', 3), expect = pack(),
    check = function() return AgentGetProperty('Box', 'Max Path Length') == 3 end },
  { fn = 'PathAgentSetMaxPathLength', args = pack('Nobody', 3), expect = pack() },
  -- The walk boxes: the room's floor, nil without agent or loadable walk boxes.
  { fn = 'PathAgentGetWalkBoxes', args = pack('Box'), before = stand, expect = { world.floor } },
  { fn = 'PathAgentGetWalkBoxes', args = pack('Nobody'), before = stand, expect = { nil, n = 1 } },
  -- Turning: about the agent's own up axis only; non-finite positions refused.
  { fn = 'PathAgentFacePos', args = pack('Box', { x = 0.5, y = 10, z = 1.5 }), before = stand, expect = pack(),
    check = facing(0, 0, 1) },
  { fn = 'PathAgentFacePos', args = pack('Box', { x = 2.5, y = -3, z = 0.5 }), before = stand, expect = pack(),
    check = facing(1, 0, 0) },
  { fn = 'PathAgentFacePos', args = pack('Box', { x = nan, y = 0, z = 0 }), before = stand, expect = pack(),
    console = one_error, check = facing(0, 0, 1) },
  { fn = 'PathAgentFacePos', args = pack('Nobody', { x = 1, y = 0, z = 0 }), expect = pack() },
  { fn = 'PathAgentFaceAgent', args = pack('Box', 'Cam'), before = stand, expect = pack(), check = toward_cam() },
  { fn = 'PathAgentFaceAgent', args = pack('Box', 'Nobody'), before = stand, expect = pack(),
    check = facing(0, 0, 1) },
  { fn = 'PathAgentFaceCamera', args = pack('Box'), before = stand, expect = pack(), check = toward_cam() },
  { fn = 'PathAgentFaceCamera', args = pack('Nobody'), expect = pack() },
  -- Matching: the attached Shelf takes Cam's world placement, its local one made relative to Box.
  { fn = 'PathAgentMatchAgent', args = pack('Shelf', 'Cam'), expect = pack(),
    before = function()
      stand()
      AgentSetRot('Box', { x = 0, y = 90, z = 0 })
      AgentSetRot('Cam', { x = 0, y = 30, z = 0 })
    end,
    check = function()
      local p = AgentGetWorldPos('Shelf')
      local f, g = AgentGetForwardVec('Shelf', true), AgentGetForwardVec('Cam', true)
      local ok = vector_near(p, 0, 2, -4) and vector_near(f, g.x, g.y, g.z, 1e-5)
      AgentSetRot('Cam', { x = 0, y = 0, z = 0 })
      return ok or ('at ' .. p.x .. ' ' .. p.y .. ' ' .. p.z)
    end },
  { fn = 'PathAgentMatchAgent', args = pack('Box', 'Nobody'), before = stand, expect = pack(),
    check = function() return vector_near(AgentGetWorldPos('Box'), 0.5, 0, 0.5) end },
  -- Without walk radii the use position is the target's own.
  { fn = 'PathAgentGetUsePosition', args = pack('Box', 'Cam'), expect = { { x = 0, y = 2, z = -4 } } },
  { fn = 'PathAgentGetUsePosition', args = pack('Box', 'Nobody'), expect = { { x = 0, y = 0, z = 0 } } },
}
