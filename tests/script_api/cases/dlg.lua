-- The dialog-graph rows over the world's graph "talk.dlog" (written in ScriptApiSweep.cpp):
-- Main: Intro > Offer (choices) > Hold. Offer's choices: Pick (input, "Pick me") > Step (marker) >
-- Deeper (choices: Deep (input) > Secret (notes)); Clock (3 s) > Rang; Forever (no end) > Never; a
-- child named
-- "Both" (input, id text world.dlg_ids['Both child']) > Beyond (waits for ever).
-- Asides: Both (a node, waits for ever); Act (plays guard.chore, 0.5 s) > Done.
-- An instance's first node runs at the manager's next update: `start` runs one frame.
local ids = world.dlg_ids
local run = -1

local function start(object)
  run = DlgRun('talk', object)
  tick(1)
  return run
end

-- The offered choice whose object is `name` (timed: the time-condition list).
local function choice(name, timed)
  for _, c in ipairs(DlgGetChoices(run, timed)) do
    if c['Choice Object ID'] == ids[name] then return c end
  end
end

-- The unplayed query's arguments for the offered Pick.
local function unplayed(kind, depth) return pack(kind, run, choice('Pick')['Choice ID'], depth) end

local function running(r) return r[1] ~= -1 and DlgIsRunning(r[1]) end

