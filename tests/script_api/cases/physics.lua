-- The physics move rows. Box starts each row at the origin with no move under way; frames are 1/60 s.
-- Each row that listens registers a done callback of its own (qvDone_<row>), whose calls it reads.
-- The update in which a timed move runs out computes no new position, so a move ends within one
-- frame's travel of its target (exactly on it when the last full frame lands at the duration).
local nan = 0 / 0
local inf = 1 / 0
local one_error = { { 0, 'ScriptError' } }
local heard = {}
local function listen(key)
  heard[key] = {}
  _G['qvDone_' .. key] = function(name) table.insert(heard[key], name) end
  PhysicsSetDoneMovingCallback('qvDone_' .. key)
end
local function start(key)
  return function()
    PhysicsStopAllMovingAgents()
    AgentSetPos('Box', { x = 0, y = 0, z = 0 })
    AgentSetPos('Cam', { x = 0, y = 2, z = -4 })
    listen(key)
  end
end
local function near(v, x, y, z, tolerance)
  tolerance = tolerance or 1e-4
  return math.abs(v.x - x) <= tolerance and math.abs(v.y - y) <= tolerance and math.abs(v.z - z) <= tolerance
end
local function at(name)
  local p = AgentGetPos(name)
  return ' at ' .. p.x .. ' ' .. p.y .. ' ' .. p.z
