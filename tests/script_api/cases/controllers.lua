-- The controller rows over controllers of the world's "glow.anm" (1 s on Box) and "guard.chore"
-- (0.5 s). `fresh` starts a new one; it begins at the next frame.
local c

local function fresh()
  c = PlayAnimation('Box', 'glow')
  return c
end

local function near(a, b) return math.abs(a - b) < 0.02 end

return {
  -- A wrong kind of object reads as no controller: another resource reports, a Symbol is silent.
  { fn = 'ControllerGetLength', args = pack(world.set), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'ControllerGetLength', args = pack(world.symbol), expect = pack(nil) },
  { fn = 'ControllerGetLength', args = pack(world.live), expect = pack(nil) },
  { fn = 'ControllerGetTime', args = pack(world.set), expect = { 0 }, console = { { 0, 'ScriptError' } } },
  { fn = 'ControllerGetContribution', args = pack(world.symbol), expect = { 0 } },
  { fn = 'ControllerGetPriority', args = pack(world.symbol), expect = pack(nil) },
  { fn = 'ControllerIsPlaying', args = pack(world.symbol), expect = { false } },
  { fn = 'ControllerIsPaused', args = pack(world.symbol), expect = { false } },
  { fn = 'ControllerGetParent', args = pack(world.symbol), expect = pack(nil) },
  { fn = 'ControllerGetChore', args = pack(world.symbol), expect = pack(nil) },
  { fn = 'ControllerKill', args = pack(nil), expect = pack() },

  -- Playing state: start pending counts as playing; paused is the root's bit.
  { fn = 'ControllerIsPlaying', args = function() return pack(fresh()) end, expect = { true } },
  { fn = 'ControllerIsPlaying', args = pack(nil), expect = { false } },
  { fn = 'ControllerGetLength', args = function() return pack(c) end, expect = { 1 } },
  { fn = 'ControllerIsPaused', args = function() ControllerPause(c) return pack(c) end, expect = { true } },
  { fn = 'ControllerIsPaused', args = function() ControllerPlay(c) return pack(c) end, expect = { false } },
  { fn = 'ControllerIsPlaying', args = function() ControllerStop(c) return pack(c) end, expect = { false } },
  -- Killed before its first update, in the same frame: no longer playing.
  { fn = 'ControllerIsPlaying', args = function() ControllerKill(fresh()) return pack(c) end, expect = { false } },
  { fn = 'ControllerGetParent', args = function() return pack(fresh()) end,
    check = function(r) return rawequal(r[1], c) end },
  { fn = 'ControllerGetParent', args = function() return pack(c, true) end,
    check = function(r) return rawequal(r[1], c) end },
  { fn = 'ControllerGetParent', args = function() return pack(c, false) end, expect = pack(nil) },

  -- Time, length and priority, stored as given.
  { fn = 'ControllerSetTimePercent', args = function() ControllerSetLength(fresh(), 4) return pack(c, 0.5) end,
    expect = pack(), check = function() return ControllerGetTime(c) == 2 and ControllerGetLength(c) == 4 end },
  { fn = 'ControllerSetTime', args = function() return pack(c, 0.25) end, expect = pack(),
    check = function() return ControllerGetTime(c) == 0.25 end },
  { fn = 'ControllerSetLength', args = function() return pack(c, -3) end, expect = pack(),
    check = function() return ControllerGetLength(c) == -3 end },
  { fn = 'ControllerSetPriority', args = function() return pack(c, 7.9) end, expect = pack(),
    check = function() return ControllerGetPriority(c) == 7 end },
  { fn = 'ControllerSetPriority', args = function() return pack(c, 0 / 0) end, expect = pack(),
    check = function() return ControllerGetPriority(c) == 0 end },
  { fn = 'ControllerSetTimeScale', args = function() return pack(fresh(), 2) end, expect = pack(),
    check = function() tick(16) return ControllerGetTime(c) > 0.45 end },

  -- Fades: 0 seconds acts at once; a positive fade moves with the controller's time.
  { fn = 'ControllerFadeOut', args = function() return pack(fresh(), 0) end, expect = pack(),
    check = function() return not ControllerIsPlaying(c) end },
  { fn = 'ControllerFadeOut', args = function() fresh() ControllerSetContribution(c, 0) return pack(c, 1) end,
    expect = pack(), check = function() return not ControllerIsPlaying(c) end },
  { fn = 'ControllerFadeOut', args = function() return pack(fresh(), 0.5) end, expect = pack(),
    check = function()
      if not (ControllerIsPlaying(c) and ControllerGetContribution(c) == 1) then return 'ended early' end
      tick(16)
      if not near(ControllerGetContribution(c), 0.5) then return 'at ' .. ControllerGetContribution(c) end
      tick(20)
      return not ControllerIsPlaying(c)
    end },
  { fn = 'ControllerFadeIn', args = function() return pack(fresh(), 0) end, expect = pack(),
    check = function() return ControllerGetContribution(c) == 1 and ControllerIsPlaying(c) end },
  { fn = 'ControllerFadeIn', args = function() return pack(fresh(), 0.5) end, expect = pack(),
    check = function()
      if ControllerGetContribution(c) ~= 0 then return 'not from 0' end
      tick(16)
      return near(ControllerGetContribution(c), 0.5)
    end },
  { fn = 'ControllerFadeTo', args = function() return pack(fresh(), 0, 0.25) end, expect = pack(),
    check = function() return ControllerGetContribution(c) == 0.25 and not ControllerIsPaused(c) end },
  { fn = 'ControllerFadeTo', args = function() return pack(fresh(), 0, 0.25, true) end, expect = pack(),
    check = function() return ControllerGetContribution(c) == 0.25 and ControllerIsPaused(c) end },
  { fn = 'ControllerFadeTo', args = function() return pack(fresh(), 1, 0.5) end, expect = pack(),
    check = function()
      tick(31)
      return near(ControllerGetContribution(c), 0.75) and ControllerIsPlaying(c)
    end },
  { fn = 'ControllerSetVolume', args = function() return pack(fresh(), 0.5) end, expect = pack(),
    check = function() return ControllerGetContribution(c) == 0.5 end },

  -- The end: looping plays on, end pause holds the last time, drift changes nothing here.
  { fn = 'ControllerSetLooping', args = function() return pack(fresh(), true) end, expect = pack(),
    check = function() tick(70) return ControllerIsPlaying(c) and not ControllerIsPaused(c) end },
  { fn = 'ControllerSetEndPause', args = function() return pack(fresh(), true) end, expect = pack(),
    check = function() tick(70) return ControllerIsPaused(c) and ControllerGetTime(c) == 1 end },
  { fn = 'ControllerDrift', args = function() return pack(fresh(), true) end, expect = pack(),
    check = function() tick(70) return not ControllerIsPlaying(c) end },
  { fn = 'ControllerWait', args = function() return pack(fresh()) end, expect = pack(), resumes_after = 63 },
  { fn = 'ControllerWait', args = pack(world.killed), expect = pack() },

  -- Names: the newest of two namesakes is found.
  { fn = 'ControllerFind',
    args = function()
      ControllerSetName(fresh(), 'Wave')
      older = c
      ControllerSetName(fresh(), 'wave')
      return pack('WAVE')
    end,
    check = function(r) return rawequal(r[1], c) and not rawequal(r[1], older) end },
  { fn = 'ControllerFind', args = pack('nobody'), expect = pack(nil) },

  -- The chore a controller plays.
  { fn = 'ControllerGetChore', args = function() c = ChorePlay('guard') return pack(c) end,
    check = function(r)
      return r[1] ~= nil and rawequal(ControllerGetChore(c), r[1]) and ChoreGetLength(r[1]) == 0.5
    end },
  { fn = 'ControllerGetChore', args = function() return pack(fresh()) end, expect = pack(nil) },
  -- The chore's animation plays under a child of the chore's controller: paused with its root.
  { fn = 'ControllerIsPaused',
    args = function()
      c = ChorePlay('guard')
      tick(1)
      child = ControllerFind('glow.anm')
      ControllerPause(c)
      return pack(child)
    end,
    expect = { true },
    check = function()
      return not rawequal(child, c) and rawequal(ControllerGetParent(child, false), c)
        and rawequal(ControllerGetParent(child), c)
    end },
  { fn = 'ControllerSetScene', args = function() return pack(c, world.scene) end, expect = pack() },
  { fn = 'ControllerSetScene', args = function() return pack(c, 'nosuch') end, expect = pack(),
    console = { { 0, 'FileSystem' } } },

  { fn = 'ControllerSetVoice', args = function() return pack(c, true) end, expect = pack() },
  { fn = 'ControllerSetLanguage', args = function() return pack(c, false) end, expect = pack() },
  { fn = 'ControllerSetMusic', args = function() return pack(c, true) end, expect = pack() },
  { fn = 'ControllerSetAmbient', args = function() return pack(c, true) end, expect = pack() },
  { fn = 'ControllerDisableTimeSync', args = function() return pack(c, true) end, expect = pack() },
}