local ended = {}
function qvTalkEnded(id) ended[#ended + 1] = id end

-- The end callbacks, and a waiter on the instance that notes its waking.
local woke
local function wait_in_thread(id)
  woke = false
  ThreadStart(function() DlgWait(id) woke = true end)
end

return {
  { fn = 'DlgIs20SystemEnabled', args = pack(), expect = { true } },
  { fn = 'DlgSetTrace', args = pack(true), expect = pack() },
  { fn = 'DlgAddCallbackDialogEnd', args = pack('qvTalkEnded'), expect = pack() },

  -- Naming the start: id texts, names, graph objects.
  { fn = 'DlgRun', args = pack('talk', ids.Intro), check = running },
  { fn = 'DlgRun', args = pack(world.dlg, 'INTRO'), check = running },
  { fn = 'DlgRun', args = pack('talk.dlog', ids.Intro .. 'abc'), check = running },
  { fn = 'DlgRun', args = pack('talk', 'D' .. string.sub(ids.Intro, 2)), expect = { -1 } },
  { fn = 'DlgRun', args = pack('talk', 'dlg_id: '), expect = { -1 } },
  { fn = 'DlgRun', args = pack('talk', 'dlg_id: 17'), expect = { -1 } },
  { fn = 'DlgRun', args = pack('talk', 'Nobody'), expect = { -1 }, forms = { [0] = { -1 }, [1] = { -1 } } },
  { fn = 'DlgRun', args = pack('talk', true), expect = { -1 } },
  { fn = 'DlgRun', args = pack('nosuch', 'Intro'), expect = { -1 }, console = { { 0, 'Dlg System' } } },

  -- A node beats a child of its name; a child's id text starts at the head of its chain.
  { fn = 'DlgGetCurrentNode', args = function() start('Both') return pack(run) end, expect = { ids.Both } },
  { fn = 'DlgGetCurrentNode', args = function() start(ids['Both child']) return pack(run) end,
    expect = { ids.Beyond } },
  { fn = 'DlgGetCurrentDialog', args = function() return pack(run) end, expect = { world.dlg } },
  { fn = 'DlgGetCurrentNode', args = pack(-1), expect = pack(nil), forms = { [0] = pack(nil) } },
  { fn = 'DlgGetCurrentDialog', args = pack(-1), expect = pack(nil) },
  { fn = 'DlgIsRunning', args = pack(-1), expect = { false } },

  -- The offer: the untimed form lists the input choices, the timed form the time ones.
  { fn = 'DlgGetChoices', args = function() start('Intro') return pack(run) end,
    check = function(r)
      local c = r[1]
      return #c == 2 and c[1]['Choice Object ID'] == ids.Pick and c[1]['Choice Display Text'] == 'Pick me'
        and c[1]['First Line'] == '' and rawequal(c[1].Dlog, world.dlg) and type(c[1]['Choice ID']) == 'number'
        and c[2]['Choice Object ID'] == ids['Both child'] and c[1].Total == nil
    end },
  { fn = 'DlgGetChoices', args = function() return pack(run, true) end,
    check = function(r)
      local c = r[1]
      return #c == 2 and c[1]['Choice Object ID'] == ids.Clock and c[1].Total == 3 and c[1].Remaining <= 3
        and c[1].Remaining > 2.9 and c[2]['Choice Object ID'] == ids.Forever and c[2].Total == -1
        and c[2].Remaining == 10000
    end },
  { fn = 'DlgGetChoices', args = function() return pack(run, true, 1) end,
    check = function(r) return #r[1] == 2 and r[1][1].Total == nil end },
  { fn = 'DlgGetChoices', args = pack(-1), expect = { {} } },
  -- An instance at a node that offers nothing.
  { fn = 'DlgGetChoices',
    args = function()
      local id = DlgRun('talk', 'Both')
      tick(1)
      return pack(id)
    end,
    expect = { {} } },
  -- A time condition's id picks nothing.
  { fn = 'DlgSelectChoice', args = function() return pack(run, choice('Clock', true)['Choice ID']) end,
    expect = pack(), console = { { 0 } } },
  { fn = 'DlgSelectChoice', args = pack(-1, 1), expect = pack(), console = { { 0 } } },

  -- Pause keeps the time left; resume counts on from there.
  { fn = 'DlgResume',
    args = function()
      tick(10)
      DlgPause(run)
      paused_at = choice('Clock', true).Remaining
      tick(30)
      paused_after = choice('Clock', true).Remaining
      return pack(run)
    end,
    expect = pack(),
    check = function()
      if paused_after ~= paused_at or choice('Clock', true).Remaining ~= paused_at then return 'time passed' end
      tick(6)
      return choice('Clock', true).Remaining < paused_at
    end },
  { fn = 'DlgPause', args = pack(-1), expect = pack() },

  -- Unplayed: Pick leads to the marker Step at once and to the notes Secret through Deeper.
  { fn = 'DlgChoiceLeadsToUnplayedNode', before = DlgClearRuntimeState,
    args = function() return unplayed('notes', -1) end, expect = { false } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return unplayed('notes', 0) end, expect = { false } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return unplayed('notes', 2) end, expect = { true } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return unplayed('Marker', 0) end, expect = { true } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return unplayed('nokind', 2) end, expect = { false } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return pack('notes', run, 123456, 2) end,
    expect = { false }, console = { { 0 } } },
  -- Taking Pick plays Step; the query on a new offer then says played until the state is cleared.
  { fn = 'DlgSelectChoice', args = function() return pack(run, choice('Pick')['Choice ID']) end, expect = pack(),
    check = function()
      tick(1)
      start('Intro')
      local pick = choice('Pick')['Choice ID']
      if DlgChoiceLeadsToUnplayedNode('marker', run, pick, 0) then return 'Step counts as unplayed' end
      DlgClearRuntimeState()
      return DlgChoiceLeadsToUnplayedNode('marker', run, pick, 0)
    end },

  -- Stops: with notify (the default) the waiter wakes; without, it sleeps on. The dialog-end
  -- callbacks run either way.
  { fn = 'DlgWait',
    args = function()
      local id = start('Intro')
      ThreadStart(function() Yield() DlgStop(id) end)
      return pack(id)
    end,
    expect = pack(), resumes_after = 1 },
  { fn = 'DlgStop',
    args = function()
      start('Intro')
      wait_in_thread(run)
      ended = {}
      return pack(run, false)
    end,
    expect = pack(),
    check = function()
      tick(5)
      return woke == false and not DlgIsRunning(run) and ended[1] == run
    end },
  { fn = 'DlgStop',
    args = function()
      start('Intro')
      wait_in_thread(run)
      return pack(run, false, 'third')
    end,
    expect = pack(),
    check = function()
      tick(2)
      return woke == true
    end },
  { fn = 'DlgWait', args = pack(-1), expect = pack() },
  { fn = 'DlgStop', args = pack(-1), expect = pack() },

  -- The chore node's controller; the run ends with the chore.
  { fn = 'DlgGetCurPlaybackController', args = function() start('Act') return pack(run) end,
    expect = { object_of_type('PlaybackController') } },
  { fn = 'DlgGetCurPlaybackController', args = function() start('Both') return pack(run) end, expect = pack(nil) },
  { fn = 'DlgRunAndWait', args = pack('talk', 'Act'), expect = pack(), resumes_after = 34 },
  { fn = 'DlgRunAndWait', args = pack('talk', 'Nobody'), expect = pack() },
  { fn = 'DlgStopAfterNodeCompletes', args = function() start('Act') return pack(run) end, expect = pack(),
    check = function()
      if not DlgIsRunning(run) then return 'stopped at once' end
      tick(40)
      return not DlgIsRunning(run)
    end },

  { fn = 'DlgSetExchangeChoreAgentRemap', args = pack('Guard', 'Box', 'Guard', 'Shelf'), expect = pack() },
  { fn = 'DlgClearExchangeChoreAgentRemap', args = pack(), expect = pack() },
  { fn = 'DlgSetBehaviorAllowEndlessLangAliasChain', args = pack(), expect = pack() },
  { fn = 'DlgClearRuntimeState', args = pack(), expect = pack() },

  -- The system off: every running and query row fails; switching it on needs a new start.
  { fn = 'DlgIs20SystemEnabled', before = function() dlg_system(false) end, args = pack(), expect = { false } },
  { fn = 'DlgRun', args = pack('talk', 'Intro'), expect = { -1 } },
  { fn = 'DlgRunAndWait', args = pack('talk', 'Intro'), expect = pack() },
  { fn = 'DlgIsRunning', args = function() return pack(run) end, expect = { false } },
  { fn = 'DlgGetChoices', args = function() return pack(run, true) end, expect = { {} } },
  { fn = 'DlgGetCurrentNode', args = function() return pack(run) end, expect = pack(nil) },
  { fn = 'DlgGetCurrentDialog', args = function() return pack(run) end, expect = pack(nil) },
  { fn = 'DlgGetCurPlaybackController', args = function() return pack(run) end, expect = pack(nil) },
  { fn = 'DlgWait', args = function() return pack(run) end, expect = pack() },
  { fn = 'DlgSelectChoice', args = function() return pack(run, 1) end, expect = pack(), console = { { 0 } } },
  { fn = 'DlgChoiceLeadsToUnplayedNode', args = function() return pack('notes', run, 1, 2) end, expect = { false },
    console = { { 0 } } },
  { fn = 'DlgSetBehaviorAllowEndlessLangAliasChain', args = pack(), expect = pack() },
  { fn = 'DlgEnable20System', args = pack(), expect = pack(),
    check = function() return DlgIs20SystemEnabled() and DlgRun('talk', 'Intro') == -1 end },
}
