-- The cursor rows over the world: cursor 0 alone, as the engine made it, in the fixture's 1,024 x 768
-- window; the room's view camera "Cam" at (0, 2, -4) facing +z; "bare" names no open scene.
local one_error = { { 0, 'ScriptError' } }
local function lens() CameraSetFOV('Cam', 60) end
local function back(f) return function() local ok = f() CursorHide(true) CursorEnable(true) return ok end end
return {
  { fn = 'CursorHidden', args = pack(), expect = { true } },
  { fn = 'CursorHidden', args = pack(5), expect = pack(nil) },
  { fn = 'CursorHide', args = pack(false), expect = pack(), check = back(function() return CursorHidden() == false end) },
  { fn = 'CursorHide', args = pack(false, 5), expect = pack(), console = one_error },
  { fn = 'CursorIsEnabled', args = pack(), expect = { true } },
  { fn = 'CursorIsEnabled', args = pack(5), expect = pack(nil), console = one_error },
  { fn = 'CursorEnable', args = pack(false, 0), expect = pack(),
    check = back(function() return CursorIsEnabled(0) == false end) },
  { fn = 'CursorEnable', args = pack(false, -1), expect = pack(), console = one_error },
  { fn = 'CursorGetPos', args = pack(7), expect = pack(nil), console = one_error },
  { fn = 'CursorGetDevicePos', args = pack(7), expect = pack(nil), console = one_error },
  { fn = 'CursorSetPos', args = pack({ x = 0.5, y = 0.25 }), expect = pack(),
    check = function()
      local p = CursorGetDevicePos()
      return (p.x == 512 and p.y == 192 and p.z == 0) or (p.x .. ' ' .. p.y)
    end },
  { fn = 'CursorSetPos', args = pack({ x = 0.5, y = 0.25 }, 1e30), expect = pack(), console = one_error },
  { fn = 'CursorSetAtScreenCenter', args = pack(2), expect = pack(), console = one_error },
  { fn = 'CursorSetTexture', args = pack('arrow', 9), expect = pack(), console = one_error },
  { fn = 'CursorSetTexture', args = pack(nil), expect = pack(), check = function() return CursorGetTexture() == nil end },
  { fn = 'CursorGetTexture', args = pack(9), expect = pack(nil), console = one_error },
  { fn = 'CursorSetTexture', args = pack('arrow'), expect = pack(),
    check = function() local t = CursorGetTexture() CursorSetTexture(nil) return t ~= nil end },
  { fn = 'CursorSetOffset', args = pack(2, 3, 9), expect = pack(), console = one_error },
  { fn = 'CursorSetSize', args = pack(40, 9), expect = pack(), console = one_error },
  { fn = 'CursorSetColor', args = pack(1, 0, 0, 1, 9), expect = pack(), console = one_error },
  { fn = 'CursorSet', args = pack('nosuch', 9), expect = pack(), console = one_error },
  { fn = 'CursorSet', args = pack('nosuch'), expect = pack() },
  { fn = 'CursorReset', args = pack(9), expect = pack(), console = one_error },
  { fn = 'CursorReset', args = pack(), expect = pack() },
  { fn = 'CursorConfine', args = pack(), expect = pack() },
  { fn = 'CursorConfine', args = pack(true), expect = pack() },
  { fn = 'CursorConfine', args = pack({ x = 0, y = 0 }, { x = 1, y = 1 }), expect = pack() },
  { fn = 'CursorConfine', args = pack(1, 2, 3), expect = pack(), console = { { 0, '' } } },
  -- Cam's module leaves its field of view unset (-1): the rows that look through it give it one.
  { fn = 'ScreenPosToWorldDir', args = pack({ x = 0.5, y = 0.5 }), before = lens, expect = { { x = 0, y = 0, z = 1 } } },
  { fn = 'ScreenPosToWorldDir', args = pack({ x = 2, y = -1 }), before = lens,
    check = function(r) local d = ScreenPosToWorldDir({ x = 1, y = 0 }) return r[1].x == d.x and r[1].y == d.y and d.x < 0 and d.y > 0 end },
  { fn = 'ScreenPosToWorldDir', args = pack({ x = 0.5, y = 0.5 }, 'bare'), expect = { { x = 0, y = 0, z = 0 } },
    console = one_error },
  { fn = 'CursorGet3DOrigin', args = pack(), expect = { { x = 0, y = 2, z = -4 } } },
  { fn = 'CursorGet3DOrigin', args = pack('bare'), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'CursorGet3DDirection', args = pack('bare'), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'CursorGetAgent', args = pack(9), expect = pack(nil) },
  { fn = 'CursorGetPointOnAgent', args = pack('Box'), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'CursorGetPointOnAgent', args = pack('Nobody'), expect = { { x = 0, y = 0, z = 0 } } },
  -- Never more than 32 cursors, whatever the count asked for.
  { fn = 'CursorEnableMultiple', args = pack(true, 1e30), expect = pack(), console = one_error,
    check = function() return CursorHidden(31) ~= nil and CursorHidden(32) == nil end },
  { fn = 'CursorEnableMultiple', args = pack(false, 3), expect = pack(),
    check = function() return CursorHidden(2) ~= nil end },
}
