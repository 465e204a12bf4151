-- The acting rows: the actor map (none in the world), the style-idle switches and mood idles.
return {
  { fn = 'AgentToActor', args = pack('Hero', 3), expect = { 'Hero', 3 }, forms = { [0] = pack(), [1] = { 'Hero' } } },
  { fn = 'AgentToActor', args = pack(nil, nil), expect = pack(nil, nil) },
  { fn = 'ActorToAgent', args = pack('Bob'), expect = { '' }, console = { { 0, '' }, { 0, '' } } },
  { fn = 'StyleIdleUsePersistentBehavior', args = pack(), expect = pack() },
  { fn = 'StyleIdleSetManualControl', args = pack(false), expect = pack() },
  { fn = 'StyleGuideSetMoodGroupIdle', args = pack('nothing', 'Calm', '', 'glow.anm'), expect = { false },
    console = { { 0, 'FileSystem' }, { 0, '' } } },
}
