-- The agent picking rows over the world's room: the view camera "Cam" at (0, 2, -4) facing +z, the
-- selectable unit box "Chest" standing at (0, 1, 3), "Box" without a selection box, the navigation
-- camera "Eye" at the origin facing +z (near clip 0.1).
local one_error = { { 0, 'ScriptError' } }
-- Cam's module leaves its field of view unset: the rows give it 60.
local function chest_home() CameraSetFOV('Cam', 60) AgentSetWorldPos('Chest', { x = 0, y = 1, z = 3 }) end
local function chest_at(x, y, z)
  return function()
    local p = AgentGetWorldPos('Chest')
    local ok = math.abs(p.x - x) < 1e-4 and math.abs(p.y - y) < 1e-4 and math.abs(p.z - z) < 1e-4
    return ok or ('at ' .. p.x .. ' ' .. p.y .. ' ' .. p.z)
  end
end
return {
  { fn = 'AgentAtCursorPos', args = pack(), expect = pack(nil), before = function() CursorSetPos({ x = 0, y = 0 }) end },
  { fn = 'AgentIsUnderCursor', args = pack('Nobody'), expect = { false } },
  { fn = 'AgentIsUnderCursor', args = pack('Box'), expect = { false } },
  { fn = 'AgentAtScreenPos', args = pack({ x = 0.02, y = 0.02 }), expect = pack(nil) },
  { fn = 'AgentAtLogicalScreenPos', args = pack({ x = 0.5, y = 0.5 + 0.5 / 7 * 927.05 / 768 }),
    before = chest_home, check = function(r) return AgentGetName(r[1]) == 'Chest' end },
  { fn = 'AgentCollide', args = pack('Chest', 'Box'), expect = { false } },
  { fn = 'AgentCollide', args = pack('Chest', 'Chest'), expect = { true } },
  { fn = 'AgentContaining', args = pack('Chest', 'Chest'), expect = { true } },
  { fn = 'AgentContaining', args = pack('Nobody', 'Chest'), expect = { false } },
  { fn = 'AgentGetScreenPos', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetLogicalScreenPos', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentGetLogicalScreenPos', args = pack('Chest', 'Box'), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'AgentGetLogicalScreenPos', args = pack('Chest', 'Eye'), before = chest_home,
    check = function(r) return r[1].x == 0.5 and r[1].z == 3 end },
  { fn = 'AgentGetSelectionCenter', args = pack('Chest'), expect = { { x = 0, y = 0.5, z = 0 } } },
  { fn = 'AgentGetSelectionCenter', args = pack('Chest', true, 1), expect = { { x = 0, y = 0.5, z = 0 } } },
  { fn = 'AgentGetSelectionCenter', args = pack('Chest', true), before = chest_home,
    expect = { { x = 0, y = 1.5, z = 3 } } },
  { fn = 'AgentGetSelectionCenter', args = pack('Box'), expect = pack(nil) },
  { fn = 'AgentIsOnScreen', args = pack('Box'), expect = { false } },
  { fn = 'AgentIsOnScreen', args = pack('Chest'), expect = { true } },
  { fn = 'AgentGetPixelScale', args = pack('Nobody'), expect = { 1 } },
  { fn = 'AgentGetCamera', args = pack('Chest'), check = function(r) return AgentGetName(r[1]) == 'Cam' end },
  { fn = 'AgentGetCamera', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentSetSelectable', args = pack('Nobody', false), expect = pack() },
  { fn = 'AgentSelectionIsOccluded', args = pack('Nobody'), expect = { false } },
  { fn = 'AgentSelectionIsOccluded', args = pack('Chest'), before = chest_home, expect = { false } },
  -- A NaN depth keeps the agent's own depth; a NaN position is never written.
  { fn = 'AgentSetWorldPosFromScreenPos', args = pack('Chest', { x = 0.5, y = 0.5 }, 0 / 0), before = chest_home,
    expect = pack(), check = chest_at(0, 2, 3) },
  { fn = 'AgentSetWorldPosFromLogicalScreenPos', args = pack('Chest', { x = 0 / 0, y = 0.5 }, 5, 'Eye'),
    before = chest_home, expect = pack(), console = one_error, check = chest_at(0, 1, 3) },
  { fn = 'AgentSetWorldPosFromLogicalScreenPos', args = pack('Chest', { x = 0.5, y = 0.5 }, 5, 'Box'),
    before = chest_home, expect = pack(), check = chest_at(0, 1, 3) },
  { fn = 'AgentSetWorldPosFromLogicalScreenPos', args = pack('Chest', { x = 0.5, y = 0.5 }, 5, 'Eye'),
    before = chest_home, expect = pack(), check = chest_at(0, 0, 5) },
  { fn = 'AgentGetWorldPosFromScreenPos', args = pack('Nobody', { x = 0.5, y = 0.5 }), expect = pack(nil) },
  { fn = 'AgentGetWorldPosFromCursorPos', args = pack('Nobody'), expect = pack(nil) },
  { fn = 'AgentSetWorldPosFromCursorPos', args = pack('Nobody'), expect = pack() },
}
