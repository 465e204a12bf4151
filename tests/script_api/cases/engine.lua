-- The engine-state rows: this platform's fixed answers, random numbers, the frame clock and the
-- time scale.
local function between(lo, hi)
  return function(r) return r[1] >= lo and r[1] <= hi and math.floor(r[1]) == r[1] end
end

return {
  { fn = 'IsEngineIPhone', args = pack(), expect = { true }, forms = { [0] = { true }, [1] = { true } } },
  { fn = 'IsEnginePC', args = pack(), expect = { false } },
  { fn = 'IsEngineMac', args = pack(), expect = { false } },
  { fn = 'IsEngineAndroid', args = pack(), expect = { false } },
  { fn = 'IsToolBuild', args = pack(), expect = { false } },
  { fn = 'ToolModeGet', args = pack(), expect = { 0 } },
  { fn = 'ToolModeSet', args = pack(1), expect = pack() },
  { fn = 'IsFullScreen', args = pack(), expect = { true } },
  { fn = 'FullScreen', args = pack(false), expect = pack(), forms = { [0] = pack() } },
  { fn = 'GetInstallPath', args = pack(), expect = pack(nil) },
  { fn = 'GetDateTimeWii', args = pack(), expect = { '' } },
  { fn = 'IsSafeMode', args = pack(), expect = { false } },
  { fn = 'IsRunningFromCommandLine', args = pack(), expect = { false } },
  { fn = 'GetPreferences', args = pack(), expect = { object_of_type('Handle<PropertySet>') } },
  { fn = 'GetExecutable', args = pack(),
    check = function(r) return type(r[1]) == 'string' and (r[1] == '' or r[1]:sub(-1) == '/') end },
  -- A 384 MB budget.
  { fn = 'GetHeapSizeMB', args = pack(), expect = { 384 } },
  { fn = 'EngineGetFrameNumber', args = pack(), check = function(r) return r[1] == GetFrameNumber() end },
  -- The arguments come back.
  { fn = 'EngineFlushCache', args = pack('a', 2), expect = { 'a', 2 } },

  -- Both ends included, in either order; fractions truncated; missing numbers read 0.
  { fn = 'RandomInt', args = pack(3, 3), expect = { 3 }, forms = { [0] = { 0 } } },
  { fn = 'RandomInt', args = pack(5, 1), check = between(1, 5) },
  { fn = 'RandomInt', args = pack(1.9, 2.9), check = between(1, 2) },
  { fn = 'RandomInt', args = pack(-3, -1), check = between(-3, -1) },
  { fn = 'RandomFloat', args = pack(2, 1), check = function(r) return r[1] >= 1 and r[1] <= 2 end },
  { fn = 'RandomSeed', args = pack(42), expect = pack(),
    check = function()
      local a, b = RandomInt(1, 100), RandomInt(1, 100)
      RandomSeed(42)
      local c, d = RandomInt(1, 100), RandomInt(1, 100)
      return a == c and b == d
    end },

  -- Half the scale halves the next frames' steps.
  { fn = 'SetTimeScale', args = pack(0.5), expect = pack(),
    check = function()
      tick(2, 0.04)
      local step = GetFrameTime()
      SetTimeScale(1)
      return math.abs(step - 0.02) < 0.001 or 'step ' .. step
    end },
  -- A stopped clock holds game time and sleeping threads.
  { fn = 'SetTimeScale', args = pack(-1), expect = pack(),
    check = function()
      local total = GetTotalTime()
      tick(3, 0.04)
      local held = GetTotalTime() == total and GetFrameTime() == 0
      SetTimeScale(1)
      return held
    end },
  { fn = 'GetTotalTime', args = pack(), before = function() SetTimeScale(1) end,
    check = function(r)
      tick(5, 0.04)
      local grown = GetTotalTime() - r[1]
      return math.abs(grown - 0.2) < 0.01 or 'grew ' .. grown
    end },
  { fn = 'GetAverageFrameTime', args = pack(), before = function() tick(3, 0.04) end,
    check = function(r) return math.abs(r[1] - 0.04) < 0.002 or 'average ' .. r[1] end },
  { fn = 'PerfElapsedAndReset', args = pack(),
    check = function() return PerfElapsedAndReset() < 0.5 end },

  -- A declared enumeration: keys of its type hold its value names as text.
  { fn = 'ScriptEnumSetValues', args = pack('MoodCase', 'calm', 'angry'), expect = pack(),
    check = function()
      local S = runtime_set('mood.prop')
      PropertyCreate(S, 'Mood', 'ScriptEnum:MoodCase')
      PropertySet(S, 'Mood', 'angry')
      return PropertyGet(S, 'Mood') == 'angry' or 'read ' .. tostring(PropertyGet(S, 'Mood'))
    end },
  -- Screen and viewport on the fixture's 1024 x 768 device, its viewport the whole screen.
  { fn = 'GetViewportDimensions', args = pack(), expect = { { x = 1024, y = 768, z = 0 } } },
  { fn = 'GetDeviceDimensions', args = pack(), expect = { { x = 1024, y = 768, z = 0 } } },
  { fn = 'ViewportToScreen', args = pack({ x = 0.5, y = 0.5 }), expect = { { x = 0.5, y = 0.5, z = 0 } },
    forms = { [0] = { { x = 0, y = 0, z = 0 } } } },
  { fn = 'ScreenToViewport', args = pack({ x = 0.25, y = 0.75 }), expect = { { x = 0.25, y = 0.75, z = 0 } } },
  { fn = 'DeviceToViewport', args = pack({ x = 0.25, y = 0.75 }), expect = { { x = 0.25, y = 0.75, z = 0 } } },
  { fn = 'ViewportToDevice', args = pack({ x = 0.25, y = 0.75 }), expect = { { x = 0.25, y = 0.75, z = 0 } } },
  -- Not a table: one line, and (0, 0).
  { fn = 'ViewportToDevice', args = pack('x'), expect = { { x = 0, y = 0, z = 0 } }, console = { { 0, 'ScriptError' } } },

  -- Walk animators: the world's agents have none; a missing agent gives no controller at all.
  { fn = 'AgentGetWalkAnimatorIdleController', args = pack('Box'), expect = pack(nil) },
  { fn = 'AgentGetWalkAnimatorIdleController', args = pack('nobody'), expect = pack() },
  { fn = 'AgentGetWalkAnimatorForwardController', args = pack(world.live), expect = pack(nil) },
  { fn = 'AgentGetWalkAnimatorForwardController', args = pack(world.gone), expect = pack() },
  { fn = 'AgentGetForwardAnimVelocity', args = pack('Box'), expect = { 0 } },
  { fn = 'AgentSetWalkAnimatorPrevPos', args = pack('Box', { x = 1, y = 2, z = 3 }), expect = pack() },
  { fn = 'WalkAnimatorUseCurrentPriorities', args = pack(), expect = pack() },
  { fn = 'WalkAnimatorUsePrioritiesVer2', args = pack(1), expect = pack() },
  -- No look-at key: nil, with or without a skeleton ("Shelf" has one).
  { fn = 'AgentGetLookAtPosition', args = pack('Box'), expect = pack(nil) },
  { fn = 'AgentGetLookAtPosition', args = pack('Shelf'), expect = pack(nil) },
  { fn = 'AgentGetLookAtPosition', args = pack('nobody'), expect = pack(nil) },
}
