-- The agent transform rows over the world's open scene "room.scene" (Box at (1, 0, 0) with Shelf
-- attached to it). Each row that moves Box puts it where it needs it first.
local function place(pos, rot)
  return function()
    AgentSetPos('Box', pos or { x = 0, y = 0, z = 0 })
    AgentSetRot('Box', rot or { x = 0, y = 0, z = 0 })
  end
end
local function pos_is(name, x, y, z)
  return function()
    local p = AgentGetPos(name)
    return (p.x == x and p.y == y and p.z == z) or ('at ' .. p.x .. ' ' .. p.y .. ' ' .. p.z)
  end
end
local function quat_is(name, x, y, z, w)
  return function()
    local q = AgentGetQuat(name)
    return (q.x == x and q.y == y and q.z == z and q.w == w) or ('turned ' .. q.x .. ' ' .. q.y .. ' ' .. q.z .. ' ' .. q.w)
  end
end
local nan = 0 / 0
local inf = 1 / 0
local one_error = { { 0, 'ScriptError' } }
return {
  -- Bad vectors read as the origin after one line; non-finite ones change nothing.
  { fn = 'AgentSetPos', args = pack('Box', 'no vector'), expect = pack(), console = one_error,
    before = place({ x = 3, y = 3, z = 3 }), check = pos_is('Box', 0, 0, 0) },
  { fn = 'AgentSetPos', args = pack('Box', true), expect = pack(), console = one_error,
    before = place({ x = 3, y = 3, z = 3 }), check = pos_is('Box', 0, 0, 0) },
  { fn = 'AgentSetPos', args = pack('Box', '1, 2, 3'), expect = pack(), check = pos_is('Box', 1, 2, 3) },
  { fn = 'AgentSetPos', args = pack('Box', { x = nan, y = 0, z = 0 }), expect = pack(), console = one_error,
    before = place({ x = 3, y = 3, z = 3 }), check = pos_is('Box', 3, 3, 3) },
  { fn = 'AgentSetWorldPos', args = pack('Shelf', { x = 0, y = inf, z = 0 }), expect = pack(), console = one_error,
    before = function() AgentSetPos('Shelf', { x = 1, y = 0, z = 0 }) end, check = pos_is('Shelf', 1, 0, 0) },
  { fn = 'AgentSetPos', args = pack('Nobody', { x = 1, y = 1, z = 1 }), expect = pack() },
  { fn = 'AgentSetRot', args = pack('Box', { x = 0, y = -inf, z = 0 }), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentSetWorldRot', args = pack('Box', { x = nan, y = 0, z = 0 }), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentSetRotFromQuat', args = pack('Box', { x = 0, y = 0, z = nan, w = 1 }), expect = pack(),
    console = one_error, before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentSetWorldRotFromQuat', args = pack('Box', { x = inf, y = 0, z = 0, w = 1 }), expect = pack(),
    console = one_error, before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentIncYRot', args = pack('Box', nan), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentIncRot', args = pack('Box', { x = 1, y = 0, z = 0 }, inf), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  -- An axis whose square overflows gives no unit rotation: refused the same way.
  { fn = 'AgentIncRot', args = pack('Box', { x = 1e30, y = 0, z = 0 }, 90), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentFacePos', args = pack('Box', { x = nan, y = 0, z = 1 }), expect = pack(), console = one_error,
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  { fn = 'AgentTurnTowards', args = pack('Box', nan, { x = 0, y = 0, z = -1 }), expect = { false },
    console = one_error, before = place(), check = quat_is('Box', 0, 0, 0, 1) },
  -- A zero axis turns nothing (w may lose its last bit to the normalisation).
  { fn = 'AgentIncRot', args = pack('Box', { x = 0, y = 0, z = 0 }, 90), expect = pack(), before = place(),
    check = function()
      local q = AgentGetQuat('Box')
      return q.x == 0 and q.y == 0 and q.z == 0 and math.abs(q.w - 1) < 1e-6
    end },
  { fn = 'AgentIncYRot', args = pack('Box', 180), expect = pack(), before = place(),
    check = function()
      local f = AgentGetForwardVec('Box')
      return math.abs(f.z + 1) < 1e-6 and math.abs(f.x) < 1e-6 or ('forward ' .. f.x .. ' ' .. f.z)
    end },
  -- Readers of a missing agent, and of a node that is not there.
  { fn = 'AgentGetPos', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetPos', args = pack('Box', 'no joint'), expect = pack(nil), console = one_error },
  { fn = 'AgentGetRot', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetRot', args = pack('Box', 'no joint'), expect = { { x = 0, y = 0, z = 0 } }, console = one_error },
  { fn = 'AgentGetQuat', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetQuat', args = pack('Box', 'no joint'), expect = pack(), console = one_error },
  { fn = 'AgentGetQuat', args = pack('Box'), expect = { { x = 0, y = 0, z = 0, w = 1 } }, before = place() },
  { fn = 'AgentGetWorldPos', args = pack(world.gone), expect = pack(nil) },
  { fn = 'AgentGetWorldPos', args = pack('Box', 'no joint'), expect = pack(nil), console = one_error },
  { fn = 'AgentGetWorldRot', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetWorldRotQuat', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetForwardVec', args = pack('Nobody', true), expect = pack(nil) },
  { fn = 'AgentGetRightVec', args = pack('Box'), expect = { { x = -1, y = 0, z = 0 } }, before = place() },
  { fn = 'AgentGetRightVec', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentLocalToWorld', args = pack('Nobody', { x = 1, y = 1, z = 1 }), expect = pack(nil) },
  { fn = 'AgentWorldToLocal', args = pack('Nobody', { x = 1, y = 1, z = 1 }), expect = pack(nil) },
  { fn = 'AgentRotateToWorld', args = pack('Nobody', { x = 1, y = 1, z = 1 }), expect = pack(nil) },
  { fn = 'AgentRotateToLocal', args = pack('Nobody', { x = 1, y = 1, z = 1 }), expect = pack(nil) },
  { fn = 'AgentLocalToWorld', args = pack('Box', { x = 1, y = 2, z = 3 }), expect = { { x = 2, y = 2, z = 3 } },
    before = place({ x = 1, y = 0, z = 0 }) },
  { fn = 'AgentDistanceToAgent', args = pack('Box', 'Nobody'), expect = { 0 } },
  { fn = 'AgentDistanceToAgent', args = pack('Box', world.gone), expect = { 0 } },
  { fn = 'AgentDistanceToAgent', args = pack('Box', 'Shelf'), expect = { 2 },
    before = function() place()() AgentSetPos('Shelf', { x = 0, y = 2, z = 0 }) end },
  { fn = 'AgentGetAnglesTo', args = pack('Nobody', { x = 1, y = 0, z = 0 }), expect = { 0, 0 } },
  { fn = 'AgentGetAnglesTo', args = pack('Box', { x = 1, y = 0, z = 0 }), before = place(),
    check = function(r) return r.n == 2 and math.abs(r[1] - 90) < 1e-4 and r[2] == 0 end },
  { fn = 'AgentTurnTowards', args = pack('Nobody', 90, { x = 1, y = 0, z = 0 }), expect = { false } },
  -- A point straight ahead: true, no turn.
  { fn = 'AgentTurnTowards', args = pack('Box', 90, { x = 0, y = 0, z = 5 }), expect = { true },
    before = place(), check = quat_is('Box', 0, 0, 0, 1) },
}
