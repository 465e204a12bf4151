-- The animation rows over the world's "glow.anm" (1 s, a keyed "Glow" on Box).
local function plays_after(c, frames)
  tick(frames)
  return ControllerIsPlaying(c)
end

return {
  { fn = 'AnimationGetLength', args = pack('glow'), expect = { 1 } },
  { fn = 'AnimationGetLength', args = pack('glow.old'), expect = { 1 } },
  { fn = 'AnimationGetLength', args = pack('nosuch'), expect = { 0 }, console = { { 0, 'FileSystem' } },
    forms = { [0] = { 0 } } },
  { fn = 'AnimationGetLength', args = pack(world.set), expect = { 0 }, console = { { 0, 'ScriptError' } } },
  { fn = 'AnimationGetName', args = pack('glow'),
    check = function(r) return qvTypeNameOf(r[1]) == qvTypeNameOf(world.symbol) end },
  -- A file found missing once is not looked for again: no second line.
  { fn = 'AnimationGetName', args = pack('nosuch'), expect = pack(nil) },

  -- Priority from the third argument, loop from the fourth (0 is true).
  { fn = 'PlayAnimation', args = pack('Box', 'glow', 5.7),
    check = function(r) return ControllerGetPriority(r[1]) == 5 and not plays_after(r[1], 70) end },
  { fn = 'PlayAnimation', args = pack('Box', 'glow.old', 2, 0),
    check = function(r) return ControllerGetPriority(r[1]) == 2 and plays_after(r[1], 70) end },
  { fn = 'PlayAnimation', args = pack('Nobody', 'glow'), expect = pack(nil) },
  { fn = 'PlayAnimationLooping', args = pack('Box', 'glow'),
    check = function(r)
      return ControllerGetPriority(r[1]) == 0 and ControllerGetLength(r[1]) == 1 and plays_after(r[1], 70)
    end },
  { fn = 'PlayAnimationLooping', args = pack(world.live, 'nosuch'), expect = pack(nil),
    console = { { 0, 'FileSystem' } } },
  { fn = 'PlayAnimationLooping', args = pack(world.gone, 'glow'), expect = pack(nil) },
  -- The priority is read only with exactly three arguments: four play at 0.
  { fn = 'PlayAnimationAndWait', args = pack('Box', 'glow', 5, 'extra'), expect = pack(), resumes_after = 63,
    before = function() ControllerSetName(PlayAnimation('Box', 'glow'), 'older') end },
  { fn = 'PlayAnimationAndWait', args = pack('Nobody', 'glow'), expect = pack(nil) },

  -- An empty animation file, written once.
  { fn = 'AnimationCreate', args = pack('case_made'), expect = { true },
    check = function() return AnimationCreate('case_made.old') == false end },
  { fn = 'AnimationCreate', args = pack(''), expect = { true }, forms = { [0] = { true } } },

  -- Clearing changes the cached resource: kept last.
  { fn = 'AnimationClear', args = pack('nosuch'), expect = { false }, console = { { 0, 'FileSystem' } } },
  { fn = 'AnimationClear', args = pack('glow'), expect = { true },
    check = function() return PlayAnimation('Box', 'glow') ~= nil end },
}
