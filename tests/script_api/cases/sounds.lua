-- The sound rows over the sweep's world: "sweep_tone.wav" (0.5 s) and "sweep_long.wav" (3 s) at
-- 48 kHz, and world.sound, the tone played by SoundPlay and looping.
local function near(a, b) return math.abs(a - b) < 1e-3 end
return {
  -- Names take "wav" whatever they end in; the controller is named and timed after the data.
  { fn = 'SoundPlay', args = pack('sweep_tone'), expect = { object_of_type('PlaybackController') },
    check = function(r) return near(ControllerGetLength(r[1]), 0.5) end },
  { fn = 'SoundPlay', args = pack('sweep_tone.aud', 0.5, 0), expect = { object_of_type('PlaybackController') },
    check = function(r) return near(ControllerGetContribution(r[1]), 0.5) end },
  -- A volume that is no number plays at 1; a fade-in rises from silence.
  { fn = 'SoundPlay', args = pack('sweep_tone', 'loud'), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 1 end },
  { fn = 'SoundPlay', args = pack('sweep_tone', 0 / 0), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 1 or ('at ' .. ControllerGetContribution(r[1])) end },
  { fn = 'SoundPlay', args = pack('sweep_tone', 1, 2), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 0 end },
  { fn = 'SoundPlay', args = pack('sweep_tone', 1, 0, world.scene), expect = { object_of_type('PlaybackController') } },
  { fn = 'SoundPlay', args = pack('nothing'), expect = pack(nil), forms = { [0] = pack(nil) } },
  { fn = 'SoundPlayNoReturn', args = pack('sweep_tone'), expect = pack() },
  { fn = 'SoundPlayNoReturn', args = pack('nothing'), expect = pack() },
  -- The waiting form returns its controller in the step after the sound ends.
  { fn = 'SoundPlayAndWait', args = pack('sweep_tone'), resumes_after = 33,
    expect = { object_of_type('PlaybackController') } },
  { fn = 'SoundPlayAndWait', args = pack('nothing'), expect = pack(), forms = { [0] = pack() } },
  -- Pitch: refused factors leave it; other controllers are not the rows'.
  { fn = 'SoundSetPitch', args = pack(world.sound, 1.5), expect = pack() },
  { fn = 'SoundSetPitch', args = pack(world.sound, 0 / 0), expect = pack() },
  { fn = 'SoundSetPitch', args = pack(world.playing, 2), expect = pack() },
  { fn = 'SoundGetRawTime', args = pack(world.playing), expect = { 0 } },
  { fn = 'SoundGetRawTime', args = pack('nothing'), expect = { 0 }, console = { { 0, 'ScriptError' } } },
  { fn = 'SoundRawSetTime', args = pack(world.playing, 1), expect = pack() },
  { fn = 'SoundRawAdjustTime', args = pack(world.playing, 1), expect = pack() },
  -- On a playing channel: whole milliseconds, never below 0.
  { fn = 'SoundRawSetTime', args = function() long = SoundPlay('sweep_long') tick(2) return pack(long, 1.5) end,
    expect = pack(), check = function() return math.abs(SoundGetRawTime(long) - 1.5) < 0.1 or SoundGetRawTime(long) end },
  { fn = 'SoundRawAdjustTime', args = function() long = SoundPlay('sweep_long') tick(2) SoundRawSetTime(long, 1.5)
                                                 return pack(long, -0.5) end,
    expect = pack(), check = function() return math.abs(SoundGetRawTime(long) - 1) < 0.1 or SoundGetRawTime(long) end },
  { fn = 'SoundRawAdjustTime', args = function() long = SoundPlay('sweep_long') tick(2) return pack(long, -5) end,
    expect = pack(), check = function() return SoundGetRawTime(long) < 0.1 or SoundGetRawTime(long) end },
}