end
-- After `frames` frames: the callback heard exactly `calls` times and Box stands at (x, y, z).
local function after(key, frames, calls, x, y, z, tolerance)
  return function()
    tick(frames)
    local ok = #heard[key] == calls and near(AgentGetPos('Box'), x, y, z, tolerance)
    return ok or (#heard[key] .. ' calls' .. at('Box'))
  end
end
return {
  -- Two seconds to (0, 0, 10): not over a frame early, over a frame late, on the target, heard once.
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 0, y = 0, z = 10 }, 2, true, false),
    before = start('to'), expect = pack(),
    check = function()
      tick(119)
      if #heard.to ~= 0 then return 'ended early' .. at('Box') end
      tick(2)
      local ok = #heard.to == 1 and heard.to[1] == 'Box' and near(AgentGetPos('Box'), 0, 0, 10)
      return ok or (#heard.to .. ' calls' .. at('Box'))
    end },
  -- A second move replaces the first without its callback.
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 0, y = 0, z = -1 }, 0.5, true, false),
    before = function()
      start('replaced')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
      tick(10)
    end,
    check = function()
      if #heard.replaced ~= 0 then return 'the replaced move was heard' end
      return after('replaced', 40, 1, 0, 0, -1)()
    end },
  -- To where it stands: the move under way is cancelled, none starts, nothing is heard.
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 0, y = 0, z = 0 }, 1, true, false),
    before = function()
      start('same')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    check = after('same', 80, 0, 0, 0, 0) },
  -- Refused numbers: the move under way is cancelled, none starts, one line.
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 0, y = 0, z = 3 }, 0, true, false),
    before = function()
      start('zero')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    console = one_error, check = after('zero', 80, 0, 0, 0, 0) },
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 0, y = 0, z = 3 }, -inf, true, false),
    before = start('negative'), console = one_error, check = after('negative', 80, 0, 0, 0, 0) },
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = nan, y = 0, z = 3 }, 1, true, false),
    before = start('nan'), console = one_error, check = after('nan', 80, 0, 0, 0, 0) },
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Nobody', { x = 0, y = 0, z = 3 }, 1, true, false),
    before = start('nobody'), expect = pack(), check = after('nobody', 80, 0, 0, 0, 0) },
  -- Gravity lifts the arc so that it lands on the target after the duration.
  { fn = 'PhysicsMoveAgentToByTime', args = pack('Box', { x = 2, y = 0, z = 0 }, 1, true, true),
    before = start('arc'),
    check = function()
      tick(30)
      local p = AgentGetPos('Box')
      if not (p.y > 1) then return 'no arc' .. at('Box') end
      return after('arc', 32, 1, 2, 0, 0, 1.1 * 0.08)()
    end },
  -- By speed: distance / speed seconds; a zero speed is refused; no distance leaves the move under way.
  { fn = 'PhysicsMoveAgentToBySpeed', args = pack('Box', { x = 0, y = 0, z = 3 }, 3, true, false),
    before = start('speed'), check = after('speed', 62, 1, 0, 0, 3, 1.1 * 3 / 60) },
  { fn = 'PhysicsMoveAgentToBySpeed', args = pack('Box', { x = 0, y = 0, z = 3 }, 0, true, false),
    before = start('nospeed'), console = one_error, check = after('nospeed', 80, 0, 0, 0, 0) },
  { fn = 'PhysicsMoveAgentToBySpeed', args = pack('Box', { x = 0, y = 0, z = 0 }, 1, true, false),
    before = function()
      start('stay')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 1 }, 0.5, true, false)
    end,
    check = after('stay', 40, 1, 0, 0, 1, 1.1 * 2 / 60) },
  -- Through a point: "time" in any case ends at the duration; other texts, or none, at rest, so a
  -- straight move goes on past the point.
  { fn = 'PhysicsMoveAgentThroughByTime', args = pack('Box', { x = 0, y = 0, z = 1 }, 0.25, true, false, 'TIME', 7),
    before = start('through_time'), check = after('through_time', 20, 1, 0, 0, 1, 1.1 * 4 / 60) },
  { fn = 'PhysicsMoveAgentThroughByTime', args = pack('Box', { x = 0, y = 0, z = 1 }, 0.25, true, false, 'stopped', 7),
    before = start('through_stop'),
    check = function()
      tick(30)
      local p = AgentGetPos('Box')
      return (#heard.through_stop == 0 and p.z > 1.5) or (#heard.through_stop .. ' calls' .. at('Box'))
    end },
  { fn = 'PhysicsMoveAgentThroughByTime', args = pack('Box', { x = 0, y = 0, z = 1 }, 0.25, true, false),
    before = start('through_none'),
    check = function()
      tick(30)
      return (#heard.through_none == 0 and AgentGetPos('Box').z > 1.5) or at('Box')
    end },
  { fn = 'PhysicsMoveAgentThroughBySpeed', args = pack('Box', { x = 0, y = 0, z = 2 }, 4, true, false, 'time', 0),
    before = start('through_speed'), check = after('through_speed', 32, 1, 0, 0, 2, 1.1 * 4 / 60) },
  { fn = 'PhysicsMoveAgentThroughBySpeed', args = pack('Box', { x = 0, y = 0, z = 2 }, nan, true, false, 'time', 0),
    before = start('through_nan'), console = one_error, check = after('through_nan', 40, 0, 0, 0, 0) },
  -- Dropped with a bounce: it never goes below the ground plane and comes to rest (at a still moment
  -- of a bounce, where it moves no more than 0.01 in a frame); heard once.
  { fn = 'PhysicsMoveAgentThroughByTime', args = pack('Box', { x = 0, y = 0, z = 0 }, 0.5, true, true, 'stopped', 0,
    true, 0.3),
    before = function()
      start('bounce')()
      AgentSetPos('Box', { x = 0, y = 2, z = 0 })
    end,
    check = function()
      tick(600)
      local p = AgentGetPos('Box')
      return (#heard.bounce == 1 and p.y > -1e-3 and p.y < 1) or (#heard.bounce .. ' calls' .. at('Box'))
    end },
  -- A free move: position = start + v t + a t^2 / 2, for the time given with "time".
  { fn = 'PhysicsMoveAgent', args = pack('Box', { x = 1, y = 0, z = 0 }, { x = 0, y = 0, z = 2 }, true, 'time', 0.5),
    before = start('free'), check = after('free', 32, 1, 0.5, 0, 0.25, 0.04) },
  -- Without moving the node the position is only computed.
  { fn = 'PhysicsMoveAgent', args = pack('Box', { x = 1, y = 0, z = 0 }, { x = 0, y = 0, z = 0 }, false, 'stop', 9),
    before = start('computed'),
    check = function()
      tick(30)
      local p = PhysicsGetMovingAgentPos('Box')
      local ok = math.abs(p.x - 0.5) < 0.02 and near(AgentGetPos('Box'), 0, 0, 0)
      return ok or ('computed ' .. p.x .. at('Box'))
    end },
  { fn = 'PhysicsMoveAgent', args = pack('Box', { x = inf, y = 0, z = 0 }, { x = 0, y = 0, z = 0 }, true, 'time', 1),
    before = start('free_inf'), console = one_error, check = after('free_inf', 10, 0, 0, 0, 0) },
  { fn = 'PhysicsMoveAgent', args = pack('Box', { x = 1, y = 0, z = 0 }, { x = 0, y = 0, z = 0 }, true, 'time', 0),
    before = start('free_zero'), console = one_error, check = after('free_zero', 10, 0, 0, 0, 0) },
  -- Stops: heard only when asked.
  { fn = 'PhysicsStopMovingAgent', args = pack('Box', true), expect = pack(),
    before = function()
      start('stop_heard')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    check = after('stop_heard', 70, 1, 0, 0, 0) },
  { fn = 'PhysicsStopMovingAgent', args = pack('Box'), expect = pack(),
    before = function()
      start('stop_quiet')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    check = after('stop_quiet', 70, 0, 0, 0, 0) },
  { fn = 'PhysicsStopAllMovingAgents', args = pack(), expect = pack(),
    before = function()
      start('all_quiet')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
      PhysicsMoveAgentToByTime('Cam', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    check = after('all_quiet', 70, 0, 0, 0, 0) },
  { fn = 'PhysicsStopAllMovingAgents', args = pack(true), expect = pack(),
    before = function()
      start('all_heard')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
      PhysicsMoveAgentToByTime('Cam', { x = 0, y = 0, z = 5 }, 1, true, false)
    end,
    check = function()
      local names = table.concat(heard.all_heard, ' ')
      local ok = #heard.all_heard == 2 and names:find('Box') and names:find('Cam')
      AgentSetPos('Cam', { x = 0, y = 2, z = -4 })
      return ok or names
    end },
  -- The position of a move; the origin when the agent does not move (a line) or is not found.
  { fn = 'PhysicsGetMovingAgentPos', args = pack('Box'), expect = { { x = 0, y = 0, z = 0 } }, console = { { 0 } },
    before = start('idle') },
  { fn = 'PhysicsGetMovingAgentPos', args = pack('Nobody'), expect = { { x = 0, y = 0, z = 0 } } },
  { fn = 'PhysicsGetMovingAgentPos', args = pack('Box'), expect = { { x = 0, y = 0, z = 0 } },
    before = function()
      start('moving')()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 5 }, 1, true, false)
    end },
  -- The same name twice is called twice.
  { fn = 'PhysicsSetDoneMovingCallback', args = pack('qvDone_twice'), expect = pack(),
    before = start('twice'),
    check = function()
      PhysicsMoveAgentToByTime('Box', { x = 0, y = 0, z = 1 }, 0.1, true, false)
      tick(10)
      return #heard.twice == 2 or (#heard.twice .. ' calls')
    end },
}
