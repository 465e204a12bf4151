-- The camera rows over the world's room: "Cam" (the view camera at (0, 2, -4), no navigation camera),
-- "Eye" (a navigation camera at the origin facing +z, field of view 60, near clip 0.1, off the stack)
-- and "Box" (no camera at all).
local one_error = { { 0, 'ScriptError' } }
local function key_is(key, want)
  return function()
    local v = AgentGetProperty('Eye', key)
    if type(want) == 'table' then
      return (v.x == want.x and v.y == want.y and v.z == want.z) or ('the key is ' .. tostring(v))
    end
    return v == want or ('the key is ' .. tostring(v))
  end
end
return {
  { fn = 'CameraGetFOV', args = pack('Eye'), expect = { 60 } },
  { fn = 'CameraGetFOV', args = pack('Box'), expect = { 0 }, console = one_error },
  { fn = 'CameraGetFOV', args = pack('Nobody'), expect = { 0 } },
  { fn = 'CameraSetFOV', args = pack('Eye', 45), expect = pack(),
    check = function() local f = CameraGetFOV('Eye') CameraSetFOV('Eye', 60) return f == 45 end },
  { fn = 'CameraSetFOV', args = pack('Box', 45), expect = pack(), console = one_error },
  { fn = 'CameraGetScreenPosFromWorldPos', args = pack('Eye', { x = 0, y = 0, z = 5 }),
    expect = { { x = 0.5, y = 0.5, z = 5 } } },
  -- A point on the camera's own plane: the depth 0 counts as -1e-6.
  { fn = 'CameraGetScreenPosFromWorldPos', args = pack('Eye', { x = 0, y = 0, z = 0 }),
    check = function(r) return r[1].z < 0 and r[1].z > -1e-5 end },
  { fn = 'CameraGetScreenPosFromWorldPos', args = pack('Box', { x = 0, y = 0, z = 5 }), expect = pack(nil),
    console = one_error },
  { fn = 'CameraGetScreenPosFromWorldPos', args = pack('Nobody', { x = 0, y = 0, z = 5 }), expect = pack(nil) },
  { fn = 'CameraGetLogicalScreenPos', args = pack('Box', { x = 0, y = 0, z = 5 }),
    expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'CameraGetWorldPosFromLogicalScreenPos', args = pack('Eye', { x = 0.5, y = 0.5 }, 4),
    expect = { { x = 0, y = 0, z = 4 } } },
  { fn = 'CameraGetWorldPosFromLogicalScreenPos', args = pack('Eye', { x = 0.5, y = 0.5 }, -3),
    check = function(r) return math.abs(r[1].z - 0.1) < 1e-6 end },
  { fn = 'CameraGetWorldPosFromLogicalScreenPos', args = pack('Nobody', { x = 0.5, y = 0.5 }, 4),
    expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'CameraActivate', args = pack('Box'), expect = pack(), console = one_error },
  { fn = 'CameraActivate', args = pack('Nobody'), expect = pack() },
  { fn = 'CameraPush', args = pack('Box'), expect = pack(), console = one_error },
  { fn = 'CameraPop', args = pack('Box'), expect = pack(), console = one_error },
  { fn = 'CameraPush', args = pack('Eye'), expect = pack(),
    check = function()
      local on = AgentGetName(AgentGetCamera('Box'))
      CameraPop('Eye')
      local off = AgentGetName(AgentGetCamera('Box'))
      return (on == 'Eye' and off == 'Cam') or (on .. ' then ' .. off)
    end },
  { fn = 'CameraSettle', args = pack('Nobody'), expect = pack() },
  { fn = 'CameraSettle', args = pack('Cam'), expect = pack() },
  { fn = 'CameraGetSettled', args = pack('Cam'), expect = { true } },
  { fn = 'CameraGetSettled', args = pack('Nobody'), expect = { true } },
  { fn = 'CameraSetNavHome', args = pack('Eye', 1, 2, 3), expect = pack(),
    check = key_is('NavCam - Home Position', { x = 1, y = 2, z = 3 }) },
  { fn = 'CameraSetNavTargetOffset', args = pack('Eye', 0, 1.5, -2), expect = pack(),
    check = key_is('NavCam - Target Offset', { x = 0, y = 1.5, z = -2 }) },
  { fn = 'CameraSetNavTarget', args = pack('Eye', 'chest'), expect = pack(),
    check = key_is('NavCam - Target Agent', 'Chest') },
  { fn = 'CameraSetNavTarget', args = pack('Eye', 'Nobody'), expect = pack(),
    check = key_is('NavCam - Target Agent', 'Chest') },
  { fn = 'CameraSetNavResetOnActivate', args = pack('Eye', false), expect = pack(),
    check = key_is('NavCam - Reset on Activate', false) },
  { fn = 'CameraSetNavResetOnActivate', args = pack('Eye', 0), expect = pack(),
    check = key_is('NavCam - Reset on Activate', true) },
  -- A chore name gives a pair even when no such chore loads.
  { fn = 'CameraSetNavChore', args = pack('Eye', 'nosuch'), expect = pack(),
    check = function() return AgentGetProperty('Eye', 'NavCam - Animation') ~= nil end },
  { fn = 'CameraSetNavMode', args = pack('Nobody', 'eOrbit'), expect = pack() },
  { fn = 'CameraSetNavMode', args = pack('Eye', 'eorbit'), expect = pack() },
}
