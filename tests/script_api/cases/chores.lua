-- The chore rows over the world's "guard.chore" (0.5 s, its one agent Box playing glow.anm).
return {
  { fn = 'ChorePlay', args = pack('guard'), expect = { object_of_type('PlaybackController') } },
  { fn = 'ChorePlay', args = pack('guard', 5, 'Box'),
    check = function(r) return ControllerGetPriority == nil or ControllerGetPriority(r[1]) == 5 end },
  { fn = 'ChorePlay', args = pack('nosuch'), expect = pack(nil), console = { { 0, 'FileSystem' } } },
  { fn = 'ChorePlay', args = pack(world.live), expect = pack(nil), console = { { 0, 'ScriptError' } } },
  { fn = 'ChoreGetLength', args = pack('guard'), expect = { 0.5 } },
  { fn = 'ChoreGetLength', args = pack('guard.chore'), expect = { 0.5 } },
  { fn = 'ChoreGetLength', args = pack('nosuch'), expect = { 0 }, forms = { [0] = { 0 } } },
  { fn = 'ChoreGetAgents', args = pack('guard'), expect = { { [0] = 'Box' } } },
  { fn = 'ChoreGetAgents', args = pack('nosuch'), expect = pack(nil) },
  { fn = 'ChoreSetAgentRemap', args = pack('Guard', 'Bob', 'Extra'), expect = pack() },
  { fn = 'ChoreSetAgentRemap', args = pack(), expect = pack() },
  -- The wait returns nothing in the step after the chore's half second (30 frames) ends: the
  -- chore starts playing in the next frame, ends in the 32nd, the thread resumes in the 33rd.
  { fn = 'ChorePlayAndWait', args = pack('guard'), expect = pack(), resumes_after = 33 },
  { fn = 'ChorePlayAndWait', args = pack('nosuch2'), expect = pack(), console = { { 0, 'FileSystem' } } },
  { fn = 'ChorePlayAndWait', args = pack('guard', 100, 'Box', 'Box'), expect = pack(), resumes_after = 33 },
  -- A helper's own wait, from a row's set-up.
  { fn = 'ChoreGetLength', args = pack('guard'), expect = { 0.5 },
    before = function() expect_resumes_after(33, ChorePlayAndWait, 'guard') end },
  -- No look-at is mixed into these: nothing changes, nothing is reported.
  { fn = 'ChoreForceLookAtConstraint', args = pack('Box', 'guard.chore', 'Glow', 0), expect = pack(),
    before = function() ChorePlay('guard') tick(2) end },
  { fn = 'ChoreForceLookAtConstraint', args = pack('Box', 'nosuch.chore', 'Glow', 1), expect = pack() },
  { fn = 'ChoreForceLookAtConstraint', args = pack('Nobody', 'guard.chore', 'Glow', 1), expect = pack() },
}
