-- The thread rows: starting, yielding, sleeping, waking, killing and the state queries.
local function yielder() Yield() end
local function returner() end
local sleeper = ThreadStart(function() Sleep(1000) end)
local dead = ThreadStart(returner)

return {
  { fn = 'ThreadStart', args = pack(yielder), expect = { object_of_type('Executing Thread') },
    check = function(r) return ThreadIsRunning(r[1]) end },
  { fn = 'ThreadStart', args = pack(returner), expect = { object_of_type('Dead Thread') },
    check = function(r) return not ThreadIsRunning(r[1]) end },
  { fn = 'ThreadStart', args = pack(5), expect = pack(), console = { { 0, 'ScriptError' } },
    forms = { [0] = pack() } },
  { fn = 'ThreadStart', args = pack('yielder'), expect = pack(), console = { { 0, 'ScriptError' } } },
  -- Half a second at 30 frames a second: the 15th or 16th step after the call; in the rows'
  -- 60 frames a second, the 31st.
  { fn = 'Sleep', args = pack(0.5), expect = pack(),
    before = function()
      local t = ThreadStart(function() Sleep(0.5) done = true end)
      done = nil
      local frames = 0
      while not done and frames < 40 do tick(1, 1 / 30) frames = frames + 1 end
      if frames ~= 15 and frames ~= 16 then error('woke after ' .. frames .. ' frames') end
    end, resumes_after = 31 },
  { fn = 'Sleep', args = pack(0), expect = pack(), resumes_after = 1 },
  { fn = 'Sleep', args = pack(0 / 0), expect = pack(), resumes_after = 1 },
  { fn = 'Sleep', args = pack(-5), expect = pack(), resumes_after = 1 },
  { fn = 'Yield', args = pack(), expect = pack(), resumes_after = 1 },
  { fn = 'ThreadIsSleeping', args = pack(sleeper), expect = { true }, forms = { [0] = { false } } },
  { fn = 'ThreadIsSleeping', args = pack(world.live), expect = { false } },
  { fn = 'ThreadIsRunning', args = pack(dead, sleeper), expect = { true }, forms = { [1] = { false } } },
  { fn = 'ThreadIsRunning', args = pack(nil, sleeper), expect = { true } },
  { fn = 'ThreadIsRunning', args = pack(nil), expect = { false } },
  { fn = 'ThreadWake', args = pack(world.live), expect = pack() },
  { fn = 'ThreadSleep', args = pack(world.set), expect = pack() },
  { fn = 'ThreadKill', args = pack(world.live), expect = pack(), console = { { 0, 'ScriptError' } } },
  { fn = 'ThreadKill', args = pack(nil), expect = pack(), forms = { [0] = pack() } },
  { fn = 'ThreadKill', args = pack(sleeper), expect = pack(),
    check = function() return not ThreadIsSleeping(sleeper) and not ThreadIsRunning(sleeper) end },
  { fn = 'ThreadAllowSleep', args = pack(nil, false), expect = pack() },
  { fn = 'ThreadSleepAll', args = pack(), expect = pack() },
  { fn = 'ThreadWakeAll', args = pack(), expect = pack() },
  -- Arguments come back in front of the result.
  { fn = 'GetCurrentThread', args = pack('x'), check = function(r) return r.n == 2 and r[1] == 'x' end },
  { fn = 'GetNumExecutingThreads', args = pack(),
    check = function(r) return type(r[1]) == 'number' and r[1] >= 1 end },
}
