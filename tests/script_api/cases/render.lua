-- The render-control rows over the sweep's engine (its render device draws no frame). The sweep's
-- undo puts the settings back after each row, not between rows (nor after a row's shorter forms):
-- rows that need drawing on start with drawing().
local function drawing()
  RenderEnable(true)
  local n = 0
  while not RenderIsRendering() and n < 20 do tick(1) n = n + 1 end
end
return {
  { fn = 'Render', args = pack(1, 'two'), expect = { 1, 'two' } },
  { fn = 'RenderReset', args = pack(1, 'two'), expect = { 1, 'two' } },
  { fn = 'RenderSetRebootTexture', args = pack('x'), expect = pack() },
  { fn = 'RenderIsRendering', args = pack(), expect = { true } },
  { fn = 'RenderDelay', args = pack(-2), expect = pack(), before = drawing, check = function() return RenderIsRendering() end },
  -- The delay only grows: 3 after 5 leaves 5, and five frames skip drawing.
  { fn = 'RenderDelay', args = pack(3), expect = pack(), before = function() drawing() RenderDelay(5) end,
    check = function()
      local skipped = 0
      while not RenderIsRendering() and skipped < 20 do tick(1) skipped = skipped + 1 end
      return skipped == 5 or skipped
    end },
  { fn = 'RenderEnable', args = pack(false), expect = pack(), before = drawing,
    check = function() local off = not RenderIsRendering() RenderEnable(true) return off and RenderIsRendering() end },
  { fn = 'RenderEnable', args = pack(), expect = pack(), before = drawing,
    check = function() local off = not RenderIsRendering() RenderEnable(true) return off end },
  { fn = 'RenderGetQualityLevel', args = pack(), expect = { 0 } },
  { fn = 'TestResolution', args = pack(640, 480), expect = { false } },
  { fn = 'RenderGetQualityLevels', args = pack(), expect = { {} }, console = { { 0, '' } } },
  { fn = 'RenderGetCurQualityLevel', args = pack(), expect = { 9 }, console = { { 0, '' } } },
  { fn = 'RenderSetCurQualityLevel', args = pack(3), expect = { true }, console = { { 0, '' } } },
  { fn = 'RenderGetScreenResolution', args = pack(),
    check = function(r) local s = r[1] return type(s.x) == 'number' and type(s.y) == 'number' end },
  { fn = 'RenderGetDisplayResolutions', args = pack(),
    check = function(r) local s, t = r[1][1], RenderGetScreenResolution()
                        return #r[1] == 1 and s.x == t.x and s.y == t.y end },
  { fn = 'RenderGetGamma', args = pack(), expect = { 0.5 } },
  { fn = 'RenderSetGamma', args = pack(0.75), expect = pack(),
    check = function() local g = RenderGetGamma() RenderSetGamma(0.5) return g == 0.75 end },
  { fn = 'RenderSetAgentSelectableAE', args = pack('Box', true), expect = pack() },
  { fn = 'RenderSetAgentSelectableAE', args = pack(false), expect = pack(), console = { { 0, 'ScriptError' } } },
  { fn = 'ScreenShot', args = pack('shot.png'), expect = pack() },
  -- The aspect: the fixed 4:3 at start whatever the screen; 16:9 forced whatever the boolean; a
  -- new fixed aspect keeps it forced.
  { fn = 'RenderGetAspectRatio', args = pack(), expect = { 4 / 3 } },
  { fn = 'RenderForce_16_by_9_AspectRatio', args = pack(false), expect = pack(),
    check = function() return RenderGetAspectRatio() == 16 / 9 end },
  { fn = 'RenderSetAspectRatio', args = pack(2), expect = pack(),
    before = function() RenderForce_16_by_9_AspectRatio(true) end,
    check = function() local a = RenderGetAspectRatio() RenderSetAspectRatio(4 / 3) return a == 2 or a end },
  -- The quality level goes to the preferences (negatives as -1); the level read back stays 0.
  { fn = 'RenderSetQualityLevel', args = pack(-7), expect = pack(),
    check = function()
      local q = PropertyGet(GetPreferences(), 'Fullscreen anti-aliasing quality')
      return (q == -1 and RenderGetQualityLevel() == 0) or tostring(q)
    end },
  { fn = 'RenderSetQualityLevel', args = pack('3'), expect = pack(),
    check = function() return PropertyGet(GetPreferences(), 'Fullscreen anti-aliasing quality') == 3 end },
  { fn = 'RenderAfterEffectsOnOff', args = pack(false), expect = pack() },
  -- Without a texture nothing is drawn and nothing returned.
  { fn = 'RenderFullscreenTexture', args = pack(world.live), expect = pack(), console = { { 0, 'ScriptError' } } },
  -- A name that is no effect binary's prepares nothing, silently.
  { fn = 'RenderPreloadShader', args = pack('guard', 1, '2', {}), expect = pack() },
  { fn = 'RenderPreloadShader', args = pack('room.scene', 1), expect = pack() },
}
